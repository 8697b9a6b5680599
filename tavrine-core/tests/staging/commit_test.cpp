#include "staging/commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "git/repo.h"
#include "process/program.h"
#include "temp_repo.h"
#include "text/text.h"

namespace tavrine {
namespace {

using testing::TempDir;
using testing::TempRepo;

// Trims first, because a log ends in a line feed and the piece after it would otherwise count as
// the last line: "a\nb\n" gives "b". Returns its own string, so the argument may be a temporary.
std::string last_line(const std::string& text) {
    auto lines = text::split(text::trim_end(text), '\n');
    return std::string(lines.back());
}

TEST(Commit, CommitsAndAmendsWithTheMessageAsGiven) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "base");
    repo.write("a.txt", "b\n");
    repo.git({"add", "a.txt"});
    Repo r = repo.repo();
    auto committed =
        commit::commit(r, "Subject: with # and ; kept\n\n  body line\n", Amend::No, SkipHooks::No);
    ASSERT_TRUE(committed) << committed.error().full();
    EXPECT_EQ(*committed, repo.head());
    // The # line survives because git doesn't strip comments from a message it gets without an
    // editor. One of the two line feeds at the end belongs to the message, the other is what git
    // log adds after %B; head_message returns neither.
    EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Subject: with # and ; kept\n\n  body line\n\n");
    EXPECT_EQ(commit::head_message(r), "Subject: with # and ; kept\n\n  body line");

    auto amended = commit::commit(r, "Reworded", Amend::Yes, SkipHooks::No);
    ASSERT_TRUE(amended) << amended.error().full();
    EXPECT_NE(*amended, *committed);
    // Base plus the reworded commit make 2. A count of 3 would mean the amend had added a commit
    // instead of replacing one.
    EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "2\n");
    EXPECT_EQ(commit::head_message(r), "Reworded");
}

TEST(Commit, ArgumentsAndEnvironment) {
    // The fake records each call, so the paths given to Repo need not hold a repository and the
    // commit's own result can be ignored.
    testing::FakeGitScope fake;
    Repo repo("/", "/.git", "/.git");
    (void)commit::commit(repo, "m", Amend::Yes, SkipHooks::Yes);
    auto calls = fake.calls();
    ASSERT_FALSE(calls.empty());
    const auto& args = calls[0].args;
    // Skips whatever global options come before the subcommand. If "commit" isn't among the
    // arguments, tail is empty and the comparison fails.
    std::vector<std::string> tail(std::find(args.begin(), args.end(), "commit"), args.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"commit", "-F", "-", "--amend", "--no-verify"}));
    // The editor "true" exits at once with success, so git can't hang waiting for one. Comparing
    // with a list of one value also checks that the variable isn't set twice.
    EXPECT_EQ(calls[0].env_values("GIT_EDITOR"), std::vector<std::string>{"true"});
    EXPECT_EQ(calls[0].env_values("GIT_TERMINAL_PROMPT"), std::vector<std::string>{"0"});
    // "-F -" makes git read the message from standard input, so that has to be a pipe.
    EXPECT_TRUE(calls[0].stdin_target.starts_with("pipe:")) << calls[0].stdin_target;
}

TEST(Commit, FailingHookAndSkippingHooks) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "base");
    repo.write_executable(".git/hooks/pre-commit",
                          "#!/bin/sh\necho 'error: lint found a trailing space' >&2\nexit 1\n");
    repo.write("a.txt", "b\n");
    repo.git({"add", "a.txt"});
    Repo r = repo.repo();
    const std::string before = repo.head();

    auto stopped = commit::commit(r, "change", Amend::No, SkipHooks::No);
    ASSERT_FALSE(stopped);
    // The message is the hook's stderr line without its "error: " prefix, and true puts the blame
    // on the hooks.
    EXPECT_EQ(commit::failure(stopped.error()), (CommitFailure{"lint found a trailing space", true}));
    EXPECT_EQ(repo.head(), before);

    // The refused commit left the change in the index, so the same call works with hooks skipped
    // and nothing staged again.
    auto skipped = commit::commit(r, "change", Amend::No, SkipHooks::Yes);
    ASSERT_TRUE(skipped) << skipped.error().full();
    EXPECT_EQ(*skipped, repo.head());

    // With hooks skipped a failure never blames them (here: nothing left to commit).
    auto nothing = commit::commit(r, "again", Amend::No, SkipHooks::Yes);
    ASSERT_FALSE(nothing);
    EXPECT_FALSE(commit::failure(nothing.error()).hooks);
    EXPECT_NE(commit::failure(nothing.error()).message.find("nothing to commit"), std::string::npos)
        << commit::failure(nothing.error()).message;
}

// A git that cannot even start: the failure names what went wrong and keeps the cause underneath.
TEST(Commit, FailureAroundGitKeepsItsCause) {
    TempDir dir;
    // Never created, so the work tree and both git paths lead nowhere.
    std::string gone = dir / "gone";
    Repo r(gone, gone + "/.git", gone + "/.git");
    auto committed = commit::commit(r, "x\n", Amend::No, SkipHooks::Yes);
    ASSERT_FALSE(committed);
    EXPECT_TRUE(commit::failure(committed.error()).message.starts_with("failed to run git: "))
        << committed.error().full();
    EXPECT_FALSE(commit::failure(committed.error()).hooks);
    ASSERT_NE(committed.error().cause(), nullptr);
    // The message shown is the full error text, cause included, so the reason git didn't start
    // isn't lost.
    EXPECT_EQ(commit::failure(committed.error()).message, committed.error().full());
}

TEST(Commit, SigningFailureGetsTheHint) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "base");
    TempDir tools;
    // A signing program that fails without a word, so the result doesn't depend on the keys or the
    // gpg of the machine.
    testing::write_executable_file(tools / "gpg", "#!/bin/sh\nexit 2\n");
    repo.git({"config", "commit.gpgsign", "true"});
    repo.git({"config", "gpg.program", tools / "gpg"});
    repo.write("a.txt", "b\n");
    repo.git({"add", "a.txt"});

    auto failed = commit::commit(repo.repo(), "signed", Amend::No, SkipHooks::No);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(commit::failure(failed.error()).message.starts_with("gpg failed to sign"))
        << commit::failure(failed.error()).message;
    // Only the start and the end are compared, since what stands between them is git's own
    // wording. The hint has to come last, after a blank line.
    EXPECT_TRUE(commit::failure(failed.error())
                    .message.ends_with("\n\nTavrine has no terminal for gpg to ask for a passphrase on. Use "
                                       "a graphical pinentry program or "
                                       "ssh-agent for signing."))
        << commit::failure(failed.error()).message;
    // Hooks were allowed to run here, but a signing failure must not be put down to them.
    EXPECT_FALSE(commit::failure(failed.error()).hooks);
}

TEST(Commit, WhichFailuresAreSigning) {
    struct Case {
        const char* message;
        bool signing;
    };
    // "failed to write commit object" follows other failures too, so alone it doesn't count. It
    // takes a text about signing as well, whether before that line or after it.
    const Case cases[] = {
        {"gpg failed to sign the data\nfailed to write commit object", true},
        {"failed to write commit object", false},
        {"failed to write commit object\nssh-keygen: signing key not found", true},
        {"pre-commit hook failed", false},
    };
    for (const Case& c : cases) EXPECT_EQ(commit::signing_failed(c.message), c.signing) << c.message;
}

TEST(UndoCommit, OnlyCommitLeavesAnUnbornBranchWithEverythingStaged) {
    TempRepo repo;
    repo.write("a.txt", "a\n");
    repo.write("dir/b.txt", "b\n");
    std::string first = repo.commit("First commit\n\nWith a body");
    auto undone = commit::undo_commit(repo.repo());
    ASSERT_TRUE(undone) << undone.error().full();
    EXPECT_EQ(*undone, (UndoneCommit{first, "First commit\n\nWith a body"}));
    // The first commit has no parent to move back to, so the branch itself has to go. HEAD no
    // longer resolves but still names refs/heads/main, which together make an unborn branch.
    EXPECT_FALSE(repo.git_raw({"rev-parse", "--verify", "-q", "HEAD"}).success());
    EXPECT_EQ(repo.git({"symbolic-ref", "HEAD"}), "refs/heads/main\n");
    // An A in the first column is a staged addition, and the blank second column says that the
    // work tree matches the index.
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "A  a.txt\nA  dir/b.txt\n");
    EXPECT_TRUE(last_line(repo.read(".git/logs/HEAD")).ends_with("\ttavrine: undo first commit"));
}

TEST(UndoCommit, LaterCommitKeepsItsChangesStaged) {
    TempRepo repo;
    std::string base = repo.commit_file("a.txt", "a\n", "base");
    repo.write("a.txt", "b\n");
    std::string second = repo.commit("second");
    repo.write("a.txt", "c\n");  // unstaged work stays as it is
    auto undone = commit::undo_commit(repo.repo());
    ASSERT_TRUE(undone) << undone.error().full();
    EXPECT_EQ(*undone, (UndoneCommit{second, "second"}));
    // HEAD is back at "a", the index holds "b" and the work tree "c": the undo moves the branch
    // and leaves the other two as they were.
    EXPECT_EQ(repo.head(), base);
    EXPECT_EQ(repo.git({"show", ":a.txt"}), "b\n");
    EXPECT_EQ(repo.read("a.txt"), "c\n");

    // Undone down to nothing, then once more.
    ASSERT_TRUE(commit::undo_commit(repo.repo()));
    auto none = commit::undo_commit(repo.repo());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "There's no commit to undo");
}

// A git that commits once more (as an agent working in the same repository would) right before the undo
// moves HEAD.
class CommitterInTheWay {
public:
    // Writes a script that looks for update-ref among its arguments, makes one commit if it finds
    // it, then hands the unchanged arguments to the real git. The real path is written into the
    // script before set_program runs; read afterwards, it would be the script's own path and exec
    // would loop. --allow-empty lets the extra commit succeed with nothing staged, and its output
    // is dropped so that the caller sees only that of its own command.
    CommitterInTheWay() {
        testing::write_executable_file(dir_ / "git",
                                       "#!/bin/sh\n"
                                       "[ \"$#\" = 1 ] && [ \"$1\" = --exec-path ] && exit 1\n"
                                       "for a in \"$@\"; do\n"
                                       "  if [ \"$a\" = update-ref ]; then\n"
                                       "    " +
                                           real_git() +
                                           " commit -q --allow-empty -m sneaky >/dev/null 2>&1\n"
                                           "    break\n"
                                           "  fi\n"
                                           "done\n"
                                           "exec " +
                                           real_git() + " \"$@\"\n");
        program::set_program(dir_ / "git");
    }
    // Runs before dir_ is destroyed, so the program setting never points at a deleted script.
    ~CommitterInTheWay() { program::set_program(std::nullopt); }

private:
    static std::string real_git() { return program::current().path; }
    TempDir dir_;
};

TEST(UndoCommit, RefusesWhenHeadMovedMeanwhile) {
    // Covers both kinds of undo: moving the branch back to a parent, and removing it when the
    // commit is the first.
    for (bool first_commit : {false, true}) {
        TempRepo repo;
        if (!first_commit) repo.commit_file("a.txt", "a\n", "base");
        std::string mine = repo.commit_file("b.txt", "b\n", "mine");
        std::string undone_error;
        {
            // The script is in force only inside this block, so the error text is copied out for
            // the checks that follow.
            CommitterInTheWay agent;
            auto undone = commit::undo_commit(repo.repo());
            ASSERT_FALSE(undone) << "first commit: " << first_commit;
            undone_error = undone.error().message();
        }
        EXPECT_EQ(undone_error, "HEAD moved while the last commit was being undone; nothing was undone");
        EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "sneaky\n");
        // The sneaky commit sits directly on the one that was to be undone, so neither has been
        // lost.
        EXPECT_EQ(repo.git({"rev-parse", "HEAD^"}), mine + "\n");
    }
}

// Several blockers can hold at once and only one is reported: an unfinished merge or rebase first,
// then a merge commit, then a pushed one.
TEST(UndoBlocker, Order) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "base");
    repo.branch("side");
    repo.checkout("side");
    repo.commit_file("s.txt", "s\n", "side");
    repo.checkout("main");
    repo.commit_file("m.txt", "m\n", "main");
    repo.git({"merge", "-q", "--no-ff", "--no-edit", "side"});
    const std::string merge = repo.head();
    // rev-parse ends its output with a line feed; the first 40 characters are the hash alone.
    // HEAD^ is the merge's first parent, the "main" commit.
    const std::string parent = repo.git({"rev-parse", "HEAD^"}).substr(0, 40);
    Repo r = repo.repo();

    EXPECT_EQ(commit::undo_blocker_for(r, merge, Pushed::Yes), "A merge commit can't be undone here");
    EXPECT_EQ(commit::undo_blocker_for(r, parent, Pushed::Yes), "It's already pushed");
    EXPECT_EQ(commit::undo_blocker_for(r, parent, Pushed::No), std::nullopt);
    // Read as a revision, not as rev-list's option that would list the merge first.
    EXPECT_EQ(commit::undo_blocker_for(r, "--all", Pushed::No), std::nullopt);

    // An empty folder of this name is enough to count as a rebase in progress. All three blockers
    // now apply to the merge, and the rebase is the one named.
    std::filesystem::create_directory(repo / ".git/rebase-merge");
    EXPECT_EQ(commit::undo_blocker_for(r, merge, Pushed::Yes), "Finish or abort the merge or rebase first");
    auto undone = commit::undo_commit(r);
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error().message(), "Finish or abort the merge or rebase first");
    EXPECT_EQ(repo.head(), merge);
}

TEST(UndoBlocker, PushedHeads) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "base");
    Repo r = repo.repo();
    EXPECT_FALSE(commit::head_is_pushed(r)) << "no upstream";
    EXPECT_EQ(commit::undo_blocker(r), std::nullopt);

    // From here on the branch has an upstream that contains HEAD.
    auto remote = repo.add_bare_remote();
    EXPECT_TRUE(commit::head_is_pushed(r));
    EXPECT_EQ(commit::undo_blocker(r), "It's already pushed");
    auto undone = commit::undo_commit(r);
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error().message(), "It's already pushed");

    // The new commit isn't in the upstream yet, so it can be undone although the one below it is
    // pushed.
    repo.commit_file("b.txt", "b\n", "local");
    EXPECT_FALSE(commit::head_is_pushed(r));
    EXPECT_EQ(commit::undo_blocker(r), std::nullopt);

    TempRepo empty;
    EXPECT_EQ(commit::undo_blocker(empty.repo()), std::nullopt) << "no commit: undoing itself says so";
}

TEST(CommitHooks, OnlyExecutableFilesCount) {
    TempRepo repo;
    Repo r = repo.repo();
    EXPECT_FALSE(commit::has_commit_hooks(r));

    repo.write(".git/hooks/pre-commit", "#!/bin/sh\nexit 0\n");
    EXPECT_FALSE(commit::has_commit_hooks(r)) << "not executable";

    TempDir elsewhere;
    testing::write_executable_file(elsewhere / "check", "#!/bin/sh\nexit 0\n");
    repo.symlink(".git/hooks/commit-msg", elsewhere / "check");
    // The plain pre-commit file is still there and still doesn't count, so this comes from the
    // commit-msg link alone.
    EXPECT_TRUE(commit::has_commit_hooks(r)) << "a link to an executable file";

    // An absolute hooks folder is taken as it stands.
    TempDir hooks;
    repo.git({"config", "core.hooksPath", hooks.path()});
    // The configured folder replaces .git/hooks: it is empty, so the link that counted a moment
    // ago no longer does.
    EXPECT_FALSE(commit::has_commit_hooks(r));
    testing::write_executable_file(hooks / "pre-commit", "#!/bin/sh\nexit 0\n");
    EXPECT_TRUE(commit::has_commit_hooks(r));
}

TEST(DraftMessage, MergeMessageTemplateAndCommentChar) {
    // An empty optional means the file or setting isn't created for the case; an empty expected
    // means there is no draft.
    struct Case {
        const char* name;
        std::optional<std::string> merge_msg;
        std::optional<std::string> template_text;
        std::optional<std::string> comment_char;
        std::optional<std::string> expected;
    };
    // A readable merge message wins over the template even if only comments are in it, and one
    // that isn't UTF-8 is passed over. Comment lines go, blank lines inside the text stay and
    // those around it are trimmed: "Title\n# hint\n\nBody\n" becomes "Title\n\nBody". With ; as
    // the comment character a # line is ordinary text.
    const Case cases[] = {
        {"merge message", "\n\nMerge branch 'x'\r\n\n# Conflicts:\n#\tf.txt\n  \n", "template", std::nullopt,
         "Merge branch 'x'"},
        {"all comments, template not read", "# one\n# two\n", "template", std::nullopt, std::nullopt},
        {"template when no merge", std::nullopt, "Title\n# hint\n\nBody\n", std::nullopt, "Title\n\nBody"},
        {"template not UTF-8 is ignored", std::nullopt, "bad \xff\n", std::nullopt, std::nullopt},
        {"merge message not UTF-8 falls back", "bad \xff\n", "Template\n", std::nullopt, "Template"},
        {"semicolon comments", "Merge\n# kept\n; dropped\n", std::nullopt, ";", "Merge\n# kept"},
        {"auto is #", "Merge\n# dropped\n", std::nullopt, "auto", "Merge"},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        TempRepo repo;
        if (c.merge_msg) repo.write(".git/MERGE_MSG", *c.merge_msg);
        if (c.template_text) {
            repo.write("msg-template", *c.template_text);
            repo.git({"config", "commit.template", "msg-template"});  // relative to the work tree
        }
        if (c.comment_char) repo.git({"config", "core.commentChar", *c.comment_char});
        EXPECT_EQ(commit::draft_message(repo.repo()), c.expected) << c.name;
    }
}

TEST(HeadMessage, NothingWithoutACommit) {
    TempRepo repo;
    EXPECT_EQ(commit::head_message(repo.repo()), std::nullopt);
}

}  // namespace
}  // namespace tavrine
