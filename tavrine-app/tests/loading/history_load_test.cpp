/*
 * Runs the history loader and the whole-file loader on small real repositories and checks the
 * models they return. A history model holds the uncommitted change first, if there is one, and
 * then one file per revision, whose group number is its index in the revision list. The whole-file
 * tests load one unstaged diff with and without whole-file keys and compare the two. Where the
 * number or form of git commands matters, a LoggingGit is created after the repository is built
 * and the recorded calls are checked.
 */
#include <gtest/gtest.h>

#include "loading/history_load.h"
#include "loading/scope_load.h"
#include "model/whole_files.h"
#include "model_test_support.h"

namespace tavrine::app::model {
namespace {

using tavrine::testing::TempRepo;
using test::find_file;
using test::LoggingGit;

std::string numbered(int count, int changed_a = 0, int changed_b = 0) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        out += (i == changed_a || i == changed_b) ? "changed " : "line ";
        out += std::to_string(i) + "\n";
    }
    return out;
}

TEST(HistoryLoad, WithoutCommitsTheWorkTreeIsComparedWithTheEmptyTree) {
    TempRepo repo;
    repo.write("f.txt", "new\n");
    // The third argument is the revision to start from and the fourth the current branch. With no
    // branch given, the review branch falls back to "detached".
    auto loaded = load_history_diff(repo.repo(), "f.txt", std::nullopt, std::nullopt, {});
    ASSERT_TRUE(loaded) << loaded.error().full();
    EXPECT_EQ(loaded->resolved.from, target::Endpoint::commit(std::string(target::EMPTY_TREE)));
    ASSERT_EQ(loaded->shared->files.size(), 1u);
    EXPECT_EQ(loaded->shared->files[0]->group.tag, DiffSource::Tag::Working);
    // The length is given because the key holds NUL bytes, at which a plain literal would end: 1 +
    // 7 + 1 + 5 = 14.
    EXPECT_EQ(loaded->shared->files[0]->key, std::string("\0working\0f.txt", 14));
    EXPECT_TRUE(loaded->shared->revisions->empty());
    EXPECT_EQ(loaded->review_branch, "detached");
}

TEST(HistoryLoad, AStagedRenameAlsoDiffsItsSource) {
    TempRepo repo;
    repo.write("old.txt", numbered(10));
    repo.commit("base");
    repo.git({"mv", "old.txt", "new.txt"});
    LoggingGit git;
    auto loaded = load_history_diff(repo.repo(), "new.txt", std::nullopt, std::string("main"), {});
    ASSERT_TRUE(loaded) << loaded.error().full();
    std::vector<std::vector<std::string>> diffs;
    for (auto& call : git.calls_of("diff")) {
        // The lookup of staged renames is a git diff too, so only the calls that produce a patch
        // are kept.
        if (call.size() > 1 && call[1] == "--no-color") diffs.push_back(call);
    }
    ASSERT_EQ(diffs.size(), 1u);
    // Limited to the new path alone, git could not pair it with its source and would report an
    // added file. The literal prefix stops characters in a name from acting as wildcards.
    EXPECT_EQ(std::vector<std::string>(diffs[0].end() - 2, diffs[0].end()),
              (std::vector<std::string>{":(literal)new.txt", ":(literal)old.txt"}));
    const FileModel& working = *loaded->shared->files.at(0);
    EXPECT_EQ(working.status, FileStatus::Renamed);
    EXPECT_EQ(working.old_path(), "old.txt");
    EXPECT_EQ(loaded->review_branch, "main");
}

// a.txt renamed to b.txt, then to c.txt, edited on the way; c.txt edited again in the work tree.
struct RenamedTwice {
    TempRepo repo;
    RenamedTwice() {
        repo.commit_file("a.txt", numbered(20), "create a");
        repo.git({"mv", "a.txt", "b.txt"});
        repo.commit("a to b");
        repo.commit_file("b.txt", numbered(20, 5), "edit b");
        repo.commit_file("other.txt", "x\n", "unrelated");
        repo.git({"mv", "b.txt", "c.txt"});
        repo.commit("b to c");
        repo.write("c.txt", numbered(20, 5, 15));
    }
};

std::vector<std::string> subjects(const DiffModel& model) {
    std::vector<std::string> out;
    for (const auto& revision : *model.shared->revisions) out.push_back(revision.subject);
    return out;
}

TEST(HistoryLoad, FollowsTwoRenamesUnderTheUncommittedChangeAskingGitEachThingOnce) {
    RenamedTwice f;
    LoggingGit git;
    auto loaded = load_history_diff(f.repo.repo(), "c.txt", std::nullopt, std::string("main"), {});
    ASSERT_TRUE(loaded) << loaded.error().full();
    EXPECT_EQ(subjects(*loaded), (std::vector<std::string>{"b to c", "edit b", "a to b", "create a"}));
    const auto& files = loaded->shared->files;
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0]->group.tag, DiffSource::Tag::Working);
    EXPECT_EQ(files[0]->path, "c.txt");
    struct Want {
        std::string path, old_path;
        FileStatus status;
    };
    // Newest first. Entry i belongs to files[i + 1], because files[0] is the uncommitted change;
    // an empty old path is not compared.
    const Want want[] = {{"c.txt", "b.txt", FileStatus::Renamed},
                         {"b.txt", "", FileStatus::Modified},
                         {"b.txt", "a.txt", FileStatus::Renamed},
                         {"a.txt", "", FileStatus::Added}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const FileModel& file = *files[i + 1];
        EXPECT_EQ(file.group, DiffSource::commit(static_cast<uint32_t>(i)));
        EXPECT_EQ(file.path, want[i].path);
        if (want[i].status == FileStatus::Renamed) EXPECT_EQ(file.old_path(), want[i].old_path);
        EXPECT_EQ(file.status, want[i].status);
    }
    // HEAD and the staged rename are looked up once for both parts, and one log reads the history.
    auto count = [&](const std::string& word, const std::string& second) {
        // Counts the calls whose second word matches, which tells the staged lookup from the other
        // diffs.
        size_t n = 0;
        for (const auto& call : git.calls_of(word)) n += call.size() > 1 && call[1] == second;
        return n;
    };
    EXPECT_EQ(count("rev-parse", "--verify"), 1u);
    EXPECT_EQ(count("diff", "--cached"), 1u);
    ASSERT_EQ(git.calls_of("log").size(), 1u);
    EXPECT_EQ(git.calls_of("log")[0].back(), ":(literal)c.txt");
}

TEST(HistoryLoad, AFileStagedAsRenamedAgainIsFollowedUnderItsOldNameAcrossEveryRename) {
    RenamedTwice f;
    // No commit knows d.txt yet, so the log has to be asked for c.txt, the name in HEAD, while the
    // uncommitted part shows the rename from c.txt to d.txt.
    f.repo.git({"mv", "c.txt", "d.txt"});
    LoggingGit git;
    auto loaded = load_history_diff(f.repo.repo(), "d.txt", std::nullopt, std::string("main"), {});
    ASSERT_TRUE(loaded) << loaded.error().full();
    EXPECT_EQ(subjects(*loaded), (std::vector<std::string>{"b to c", "edit b", "a to b", "create a"}));
    const FileModel& working = *loaded->shared->files.at(0);
    EXPECT_EQ(working.group.tag, DiffSource::Tag::Working);
    EXPECT_EQ(working.status, FileStatus::Renamed);
    EXPECT_EQ(working.old_path(), "c.txt");
    ASSERT_EQ(git.calls_of("log").size(), 1u);
    EXPECT_EQ(git.calls_of("log")[0].back(), ":(literal)c.txt");
}

TEST(HistoryLoad, AtMostTwoHundredRevisionsWithKeysByCommitAndPosition) {
    TempRepo repo;
    // One fast-import stream makes all 205 commits in a single git process. Each commit is a
    // second younger than the one before and replaces the whole file; the data size includes the
    // newline, so "205\n" counts 4 bytes.
    std::string stream;
    for (int i = 1; i <= 205; ++i) {
        std::string content = std::to_string(i) + "\n";
        stream += "commit refs/heads/main\ncommitter T <t@e> " + std::to_string(1700000000 + i) + " +0000\n";
        stream += "data 1\nc\n";
        stream += "M 100644 inline f.txt\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
    }
    auto imported = repo.git_raw({"fast-import", "--quiet"}, stream);
    ASSERT_TRUE(imported.success()) << imported.err;
    // The import writes only objects and the branch, so the index and the work tree are brought up
    // to it here.
    repo.git({"reset", "-q", "--hard", "main"});
    LoadOptions options;
    auto loaded = load_history_diff(repo.repo(), "f.txt", std::string("main"), std::nullopt, options);
    ASSERT_TRUE(loaded) << loaded.error().full();
    EXPECT_EQ(loaded->shared->revisions->size(), 200u);
    ASSERT_EQ(loaded->shared->files.size(), 200u);
    const auto& revisions = *loaded->shared->revisions;
    // The key is NUL, commit id, NUL, 0, NUL, path. The 0 is not the revision's index, as this
    // file's group is commit 1. The literal is split because "\00" would be read as one octal
    // escape and lose the digit.
    EXPECT_EQ(loaded->shared->files[1]->key, std::string("\0", 1) + revisions[1].id +
                                                 std::string("\0"
                                                             "0\0",
                                                             3) +
                                                 "f.txt");
    EXPECT_EQ(loaded->shared->files[1]->group, DiffSource::commit(1));
    EXPECT_NE(loaded->shared->files[0]->key, loaded->shared->files[1]->key);
}

class WholeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        repo.write("f.txt", numbered(60));
        repo.write("bin.dat", std::string("a\0b", 3));
        repo.commit("base");
        repo.write("f.txt", numbered(60, 10, 50));
        repo.write("bin.dat", std::string("a\0c", 3));
        repo.write("added.txt", "x\n");
    }
    // Files named in the set are asked for whole; with the empty default each file gets its hunks
    // only.
    DiffModel load(std::set<std::string> whole = {}) {
        LoadOptions options;
        options.whole_file_keys = std::move(whole);
        auto loaded = load_diff(repo.repo(), Target(Target::Unstaged{}), {}, options);
        EXPECT_TRUE(loaded) << loaded.error().full();
        return std::move(*loaded);
    }
    TempRepo repo;
};

TEST_F(WholeFiles, HunksLandAtMatchingPositionsOfTheWholeFile) {
    DiffModel hunks = load();
    DiffModel whole = load({"f.txt"});
    const FileModel& before = *find_file(*hunks.shared, "f.txt");
    const FileModel& after = *find_file(*whole.shared, "f.txt");
    ASSERT_TRUE(after.whole);
    EXPECT_EQ(after.lines.size(), 62u);
    ASSERT_EQ(after.hunks.size(), 2u);
    for (size_t h = 0; h < 2; ++h) {
        // The row indexes differ, as the whole model also has the lines outside the hunks, so the
        // hunks are matched by their old and new line numbers.
        const LineNo a = before.numbers(before.hunks[h].first_line);
        const LineNo b = after.numbers(after.hunks[h].first_line);
        EXPECT_EQ(a.old_no, b.old_no);
        EXPECT_EQ(a.new_no, b.new_no);
        EXPECT_EQ(after.hunks[h].header, before.hunks[h].header);
        EXPECT_EQ(after.hunks[h].hidden_above, before.hunks[h].hidden_above);
    }
    EXPECT_EQ(after.lines_below, 60u - 53u);
    EXPECT_EQ(after.key, before.key);

    // Reloading the unchanged diff keeps the whole model.
    LoadOptions options;
    // The options name no whole file here; the model comes from the previous diff passed in.
    auto again =
        load_diff_streaming(repo.repo(), Target(Target::Unstaged{}), {}, options, whole.shared.get(), {});
    ASSERT_TRUE(again);
    // Compares addresses: the same object has to be reused, not an equal one built again.
    EXPECT_EQ(find_file(*again->shared, "f.txt"), &after);
}

TEST_F(WholeFiles, AddedBinaryAndUntrackedFilesStayHunkModels) {
    // Both files are asked for by key, so it is their kind that keeps them as hunks.
    DiffModel whole = load({"bin.dat", "added.txt"});
    EXPECT_FALSE(find_file(*whole.shared, "bin.dat")->whole);
    EXPECT_FALSE(find_file(*whole.shared, "added.txt")->whole);
}

TEST_F(WholeFiles, AFileEditedBetweenTheTwoDiffsKeepsItsHunkModel) {
    DiffModel hunks = load();
    repo.write("f.txt", numbered(60, 20, 50));
    std::vector<FileHandle> files = hunks.shared->files;
    std::set<size_t> all;
    for (size_t i = 0; i < files.size(); ++i) all.insert(i);
    auto replaced = load_whole_files(repo.repo(), hunks.resolved, nullptr, false, files, all);
    EXPECT_TRUE(replaced.empty());
    EXPECT_EQ(files, hunks.shared->files);
}

TEST_F(WholeFiles, AFailingWholeFileDiffIsReportedOnceAndChangesNothing) {
    DiffModel hunks = load();
    std::vector<FileHandle> files = hunks.shared->files;
    std::set<size_t> all;
    for (size_t i = 0; i < files.size(); ++i) all.insert(i);
    // Each git call with the argument diff now fails with code 128. The hunks were loaded before
    // this, so only the whole-file diff meets the failure.
    LoggingGit git("for a in \"$@\"; do [ \"$a\" = diff ] && { echo 'fatal: no' >&2; exit 128; }; done\n");
    ::testing::internal::CaptureStderr();
    auto replaced = load_whole_files(repo.repo(), hunks.resolved, nullptr, false, files, all);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(replaced.empty());
    EXPECT_TRUE(err.starts_with("tavrine: loading whole files failed: ")) << err;
    // One line of output, although several files were asked for.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(files, hunks.shared->files);
}

}  // namespace
}  // namespace tavrine::app::model
