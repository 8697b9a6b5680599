/*
 * Checks file history both end to end and at the parser. The FileHistory tests mostly build a real
 * temporary repository, call file_history and read back the revisions, newest first, each with the
 * file diffs of its commit. The HistoryAttempt tests and ArgumentsOfTheRun put a fake git in place
 * instead, which hands back prepared output or records the arguments it was called with. The
 * helpers header and file_diff write that prepared output in the shape git log prints, so header
 * has to stay in step with the format string checked in the last test.
 */
#include "diff/file_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "git/repo.h"
#include "git/target.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

using testing::FakeGitScope;
using testing::TempRepo;

std::vector<std::string> subjects(const FileHistory& history) {
    std::vector<std::string> out;
    for (const auto& r : history.revisions) out.push_back(r.subject);
    return out;
}

TEST(FileHistory, FollowsTwoRenames) {
    TempRepo repo;
    // Both moves below are committed with unchanged content, so git sees them as exact renames.
    // The six lines here are also the count expected for the commit that creates the file.
    const std::string body = "one\ntwo\nthree\nfour\nfive\nsix\n";
    repo.commit_file("a.txt", body, "create a");
    repo.commit_file("a.txt", body + "seven\n", "edit a");
    repo.git({"mv", "a.txt", "b.txt"});
    repo.commit("a to b");
    repo.commit_file("b.txt", body + "seven\neight\n", "edit b");
    repo.git({"mv", "b.txt", "c.txt"});
    repo.commit("b to c");
    // This commit touches another path and must not show up in the history of c.txt.
    repo.commit_file("other.txt", "x\n", "unrelated");
    repo.commit_file("c.txt", body + "seven\neight\nnine\n", "edit c");

    auto history = file_history::file_history(repo.repo(), "c.txt", {});
    ASSERT_TRUE(history) << history.error().full();
    EXPECT_FALSE(history->has_more);
    EXPECT_EQ(subjects(*history),
              (std::vector<std::string>{"edit c", "b to c", "edit b", "a to b", "edit a", "create a"}));

    struct Want {
        std::optional<std::string> old_path, new_path;
        FileStatus status;
        uint32_t added;
    };
    // One row per revision, newest first. An edit appends one line, so it adds 1; a plain move
    // adds 0; the first commit has no old path and adds all six lines of the body.
    const Want want[] = {
        {"c.txt", "c.txt", FileStatus::Modified, 1}, {"b.txt", "c.txt", FileStatus::Renamed, 0},
        {"b.txt", "b.txt", FileStatus::Modified, 1}, {"a.txt", "b.txt", FileStatus::Renamed, 0},
        {"a.txt", "a.txt", FileStatus::Modified, 1}, {std::nullopt, "a.txt", FileStatus::Added, 6},
    };
    for (size_t i = 0; i < history->revisions.size(); ++i) {
        const auto& files = history->revisions[i].files;
        // Following a rename must still give one file per commit, not a deletion and an addition.
        // The assertion also guards the files[0] reads below.
        ASSERT_EQ(files.size(), 1u) << i;
        EXPECT_EQ(files[0].old_path, want[i].old_path) << i;
        EXPECT_EQ(files[0].new_path, want[i].new_path) << i;
        EXPECT_EQ(files[0].status, want[i].status) << i;
        EXPECT_EQ(files[0].added, want[i].added) << i;
    }
    // Index 1 is "b to c", a move without edits, hence 100 percent.
    EXPECT_EQ(history->revisions[1].files[0].similarity, 100);
    EXPECT_TRUE(history->revisions.back().parents.empty()) << "the root commit has no parents";
    EXPECT_EQ(history->revisions[0].parents.size(), 1u);
    EXPECT_EQ(history->revisions[0].id, repo.head());

    // A revision can be turned into the same resolved form as a commit target: the diff runs from
    // the first parent to the commit itself. The root commit has no parent, so its old side is the
    // empty tree.
    const FileRevision& newest = history->revisions[0];
    Resolved resolved = newest.resolved();
    EXPECT_EQ(resolved.commits, std::vector<std::string>{newest.id});
    EXPECT_EQ(resolved.from, target::Endpoint::commit(newest.parents[0]));
    EXPECT_EQ(resolved.to, target::Endpoint::commit(newest.id));
    EXPECT_EQ(resolved.subject, "edit c");
    EXPECT_EQ(resolved.target, Target(Target::Commit{newest.id}));
    EXPECT_EQ(resolved.base, std::nullopt);
    EXPECT_EQ(history->revisions.back().resolved().from,
              target::Endpoint::commit(std::string(target::EMPTY_TREE)));
}

TEST(FileHistory, LimitAndHasMore) {
    TempRepo repo;
    // Every round writes different content ("0", "1", "2"), so all three commits touch the file.
    for (int i = 0; i < 3; ++i) repo.commit_file("f.txt", std::to_string(i) + "\n", "c" + std::to_string(i));
    struct Case {
        uint64_t limit;
        size_t revisions;
        bool has_more;
    };
    // With three commits, limit 3 returns them all and reports nothing more, while limit 2 must
    // notice the third. Limit 0 acts as limit 1: one revision, and more to come.
    const Case cases[] = {{3, 3, false}, {2, 2, true}, {1, 1, true}, {0, 1, true}, {10, 3, false}};
    for (const auto& c : cases) {
        HistoryOptions options;
        options.limit = c.limit;
        auto history = file_history::file_history(repo.repo(), "f.txt", options);
        ASSERT_TRUE(history) << history.error().full();
        EXPECT_EQ(history->revisions.size(), c.revisions) << "limit " << c.limit;
        EXPECT_EQ(history->has_more, c.has_more) << "limit " << c.limit;
    }
}

TEST(FileHistory, FailingTextconvIsRetriedWithoutIt) {
    TempRepo repo;
    repo.write(".gitattributes", "*.txt diff=broken\n");
    repo.commit_file("a.txt", "one\n", "first");
    repo.commit_file("a.txt", "one\ntwo\n", "second");
    // The command false exits with a failure whatever it is given, so a log that runs text
    // conversion on a .txt file fails. Only an attempt without conversion can produce the two
    // revisions, and its line counts come from the real text: "second" adds one line.
    repo.git({"config", "diff.broken.textconv", "false"});

    auto history = file_history::file_history(repo.repo(), "a.txt", {});
    ASSERT_TRUE(history) << history.error().full();
    ASSERT_EQ(subjects(*history), (std::vector<std::string>{"second", "first"}));
    ASSERT_EQ(history->revisions[0].files.size(), 1u);
    EXPECT_EQ(history->revisions[0].files[0].added, 1u);
}

TEST(FileHistory, EmptyRepositoryAndUntouchedPath) {
    // A repository without commits has no HEAD commit to log from. That counts as an empty
    // history, not as an error, and so does a path that no commit touched.
    TempRepo empty;
    auto none = file_history::file_history(empty.repo(), "a.txt", {});
    ASSERT_TRUE(none) << none.error().full();
    EXPECT_TRUE(none->revisions.empty());
    EXPECT_FALSE(none->has_more);

    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    auto untouched = file_history::file_history(repo.repo(), "never.txt", {});
    ASSERT_TRUE(untouched) << untouched.error().full();
    EXPECT_TRUE(untouched->revisions.empty());
}

TEST(FileHistory, StagedRenameShowsTheOldNamesHistory) {
    TempRepo repo;
    repo.commit_file("old.txt", "1\n2\n3\n4\n", "first");
    repo.commit_file("old.txt", "1\n2\n3\n4\n5\n", "second");
    // The move is only staged, so no commit knows new.txt yet. The history has to start from the
    // name the file has in HEAD, and the revisions keep showing old.txt.
    repo.git({"mv", "old.txt", "new.txt"});

    auto history = file_history::file_history(repo.repo(), "new.txt", {});
    ASSERT_TRUE(history) << history.error().full();
    ASSERT_EQ(subjects(*history), (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(history->revisions[0].files[0].new_path, "old.txt");
}

// Both attempts fail; the error says so over the first attempt's error. A revision that looks like an
// option is still a revision: git must not write the file it names.
TEST(FileHistory, UnknownRevisionsFailAfterTheRetry) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    // As an option, the second value would make git log write its output to that path. The check
    // after the loop proves that it was not taken as one.
    for (const std::string& rev : {std::string("no-such-branch"), "--output=" + (repo / "written")}) {
        HistoryOptions options;
        options.rev = rev;
        auto history = file_history::file_history(repo.repo(), "a.txt", options);
        ASSERT_FALSE(history) << rev;
        EXPECT_TRUE(history.error().message().starts_with("Retry without text conversion also failed: "))
            << history.error().message();
        // The outer error carries the retry's message, and the first attempt's error hangs below
        // it as the cause. The null check has to stop the test before the cause is used.
        ASSERT_NE(history.error().cause(), nullptr);
        EXPECT_NE(history.error().cause()->find<GitError>(), nullptr)
            << "the first attempt's error is the cause";
    }
    EXPECT_FALSE(std::filesystem::exists(repo / "written"));
}

TEST(FileHistory, BinaryRevisionsCarryBlobSizes) {
    TempRepo repo;
    // The explicit length is needed: built from the literal alone, the string would end at the
    // zero byte and hold only "ab". The sizes are 5 and 9 bytes, and the zero byte is what makes
    // git treat the file as binary.
    repo.commit_file("blob.bin", std::string("ab\0cd", 5), "add");
    repo.commit_file("blob.bin", std::string("ab\0cdefgh", 9), "grow");

    auto history = file_history::file_history(repo.repo(), "blob.bin", {});
    ASSERT_TRUE(history) << history.error().full();
    ASSERT_EQ(history->revisions.size(), 2u);
    const FileDiff& grown = history->revisions[0].files[0];
    EXPECT_TRUE(grown.binary);
    EXPECT_TRUE(grown.hunks.empty());
    EXPECT_EQ(grown.old_size, 5u);
    EXPECT_EQ(grown.new_size, 9u);
    const FileDiff& added = history->revisions[1].files[0];
    // A file that did not exist before has no old size at all, which differs from a size of 0.
    EXPECT_EQ(added.old_size, std::nullopt);
    EXPECT_EQ(added.new_size, 5u);
}

// One commit record: 0x1E, then seven fields separated by 0x1F: id, parents, name, email, Unix
// time, readable date, subject. Some literals are split after \x1f because a hex escape swallows
// every hex digit that follows; "\x1f" joined to "Ann" would read the A as part of the number.
std::string header(const std::string& id, const std::string& subject, const std::string& time = "100") {
    return "\x1e" + id +
           "\x1fparent1 parent2\x1f"
           "Ann\x1f"
           "ann@example.com\x1f" +
           time +
           "\x1f"
           "2024-01-01 00:00:00 +0000\x1f" +
           subject + "\n";
}

// The caller supplies the whole hunk, including its @@ line and last line break; the line counts
// in it must match the lines that follow.
std::string file_diff(const std::string& path, const std::string& hunk) {
    return "diff --git a/" + path + " b/" + path + "\nindex 1111111..2222222 100644\n--- a/" + path +
           "\n+++ b/" + path + "\n" + hunk;
}

// git's output as the parser sees it, from a fake git: headers that break, a header-like line inside a
// hunk, and the extra commit past the limit.
TEST(HistoryAttempt, RecordsAndTheirFiles) {
    // In order: a diff before any header, which belongs to no commit; c1 with two files; c2, whose
    // header has too few fields, so its diff is dropped with it; and c3, beyond the limit of 2.
    // The broken c2 still uses up a place, which is why c3 is the extra commit and only c1
    // remains.
    std::string output = file_diff("before.txt", "@@ -1 +1 @@\n-a\n+b\n") +
                         header("c1", "Fix\x1f it \xff", "soon") +
                         file_diff("f.txt", "@@ -1,2 +1,2 @@\n-old\n\x1enot a header\n+new\n") +
                         file_diff("g.txt", "@@ -1 +1 @@\n-x\n+y\n") +
                         "\x1e"
                         "c2\x1fonly two fields\n" +
                         file_diff("dropped.txt", "@@ -1 +1 @@\n-x\n+y\n") + header("c3", "past the limit") +
                         file_diff("extra.txt", "@@ -1 +1 @@\n-x\n+y\n");
    FakeGitScope fake(output);
    Repo repo("/", "/.git", "/.git");
    auto history = file_history::history_attempt(repo, {"log"}, 2, diff::Textconv::On);
    ASSERT_TRUE(history) << history.error().full();
    EXPECT_TRUE(history->has_more);
    ASSERT_EQ(history->revisions.size(), 1u);

    const FileRevision& r = history->revisions[0];
    EXPECT_EQ(r.id, "c1");
    EXPECT_EQ(r.parents, (std::vector<std::string>{"parent1", "parent2"}));
    EXPECT_EQ(r.author_name, "Ann");
    EXPECT_EQ(r.author_time, 0) << "a time that is not a number";
    // The subject is the last field, so a 0x1F inside it is kept as text. The byte 0xFF is not
    // valid UTF-8 and becomes the replacement character, EF BF BD.
    EXPECT_EQ(r.subject, "Fix\x1f it \xEF\xBF\xBD");
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].new_path, "f.txt");
    ASSERT_EQ(r.files[0].hunks.size(), 1u);
    const auto& lines = r.files[0].hunks[0].lines;
    // The hunk announces two old and two new lines. The line starting with 0x1E counts on both
    // sides, so -old, that line and +new fill it exactly.
    ASSERT_EQ(lines.size(), 3u) << "a line inside a hunk is a hunk line whatever it starts with";
    EXPECT_EQ(lines[1].kind, LineKind::Context);
    EXPECT_EQ(r.files[1].new_path, "g.txt");
}

TEST(HistoryAttempt, FailedExitIsAGitError) {
    // The output is well formed, but the exit code is 1. The revisions already read must not be
    // returned as if the run had succeeded.
    FakeGitScope fake(header("c1", "s") + file_diff("f.txt", "@@ -1 +1 @@\n-x\n+y\n"), 1);
    Repo repo("/", "/.git", "/.git");
    auto history = file_history::history_attempt(repo, {"log", "-p"}, 5, diff::Textconv::On);
    ASSERT_FALSE(history);
    const auto* git = history.error().find<GitError>();
    ASSERT_NE(git, nullptr);
}

// A binary file moved without changes: the rename's revision knows it binary from the blob itself.
TEST(FileHistory, RenameWithoutChangesOfABinaryFile) {
    TempRepo repo;
    // Length given because of the zero bytes: 8 bytes of signature, 4 of chunk length and 4 of
    // chunk name make 16.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    repo.commit_file("logo.png", png, "add");
    repo.git({"mv", "logo.png", "icon.png"});
    repo.commit("move");

    auto history = file_history::file_history(repo.repo(), "icon.png", {});
    ASSERT_TRUE(history) << history.error().full();
    ASSERT_EQ(history->revisions.size(), 2u);
    const FileDiff& moved = history->revisions[0].files.at(0);
    EXPECT_EQ(moved.status, FileStatus::Renamed);
    EXPECT_TRUE(moved.binary);
    // For an exact rename git prints neither an index line nor a note about binary files, so ids
    // and size are not in the patch text. Equal content means an equal blob id, so both sides must
    // carry this one. The last character removed below is the line break that git prints.
    std::string id = repo.git({"rev-parse", "HEAD:icon.png"});
    id.pop_back();
    EXPECT_EQ(moved.new_id, id);
    EXPECT_EQ(moved.old_id, id);
    EXPECT_EQ(moved.new_size, png.size());
}

TEST(FileHistory, ArgumentsOfTheRun) {
    // Empty output with a successful exit is enough here, since only the recorded arguments
    // matter.
    FakeGitScope fake("");
    Repo repo("/", "/.git", "/.git");
    HistoryOptions options;
    options.rev = "main";
    options.limit = 0;
    options.context = 5;
    options.ignore_whitespace = true;
    auto history = file_history::file_history(repo, "dir/a b.txt", options);
    ASSERT_TRUE(history) << history.error().full();
    std::vector<testing::FakeGitCall> logs;
    for (auto& call : fake.calls()) {
        // Other git calls may be recorded too, so only the log runs are kept. There must be
        // exactly one, as a successful first attempt needs no retry.
        if (std::find(call.args.begin(), call.args.end(), "log") != call.args.end()) logs.push_back(call);
    }
    ASSERT_EQ(logs.size(), 1u);
    const auto& args = logs[0].args;
    // The comparison starts at the subcommand; global options in front of it are left out.
    std::vector<std::string> tail(std::find(args.begin(), args.end(), "log"), args.end());
    // Limit 0 is raised to 1 and one extra commit is requested to learn whether more exist, hence
    // --max-count=2. Context 5 gives -U5. --end-of-options keeps the revision from being read as
    // an option, and :(literal) keeps special characters in the path from acting as a pattern.
    EXPECT_EQ(tail, (std::vector<std::string>{"log",
                                              "--no-color",
                                              "--no-ext-diff",
                                              "--src-prefix=a/",
                                              "--dst-prefix=b/",
                                              "--find-renames",
                                              "--full-index",
                                              "--submodule=short",
                                              "--root",
                                              "--no-show-signature",
                                              "--follow",
                                              "--no-merges",
                                              "--patch",
                                              "--max-count=2",
                                              "--format=%x1e%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%ai%x1f%s",
                                              "-U5",
                                              "-w",
                                              "--end-of-options",
                                              "main",
                                              "--",
                                              ":(literal)dir/a b.txt"}));
}

}  // namespace
}  // namespace tavrine
