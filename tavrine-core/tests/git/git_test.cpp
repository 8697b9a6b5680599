/*
 * Runs the git layer against real repositories and against fake or scripted git programs, checking
 * both what reaches git and how its outcome comes back. Tests that swap the program create their
 * temporary repository first, then make the swap, then send commands through a repository handle.
 * The fake keeps a record of arguments, folder, environment and standard input, which the tests
 * read back once the commands have ended. Environment variables are set through scope objects, so
 * their order and blocks decide what a command sees. State that is worked out once per process is
 * tested in a fresh process.
 */
#include "git/repo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "process/login_env.h"
#include "process/program.h"
#include "temp_repo.h"
#include "text/text.h"

namespace tavrine {
namespace {

// These seven strings are expected in front of a command's own arguments. The comparison is exact,
// so their order matters as well as their content.
const std::vector<std::string> fixed_args = {
    "-c", "core.quotepath=off", "-c", "color.ui=never", "-c", "log.showSignature=false", "--no-pager",
};

// The shared list is copied before it is extended, so one expectation cannot leak into the next:
// {"ls-files"} gives eight strings and leaves fixed_args at seven.
std::vector<std::string> with_fixed(std::vector<std::string> args) {
    std::vector<std::string> all = fixed_args;
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// Starts the login-shell capture with `shell` as $SHELL and waits until it has finished.
void capture_login_env(const std::string& shell) {
    // TERM is unset and SHELL replaced just for this function. The capture runs in the background,
    // so the wait below also keeps both variables in place until it has finished.
    testing::ScopedEnv term("TERM", std::nullopt);
    testing::ScopedEnv shell_env("SHELL", shell);
    login_env::load_in_background();
    ASSERT_NE(testing::wait_for_login_env(), nullptr) << "the capture never finished";
}

void fake_git_sees_only_its_own_repository();
void counts_built_commands();
void counts_nothing();

// The login-shell capture runs once per process.
TEST(GitCommand, FakeGitSeesFixedArgumentsFolderNullStdinAndOnlyItsOwnRepository) {
    testing::in_fresh_process(fake_git_sees_only_its_own_repository);
}

void fake_git_sees_only_its_own_repository() {
    testing::TempDir dir;
    testing::TempRepo repo;
    // A login shell whose start-up files point git elsewhere and turn optional locks on.
    testing::write_executable_file(
        dir / "login-shell",
        "#!/bin/sh\nprintf 'Welcome!\\n'\n"
        "printf '__TAVRINE_ENV__GIT_OPTIONAL_LOCKS=1\\000GIT_DIR=/elsewhere/.git\\000"
        "GIT_NAMESPACE=other\\000GIT_COMMON_DIR=/elsewhere/.git\\000GIT_OBJECT_DIRECTORY=/elsewhere/o"
        "\\000TAVRINE_FROM_LOGIN=a=b\\000'\n");
    // The script prints a banner, then a marker, then NAME=value pairs that each end in a NUL
    // byte. TAVRINE_FROM_LOGIN has the value a=b, which comes through whole just when a pair is
    // split at its first equals sign.
    capture_login_env(dir / "login-shell");
    // An empty capture would let the checks for missing variables below pass without testing
    // anything.
    ASSERT_FALSE(login_env::captured()->empty());
    // ... and the program itself was started with repository-locating variables too.
    testing::ScopedEnv work_tree("GIT_WORK_TREE", "/elsewhere");
    // Both variables are set after the capture, so they come from the test process's own
    // environment and cover the second way in which git could be pointed elsewhere.
    testing::ScopedEnv index("GIT_INDEX_FILE", "/elsewhere/.git/index");

    // The repository already exists at this point, so the record is expected to hold exactly the
    // two commands sent below.
    testing::FakeGitScope fake;
    auto r = repo.repo();
    ASSERT_TRUE(r.output({"status", "--porcelain=v2", "-z"}));
    auto built = r.command({"ls-files"});
    // The same name is also set in the process environment. The inherited value has to be dropped
    // while the command is built, and this later one has to survive.
    built.env("GIT_INDEX_FILE", dir / "private-index");
    ASSERT_TRUE(cmd::run(built));

    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    auto& call = calls[0];
    EXPECT_EQ(call.args, with_fixed({"status", "--porcelain=v2", "-z"}));
    EXPECT_EQ(call.cwd, repo.path());
    EXPECT_EQ(call.stdin_target, "/dev/null");
    // env_values gives a list, so comparing it with a single 0 also shows that the login shell's 1
    // was replaced and not merely joined by a second entry.
    EXPECT_EQ(call.env_values("GIT_OPTIONAL_LOCKS"), std::vector<std::string>{"0"});
    EXPECT_EQ(call.env_values("TAVRINE_FROM_LOGIN"), std::vector<std::string>{"a=b"});
    // Four of these names come from the login shell's output; GIT_WORK_TREE and GIT_INDEX_FILE
    // come from the process environment. None of them may reach git from either source.
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
                             "GIT_COMMON_DIR", "GIT_NAMESPACE"}) {
        EXPECT_TRUE(call.env_values(name).empty()) << name;
    }
    // What the caller sets on the command after building it still reaches git.
    EXPECT_EQ(calls[1].args, with_fixed({"ls-files"}));
    EXPECT_EQ(calls[1].env_values("GIT_INDEX_FILE"), std::vector<std::string>{dir / "private-index"});
}

// The counting flag is worked out once per process, at the first command.
TEST(GitCommand, CountsBuiltCommandsWhenTheFlagIsPresentEvenEmpty) {
    testing::in_fresh_process(counts_built_commands);
}

TEST(GitCommand, CountsNothingWhenTheFlagIsAbsent) { testing::in_fresh_process(counts_nothing); }

void counts_built_commands() {
    // The variable is present but empty, which shows that presence and not the value turns
    // counting on. It must be set before the first command, because the flag is not read again.
    testing::ScopedEnv flag("TAVRINE_COUNT_GIT", "");
    testing::TempRepo repo;
    // Creating the temporary repository has left the counter untouched, so the total below needs
    // no allowance for it.
    EXPECT_EQ(git::GIT_CALLS.load(), 0u);
    (void)git::git_command();
    EXPECT_TRUE(git::installed());
    EXPECT_TRUE(repo.repo().try_text({"rev-parse", "--git-dir"}));
    // Resolving a new choice runs `--exec-path`: that child is not a built command.
    testing::TempDir dir;
    // The script hands its arguments on to the git found on PATH, so the new choice behaves like
    // real git while still being a new path that has to be resolved.
    testing::write_executable_file(dir / "other-git", "#!/bin/sh\nexec git \"$@\"\n");
    program::set_program(dir / "other-git");
    (void)program::check_program("/usr/bin/git");
    EXPECT_TRUE(repo.repo().text({"rev-parse", "--git-dir"}));
    // The four are git_command, installed, try_text and text. The first was never run, so a
    // command counts when it is built, not when it starts.
    EXPECT_EQ(git::GIT_CALLS.load(), 4u);
}

void counts_nothing() {
    // Unsetting the variable keeps a value from the surrounding environment out of the test. The
    // first command in the loop below then settles the flag as off.
    testing::ScopedEnv flag("TAVRINE_COUNT_GIT", std::nullopt);
    testing::TempRepo repo;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(repo.repo().text({"rev-parse", "--git-dir"}));
    EXPECT_TRUE(git::installed());
    // The flag was worked out at the first command: setting the variable now changes nothing.
    testing::ScopedEnv later("TAVRINE_COUNT_GIT", "1");
    (void)git::git_command();
    EXPECT_EQ(git::GIT_CALLS.load(), 0u);
}

TEST(Runners, RepoOutputRunsGit) {
    testing::TempRepo repo;
    repo.commit_file("a.txt", "hello\n", "first");
    auto r = repo.repo();
    auto out = r.text({"rev-parse", "HEAD"});
    ASSERT_TRUE(out) << out.error().full();
    // text keeps the newline that git prints after the commit id, while head() gives the id
    // without one.
    EXPECT_EQ(*out, repo.head() + "\n");
    auto bad = r.output({"rev-parse", "--verify", "nope"});
    ASSERT_FALSE(bad);
    ASSERT_NE(bad.error().find<GitError>(), nullptr);
    // The message names the caller's arguments without the fixed ones. Its last part is git's own
    // wording, so this line depends on what real git prints.
    EXPECT_EQ(bad.error().message(), "git rev-parse --verify nope failed: fatal: Needed a single revision");
}

TEST(Runners, SuccessGivesBytesOrLossyText) {
    testing::TempRepo repo;
    // The length is given as nine bytes: three letters, two bytes for the accented letter, a
    // space, the byte ff, an exclamation mark and a newline.
    testing::FakeGitScope fake(std::string("caf\xc3\xa9 \xff!\n", 9));
    auto r = repo.repo();
    auto bytes = r.output({"show"});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string("caf\xc3\xa9 \xff!\n", 9));
    // The byte ff can never occur in valid UTF-8, so the lossy form holds the three-byte
    // replacement character U+FFFD in its place. The valid two-byte letter before it stays as it
    // was.
    const std::string lossy = "caf\xc3\xa9 \xef\xbf\xbd!\n";
    EXPECT_EQ(r.text({"show"}), lossy);
    EXPECT_EQ(r.try_text({"show"}), lossy);
    EXPECT_EQ(r.run({"show"}), lossy);
    EXPECT_EQ(r.run_with_input({"show"}, "input"), std::string("caf\xc3\xa9 \xff!\n", 9));
    auto both = r.output_with_input({"show"}, "input");
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->success());
    EXPECT_EQ(both->out, std::string("caf\xc3\xa9 \xff!\n", 9));
    // Only the input-fed runners give git a pipe to read.
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 6u);
    // The record follows the order of the calls above: output, text, try_text and run are 0 to 3,
    // run_with_input is 4 and output_with_input is 5.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(calls[i].stdin_target, "/dev/null") << i;
    EXPECT_TRUE(calls[4].stdin_target.starts_with("pipe:")) << calls[4].stdin_target;
}

TEST(Runners, FailureGivesGitErrorSummaryNothingOrTheRawOutcome) {
    testing::TempDir dir;
    testing::TempRepo repo;
    testing::FakeGitScope fake("partial output\n", 128);
    testing::write_file(dir / "stderr", "\n  fatal: broken \xff ref  \n");
    // The variable holds the path of a file, not the text itself; the fake copies that file to its
    // standard error. This lets the test send bytes that are not valid UTF-8.
    testing::ScopedEnv stderr_file("FAKE_GIT_STDERR", dir / "stderr");
    auto r = repo.repo();
    const std::vector<std::string> args = {"log", "--format=%H", "--end-of-options", "we\xffird"};
    const std::string text_form =
        "git log --format=%H --end-of-options we\xef\xbf\xbdird failed: fatal: broken "
        "\xef\xbf\xbd ref";

    using Runner = std::function<Result<std::string>()>;
    // These three differ in what they return on success but share one form of failure, so a single
    // table checks them.
    const std::pair<const char*, Runner> with_git_error[] = {
        {"output", [&] { return r.output(args); }},
        {"text", [&] { return r.text(args); }},
        {"run_with_input", [&] { return r.run_with_input(args, "in"); }},
    };
    for (auto& [name, runner] : with_git_error) {
        auto result = runner();
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().message(), text_form) << name;
        auto* git = result.error().find<GitError>();
        ASSERT_NE(git, nullptr) << name;
        // The arguments are kept byte for byte, with ff still in place; they turn lossy just when
        // the message is put together.
        EXPECT_EQ(git->args, args) << name;  // as given: no fixed arguments
        // The stored error text has been decoded lossily but keeps its blanks and newlines.
        // Trimming belongs to the message, not to the stored value.
        EXPECT_EQ(git->stderr_text, "\n  fatal: broken \xef\xbf\xbd ref  \n") << name;
    }

    // try_text folds failure into an empty optional, so a caller cannot tell from it why git
    // failed.
    EXPECT_EQ(r.try_text(args), std::nullopt);

    // run returns a short summary meant to be shown as it is, without the command line and without
    // a GitError inside.
    auto summary = r.run(args);
    ASSERT_FALSE(summary);
    // The line begins with blanks, so its prefix stays; the final trim removes the blanks.
    EXPECT_EQ(summary.error().message(), "fatal: broken \xef\xbf\xbd ref");
    EXPECT_EQ(summary.error().find<GitError>(), nullptr);

    // Here exit code 128 is still a successful Result: the caller gets the code and both streams
    // as raw bytes and must look at the code itself.
    auto raw = r.output_with_input(args, "in");
    ASSERT_TRUE(raw) << raw.error().full();
    EXPECT_EQ(raw->code(), 128);
    EXPECT_EQ(raw->out, "partial output\n");
    EXPECT_EQ(raw->err, "\n  fatal: broken \xff ref  \n");
}

TEST(Runners, RunFallsBackToStandardOutputWhenErrorOutputIsBlank) {
    testing::TempDir dir;
    testing::TempRepo repo;
    testing::write_file(dir / "blank", " \n");
    testing::ScopedEnv stderr_file("FAKE_GIT_STDERR", dir / "blank");
    {
        // The inner block ends this fake before the silent one is set up. Its error output is
        // blank, so the summary comes from standard output, with the leading "error: " removed.
        testing::FakeGitScope fake("error: said on stdout\n", 1);
        EXPECT_EQ(repo.repo().run({"merge"}).error().message(), "said on stdout");
    }
    testing::FakeGitScope silent("", 1);
    // Both streams are blank now, which leaves just the fixed sentence.
    EXPECT_EQ(repo.repo().run({"merge"}).error().message(), "git failed without saying why");
}

TEST(Runners, DeathBySignalIsFailure) {
    testing::TempDir dir;
    testing::TempRepo repo;
    // The probe with --exec-path gets an ordinary exit, so it does not die by the signal. Other
    // commands begin with the fixed -c, pass the test and kill the shell without leaving an exit
    // code or any output.
    testing::write_executable_file(dir / "dies",
                                   "#!/bin/sh\n[ \"$1\" = --exec-path ] && exit 1\nkill -KILL $$\n");
    program::set_program(dir / "dies");
    auto r = repo.repo();
    auto out = r.output({"status"});
    ASSERT_FALSE(out);
    // The program did start, so its death counts as git failing and carries a GitError, unlike a
    // program that cannot be started.
    EXPECT_NE(out.error().find<GitError>(), nullptr);
    EXPECT_EQ(r.try_text({"status"}), std::nullopt);
    EXPECT_EQ(r.run({"status"}).error().message(), "git failed without saying why");
}

TEST(Runners, ProgramThatCannotStartFailsToRunGit) {
    testing::TempDir dir;
    testing::TempRepo repo;
    // Chosen and resolved while it exists, then gone: the resolution is kept and every start fails.
    std::filesystem::copy_file(testing::fake_git_path(), dir / "git");
    program::set_program(dir / "git");
    auto r = repo.repo();
    ASSERT_TRUE(r.output({"status"}));
    std::filesystem::remove(dir / "git");

    using Runner = std::function<Status()>;
    // The runners return Results of different types. This reduces each to a Status that keeps the
    // error, so they fit one table; try_text returns an optional and is checked after the loop.
    auto status = [](auto result) -> Status {
        if (!result) return std::unexpected(result.error());
        return {};
    };
    const std::pair<const char*, Runner> runners[] = {
        {"output", [&] { return status(r.output({"status"})); }},
        {"text", [&] { return status(r.text({"status"})); }},
        {"run", [&] { return status(r.run({"status"})); }},
        {"output_with_input", [&] { return status(r.output_with_input({"status"}, "x")); }},
        {"run_with_input", [&] { return status(r.run_with_input({"status"}, "x")); }},
    };
    for (auto& [name, runner] : runners) {
        auto result = runner();
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().message(), "failed to run git") << name;
        // message() gives the outermost text alone, while full() adds the system's reason after a
        // colon.
        EXPECT_EQ(result.error().full(), "failed to run git: No such file or directory") << name;
        EXPECT_EQ(result.error().find<GitError>(), nullptr) << name;
    }
    EXPECT_EQ(r.try_text({"status"}), std::nullopt);
    EXPECT_FALSE(git::installed());
}

TEST(Runners, LargeOutputOnBothStreamsDoesNotDeadlock) {
    testing::TempDir dir;
    testing::TempRepo repo;
    std::string noise;
    while (noise.size() < (4u << 20)) noise += "hint: a long and unhelpful line of advice from git\n";
    // Each stream carries at least 4 MiB, far more than a pipe holds. Reading one stream to its
    // end before the other would leave the child blocked on a write and the parent blocked on a
    // read.
    testing::write_file(dir / "stderr", noise + "fatal: the real reason\n");
    testing::ScopedEnv stderr_file("FAKE_GIT_STDERR", dir / "stderr");
    testing::FakeGitScope fake(std::string(4u << 20, 'o'), 1);
    auto r = repo.repo();

    auto summary = r.run({"gc"});
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().message(), "the real reason");
    auto full = r.output({"gc"});
    ASSERT_FALSE(full);
    // The 23 extra bytes are "fatal: the real reason" with its newline, so nothing was cut from
    // the long error output.
    EXPECT_EQ(full.error().find<GitError>()->stderr_text.size(), noise.size() + 23);
}

TEST(Runners, InputFedRunnersWriteFromTheirOwnThread) {
    testing::TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    auto r = repo.repo();

    // 8 MiB with every byte value, hashed from standard input and from a file.
    std::string data(8u << 20, '\0');
    // The formula gives the same bytes on each run. They include NULs and newlines, so the input
    // has to be passed by length and not as a C string.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    repo.write("big.bin", data);
    auto from_stdin = r.run_with_input({"hash-object", "--stdin"}, data);
    ASSERT_TRUE(from_stdin) << from_stdin.error().full();
    // A lost, doubled or altered byte would change the hash, so equal ids stand for equal input.
    EXPECT_EQ(*from_stdin, repo.git({"hash-object", "big.bin"}));

    // git answers each line as it reads: several MiB come back before the input has all been written.
    std::string lines;
    for (int i = 0; i < 100000; ++i) lines += "some/path/file.txt\n";
    auto answers = r.output_with_input({"check-attr", "--stdin", "diff"}, lines);
    ASSERT_TRUE(answers) << answers.error().full();
    EXPECT_TRUE(answers->success());
    // The input is 100000 lines of 19 bytes and the answers are 38 bytes each, about 1.9 MB in and
    // 3.8 MB out. Writing everything before reading would fill both pipes and stall both sides.
    EXPECT_EQ(std::count(answers->out.begin(), answers->out.end(), '\n'), 100000);
    EXPECT_TRUE(answers->out.starts_with("some/path/file.txt: diff: unspecified\n"));

    // git that reads none of its input: the writer stops quietly, the result stands.
    auto head = r.run_with_input({"rev-parse", "HEAD"}, data);
    // Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the process,
    // or else fails with an error. Neither may show in the result here.
    ASSERT_TRUE(head) << head.error().full();
    EXPECT_EQ(*head, repo.head() + "\n");
}

TEST(GitErrorForms, TextTrimsAndDebugQuotes) {
    auto error = GitError::make({"push", "origin", "ma\xffin"}, "\n  fatal: rejected \t\n");
    EXPECT_EQ(error.text(), "git push origin ma\xef\xbf\xbdin failed: fatal: rejected");
    // The debug form keeps the blanks that text() trims and shows newline and tab as escapes, but
    // an invalid byte still becomes the replacement character.
    EXPECT_EQ(error.debug(),
              "GitError { args: [\"push\", \"origin\", \"ma\xef\xbf\xbdin\"], stderr: \"\\n  fatal: rejected "
              "\\t\\n\" }");
    EXPECT_EQ(error.to_error().message(), error.text());
    EXPECT_EQ(error.to_error().context("could not push").full(),
              "could not push: git push origin ma\xef\xbf\xbdin failed: fatal: rejected");
}

TEST(ScratchAlternates, PutTheFolderFirstAndKeepWhatIsInherited) {
    struct Case {
        const char* name;
        std::optional<std::string> inherited;
        std::string folder;
        std::optional<std::string> want;
    };
    // An inherited value that is empty still counts as a value, so "/s" becomes "/s:" and not
    // "/s". A colon separates the entries of this list, so the folder "/s:x" cannot be an entry
    // and the inherited "/a" stands alone.
    const Case cases[] = {
        {"nothing_inherited", std::nullopt, "/s", "/s"},
        {"inherited_list", "/a:/b", "/s", "/s:/a:/b"},
        {"inherited_empty", "", "/s", "/s:"},
        {"inherited_empty_pieces", "/a::", "/s", "/s:/a::"},
        {"folder_with_colon_sets_nothing", "/a", "/s:x", "/a"},
    };
    for (auto& c : cases) {
        testing::ScopedEnv inherited("GIT_ALTERNATE_OBJECT_DIRECTORIES", c.inherited);
        cmd::Command command("git");
        git::add_scratch_alternates(command, c.folder);
        EXPECT_EQ(command.env_value("GIT_ALTERNATE_OBJECT_DIRECTORIES"), c.want) << c.name;
    }
    // A value set on the command before is replaced, not extended.
    testing::ScopedEnv inherited("GIT_ALTERNATE_OBJECT_DIRECTORIES", std::nullopt);
    cmd::Command command("git");
    command.env("GIT_ALTERNATE_OBJECT_DIRECTORIES", "/earlier");
    git::add_scratch_alternates(command, "/s");
    EXPECT_EQ(command.env_value("GIT_ALTERNATE_OBJECT_DIRECTORIES"), "/s");
}

TEST(ScratchObjects, EveryCopySeesThemAndTheLastCopyRemovesThem) {
    testing::TempRepo repo;
    testing::TempDir holder;
    std::string scratch = holder / "objects";
    std::filesystem::create_directory(scratch);
    // An object that only the scratch folder holds.
    cmd::Command write = repo.repo().command({"hash-object", "-w", "--stdin"});
    // git now writes the new object into the scratch folder and not into the repository's own
    // object store.
    write.env("GIT_OBJECT_DIRECTORY", scratch);
    auto written = cmd::run(write, std::string("only in scratch\n"));
    ASSERT_TRUE(written && written->success());
    std::string id(text::trim(written->out));

    // The optional lets the test destroy this handle at a chosen moment while the copy lives on.
    std::optional<Repo> r(repo.repo());
    Repo copy = *r;
    // The object cannot be found yet, which proves that the repository itself does not hold it and
    // that the later reads go through the scratch folder.
    EXPECT_EQ(r->try_text({"cat-file", "-p", id}), std::nullopt);
    // The copy was made before this fill and still sees the folder, so the two handles share one
    // cell and not just its value at the time of copying.
    r->scratch->get_or_set(scratch);
    EXPECT_EQ(copy.text({"cat-file", "-p", id}), "only in scratch\n");
    EXPECT_EQ(r->text({"cat-file", "-p", id}), "only in scratch\n");
    // A second fill keeps the first folder.
    EXPECT_EQ(copy.scratch->get_or_set(holder / "other")->dir, scratch);

    // One owner goes here and the folder must stay. The block below moves the copy, so nothing
    // else holds the cell when that block ends and the folder is removed.
    r.reset();
    EXPECT_TRUE(std::filesystem::exists(scratch));
    { Repo last = std::move(copy); }
    EXPECT_FALSE(std::filesystem::exists(scratch));
    // A handle whose cell was never filled leaves the folder it was never given alone.
    std::filesystem::create_directory(scratch);
    { Repo unused = repo.repo(); }
    EXPECT_TRUE(std::filesystem::exists(scratch));
}

TEST(Normalize, ResolvesLinksOrGivesThePathBack) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "real/inner");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    // The expected value starts with the temporary folder's path as given, so that path must
    // itself be free of links for the comparison to hold.
    EXPECT_EQ(git::normalize(dir / "link/./inner/../inner"), dir / "real/inner");
    // A path that cannot be resolved comes back unchanged, with even its ".." left in place.
    EXPECT_EQ(git::normalize(dir / "missing/../x"), dir / "missing/../x");
    // The length of seven keeps the bytes after the NUL. A C call would stop at "/tmp", which
    // usually exists, and could resolve to a different path from the one given.
    const std::string with_nul("/tmp\0/x", 7);
    EXPECT_EQ(git::normalize(with_nul), with_nul);
}

}  // namespace
}  // namespace tavrine
