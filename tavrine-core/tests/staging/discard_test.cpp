/*
 * Runs the discard, line-discard and conflict-resolution calls against real git repositories that
 * each test builds in a temporary folder. Most tests take one round trip: set up the work tree and
 * index, make the call, check what changed, then pass the returned Undo to undo_discard and check
 * that the earlier state is back. An Undo pairs each path's saved content with what the call left
 * there, which is how undo can tell a file edited since and skip it. A call that fails part way
 * carries its Undo inside the error. Edits that land in the middle of a call are timed with
 * set_step_hook, and those hooks capture locals, so they must be cleared with nullptr before the
 * locals go out of scope.
 */
#include "staging/discard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "git/repo.h"
#include "link_swap.h"
#include "staging/conflict.h"
#include "staging/stage.h"
#include "staging/undo.h"
#include "temp_repo.h"
#include "text/text.h"

namespace tavrine::discard {
namespace {

using testing::TempRepo;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

using testing::exists;

// lstat does not follow links, so a symlink reports its own type and a dangling one can still be
// examined. A missing path fails the expectation and gives mode 0, because st starts zeroed.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// The error_code overload keeps a missing path, or one that is no link, from throwing: the result
// is then an empty string, and the caller's comparison fails like any other expectation.
std::string link_target(const std::string& path) {
    std::error_code ec;
    return fs::read_symlink(path, ec).string();
}

// Counts the regular files below the object folder, so equal counts before and after a call show
// that the call added no object file. Each entry adds 0 or 1, as folders are not regular files.
size_t object_files(const TempRepo& repo) {
    size_t count = 0;
    for (auto& entry : fs::recursive_directory_iterator(repo.git_dir() + "/objects"))
        count += entry.is_regular_file();
    return count;
}

// A failure is recorded with EXPECT, so the test goes on with an empty Undo instead of ending
// here. Tests that index into the returned backups must therefore assert the size first.
Undo discard_or_die(const Repo& repo, const Strings& paths) {
    auto undo = discard::discard_paths(repo, paths);
    EXPECT_TRUE(undo) << (undo ? "" : undo.error().full());
    return undo ? *undo : Undo{};
}

// The "<failed>" entry makes a failed undo differ from the empty list that most callers expect, so
// their comparison fails as well and cannot mistake an error for "nothing skipped".
Strings undo_or_die(const Repo& repo, const Undo& undo) {
    auto skipped = discard::undo_discard(repo, undo);
    EXPECT_TRUE(skipped) << (skipped ? "" : skipped.error().full());
    return skipped ? *skipped : Strings{"<failed>"};
}

// `line` counts from 1 in the file as it is in the work tree, and `text` comes without its line
// ending: in "a\r\nb\r\n" the second line is added(2, "b").
stage::PickedLine added(uint32_t line, std::string text) { return {std::move(text), line, LineKind::Added}; }

// A merge in which both sides changed every file of `paths`.
void content_conflict(const TempRepo& repo, const Strings& paths = {"f"}) {
    // Gives all the paths the same content in one commit, so that a single merge puts every one of
    // them in conflict.
    auto commit_all = [&](const std::string& content, const std::string& message) {
        for (const std::string& path : paths) repo.write(path, content);
        repo.commit(message);
    };
    // The order makes the histories diverge: the branch is created at "base", and each side then
    // commits its own change on top. Creating the branch after the "ours" commit would let the
    // merge succeed without a conflict.
    commit_all("base\n", "base");
    repo.branch("theirs");
    commit_all("ours\n", "ours");
    repo.checkout("theirs");
    commit_all("theirs\n", "theirs");
    repo.checkout("main");
    // The merge has to fail, since the conflict is what the callers need. ASSERT only returns from
    // this helper, and it compiles here because the helper returns void.
    ASSERT_FALSE(repo.merge("theirs"));
}

// The index holds TWO and the work tree also has an extra "four", so HEAD, index and work tree all
// differ. The discard has to go back to the index: only "four" disappears, and the staged change
// stays as it was.
TEST(DiscardPaths, RoundTripOfTrackedUntrackedExecutableAndDanglingLink) {
    TempRepo repo;
    repo.commit_file("t.txt", "one\ntwo\nthree\n", "base");
    repo.write("t.txt", "one\nTWO\nthree\n");
    repo.git({"add", "t.txt"});
    repo.write("t.txt", "one\nTWO\nthree\nfour\n");
    repo.write_executable("new/deep/run.sh", "#!/bin/sh\necho hi\n");
    repo.symlink("dangling", "nowhere/at/all");
    Repo r = repo.repo();
    std::string staged_before = repo.git({"diff", "--cached"});

    Undo undo = discard_or_die(r, {"t.txt", "new/deep/run.sh", "dangling", "t.txt", "absent"});

    EXPECT_EQ(repo.git({"diff"}), "");
    EXPECT_EQ(repo.git({"diff", "--cached"}), staged_before);
    EXPECT_EQ(repo.read("t.txt"), "one\nTWO\nthree\n");
    // Deleting run.sh leaves new/deep and then new empty, and both folders go with it. The top
    // folder of the work tree has to stay, which is checked two lines further down.
    EXPECT_FALSE(exists(repo / "new"));
    EXPECT_FALSE(exists(repo / "dangling"));
    EXPECT_TRUE(exists(repo.path()));
    ASSERT_EQ(undo.backups.size(), 3u);  // the duplicate and the absent untracked path get none
    EXPECT_EQ(undo.backups[0].path, "t.txt");
    EXPECT_EQ(undo.backups[1].saved->kind, Kind::Executable);
    EXPECT_EQ(undo.backups[2].saved->kind, Kind::Symlink);
    // An empty `after` means that the discard left nothing at the path. Undo then expects to find
    // nothing there before it puts the saved script back.
    EXPECT_FALSE(undo.backups[1].after);
    EXPECT_TRUE(undo.unresolve.empty());

    EXPECT_EQ(undo_or_die(r, undo), Strings{});
    EXPECT_EQ(repo.read("t.txt"), "one\nTWO\nthree\nfour\n");
    EXPECT_EQ(repo.git({"diff", "--cached"}), staged_before);
    EXPECT_EQ(repo.read("new/deep/run.sh"), "#!/bin/sh\necho hi\n");
    EXPECT_NE(mode_of(repo / "new/deep/run.sh") & S_IXUSR, 0u);
    EXPECT_TRUE(S_ISLNK(mode_of(repo / "dangling")));
    EXPECT_EQ(link_target(repo / "dangling"), "nowhere/at/all");
}

// The mirror image of discarding an untracked file: nothing was there to save, so `saved` is
// empty, while `after` describes the restored file. Undo gets back to "nothing there" by deleting
// the file, and it also removes the folder that the restore had to create.
TEST(DiscardPaths, DeletedTrackedFileComesBackAndUndoDeletesItAgain) {
    TempRepo repo;
    repo.commit_file("dir/gone.txt", "kept\n", "base");
    repo.remove("dir");
    Repo r = repo.repo();

    Undo undo = discard_or_die(r, {"dir/gone.txt"});
    ASSERT_EQ(undo.backups.size(), 1u);
    EXPECT_FALSE(undo.backups[0].saved);
    ASSERT_TRUE(undo.backups[0].after);
    EXPECT_EQ(repo.read("dir/gone.txt"), "kept\n");

    EXPECT_EQ(undo_or_die(r, undo), Strings{});
    EXPECT_FALSE(exists(repo / "dir"));
}

// Each spelling names the index entry sub/t. Compared as plain text none of them equals it, so
// without normalising the path the file would pass for untracked and be deleted instead of
// restored.
TEST(DiscardPaths, TrackedFileSpelledOtherwiseIsRestoredNotDeleted) {
    for (const char* spelling : {"./sub/t", "sub//t", "sub/./t", "sub/t/"}) {
        TempRepo repo;
        repo.commit_file("sub/t", "committed\n", "base");
        repo.write("sub/t", "my work\n");
        Repo r = repo.repo();

        Undo undo = discard_or_die(r, {spelling});
        ASSERT_TRUE(exists(repo / "sub/t")) << spelling;
        EXPECT_EQ(repo.read("sub/t"), "committed\n") << spelling;
        EXPECT_EQ(repo.git({"status", "--porcelain"}), "") << spelling;
        EXPECT_EQ(undo_or_die(r, undo), Strings{}) << spelling;
        EXPECT_EQ(repo.read("sub/t"), "my work\n") << spelling;
    }
}

TEST(DiscardPaths, TrackedFileWithANameThatIsNotUtf8IsRestoredNotDeleted) {
    TempRepo repo;
    // The byte 0xE9 followed by a dot is not valid UTF-8. By default git prints such a name quoted
    // with octal escapes, and a name taken from that output unchanged would not match the one
    // passed in.
    const std::string name = "caf\xe9.txt";
    repo.commit_file(name, "committed\n", "base");
    repo.write(name, "my work\n");
    Repo r = repo.repo();

    Undo undo = discard_or_die(r, {name});
    ASSERT_TRUE(exists(repo / name));
    EXPECT_EQ(repo.read(name), "committed\n");
    EXPECT_EQ(undo_or_die(r, undo), Strings{});
    EXPECT_EQ(repo.read(name), "my work\n");
}

TEST(DiscardPaths, RefusedPathsTouchNothing) {
    struct Case {
        const char* path;
        const char* message;  // the start of the error
    };
    const Case cases[] = {
        {"folder", "folder is a folder, and Tavrine only discards files"},
        {"../x", "refusing the path"},
        {"/etc/x", "refusing the path"},
    };
    for (const Case& c : cases) {
        TempRepo repo;
        repo.commit_file("t", "base\n", "base");
        repo.write("t", "changed\n");
        repo.write("u", "untracked\n");
        repo.write("folder/inside", "x\n");
        // The refused path comes last, after one tracked and one untracked file that could be
        // discarded. Both must keep their content, so all the paths have to be checked before the
        // first change is made.
        auto undo = discard::discard_paths(repo.repo(), Strings{"t", "u", c.path});
        ASSERT_FALSE(undo) << c.path;
        EXPECT_TRUE(undo.error().message().starts_with(c.message)) << undo.error().full();
        EXPECT_EQ(repo.read("t"), "changed\n");
        EXPECT_EQ(repo.read("u"), "untracked\n");
        EXPECT_EQ(repo.read("folder/inside"), "x\n");
    }
}

TEST(DiscardPaths, NamesWithLineFeedsAndLeadingQuotesSurviveTheRoundTrip) {
    TempRepo repo;
    repo.commit_file("base", "b\n", "base");
    // Each name breaks a different line-based way of passing paths: a line feed splits one name in
    // two, a leading double quote can be read by git as the start of a quoted name, and a final
    // carriage return can pass for part of a line ending.
    const Strings names{"line\nfeed", "\"quoted", "back\\slash\r"};
    for (const std::string& name : names) repo.write(name, "content of " + name + "\n");
    // Only the first name becomes tracked. The round trip thus sends odd names both through the
    // restore of tracked files and through the deletion of untracked ones.
    repo.git({"add", "--", names[0]});
    repo.git({"commit", "-q", "-m", "tracked odd name"});
    repo.write(names[0], "changed\n");
    Repo r = repo.repo();

    Undo undo = discard_or_die(r, names);
    ASSERT_EQ(undo.backups.size(), 3u);
    EXPECT_EQ(repo.read(names[0]), "content of " + names[0] + "\n");
    EXPECT_FALSE(exists(repo / names[1]));
    EXPECT_FALSE(exists(repo / names[2]));

    EXPECT_EQ(undo_or_die(r, undo), Strings{});
    EXPECT_EQ(repo.read(names[0]), "changed\n");
    EXPECT_EQ(repo.read(names[1]), "content of " + names[1] + "\n");
    EXPECT_EQ(repo.read(names[2]), "content of " + names[2] + "\n");
}

TEST(DiscardPaths, RestoreFailingPartWayCarriesTheRecordOfWhatChanged) {
    TempRepo repo;
    // Paths long enough that the restore needs two argument batches; the conflicted file, last, fails
    // the second one after the first has already rewritten its files.
    std::string folder;
    // Four components of 200 characters, each with its slash, give a prefix of 804 bytes. With the
    // names f0 to f329 the 330 paths come to about 266 KB of arguments, while every component
    // stays below the usual limit of 255 bytes for a file name.
    for (char c : {'a', 'b', 'c', 'd'}) folder += std::string(200, c) + "/";
    Strings paths;
    for (int i = 0; i < 330; ++i) {
        paths.push_back(folder + "f" + std::to_string(i));
        repo.write(paths.back(), "committed\n");
    }
    repo.commit("long paths");
    // The long paths are committed before the merge and get their work only after it, so the merge
    // leaves them alone and "f" is the one conflicted path.
    content_conflict(repo);
    for (const std::string& path : paths) repo.write(path, "my work\n");
    paths.push_back("f");
    Repo r = repo.repo();

    auto result = discard::discard_paths(r, paths);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("unmerged"), std::string::npos) << result.error().full();
    const Undo* undo = result.error().find<Undo>();
    ASSERT_TRUE(undo);
    ASSERT_FALSE(undo->backups.empty());
    // Fewer than 330 backups means that the record stops at what git had really rewritten when it
    // failed. Files of the failed batch must not be listed, because they still hold the user's
    // work and have nothing to undo.
    EXPECT_LT(undo->backups.size(), 330u);
    for (const Backup& backup : undo->backups) EXPECT_EQ(repo.read(backup.path), "committed\n");

    EXPECT_EQ(undo_or_die(r, *undo), Strings{});
    // Looks at all 330 long paths, those that undo put back and those that the failed restore had
    // not reached. Index 330 is the conflicted "f" and is left out.
    for (size_t i = 0; i < 330; ++i) EXPECT_EQ(repo.read(paths[i]), "my work\n") << i;
}

// Save::No has to compute the same ids as Save::Yes, because content that was merely hashed can
// only be compared with a stored copy if both are hashed alike, execute bit and link target
// included.
TEST(DiscardPaths, IdsHashedWithAndWithoutStoringAgree) {
    TempRepo repo;
    repo.write("f", "text\n");
    repo.write_executable("x", "#!/bin/sh\n");
    repo.symlink("l", "f");
    ::chmod((repo / "f").c_str(), 0640 | S_IXGRP);  // only the group may run it
    Repo r = repo.repo();
    Strings paths{"f", "x", "l", "missing"};
    auto stored = discard::write_blobs(r, paths, Save::Yes);
    auto hashed = discard::write_blobs(r, paths, Save::No);
    ASSERT_TRUE(stored && hashed);
    EXPECT_EQ(*stored, *hashed);
    EXPECT_EQ((*stored)[0]->kind, Kind::Executable);
    EXPECT_EQ((*stored)[2]->kind, Kind::Symlink);
    // A symlink is hashed as git stores it: the blob is the text of its target, here the single
    // character "f" with no newline, and not the content of the file it points to.
    EXPECT_EQ((*stored)[2]->id, testing::without_newlines(repo.git_raw({"hash-object", "--stdin"}, "f").out));
    // A missing path gives an empty entry at its own index, so the results stay in step with the
    // list of paths.
    EXPECT_FALSE((*stored)[3]);
    EXPECT_EQ(repo.git({"cat-file", "-p", (*stored)[0]->id}), "text\n");
}

TEST(DiscardPaths, LargeBinaryRoundTripsByteForByte) {
    TempRepo repo;
    // That is 5,242,897 bytes, a size that is no multiple of a power-of-two buffer. The fixed seed
    // makes the content the same on every run, and keeping the low byte of each random number
    // allows any byte value, NUL and line endings included.
    std::string big(5 * 1024 * 1024 + 17, '\0');
    std::mt19937 random(7);
    for (char& c : big) c = static_cast<char>(random());
    repo.write("big.bin", big);
    Repo r = repo.repo();

    Undo undo = discard_or_die(r, {"big.bin"});
    EXPECT_FALSE(exists(repo / "big.bin"));
    EXPECT_EQ(undo_or_die(r, undo), Strings{});
    EXPECT_EQ(repo.read("big.bin"), big);
}

// While a discard of many files runs, something else (an agent at work) appends to a file the discard has
// already saved: the edit stays in the work tree and the file is reported as skipped, never lost.
TEST(DiscardPaths, FileWrittenAfterItWasSavedIsSkippedAndKeepsTheEdit) {
    struct Case {
        const char* name;
        Step step;              // when the edit lands
        const char* at;         // the path at whose step it lands, empty for any
        std::vector<int> edit;  // the files appended to
        bool away = false;      // the file was moved aside then: the append makes a new one
    };
    // Even indices are tracked files and odd ones untracked. So f/1001 is edited just before its
    // deletion, f/2000 around its restore, and the first case mixes both kinds at both ends of the
    // list: 0, 1 and 3999.
    const Case cases[] = {
        {"while the others are saved", Step::Saved, "", {0, 1, 3999}},
        {"after the re-check, just before deleting it", Step::Removing, "f/1001", {1001}},
        {"after the re-check, before the restore", Step::Restoring, "", {2000}},
        {"after the last look, just before it is moved aside", Step::MovingAside, "f/2000", {2000}},
        {"while it is moved aside, before its restored copy goes in", Step::Placing, "f/2000", {2000}, true},
    };
    for (const Case& c : cases) {
        TempRepo repo;
        Strings paths;
        for (int i = 0; i < 4000; ++i) paths.push_back("f/" + std::to_string(i));
        for (int i = 0; i < 4000; i += 2) repo.write(paths[i], "committed\n");
        repo.commit("base");
        for (int i = 0; i < 4000; ++i) repo.write(paths[i], "work " + std::to_string(i) + "\n");
        Repo r = repo.repo();
        bool written = false;
        set_step_hook([&](Step step, std::string_view path) {
            // A step can be reached once for each of many files, so `written` lets the edit land a
            // single time. A case that names a path also waits until that very path is at the
            // step.
            if (written || step != c.step || (*c.at && path != c.at)) return;
            written = true;
            for (int i : c.edit) {
                // Append mode keeps what is in the file and creates the file if it is missing. The
                // last case needs the second part: its file has been moved aside at that moment.
                std::FILE* out = std::fopen((repo / paths[i]).c_str(), "a");
                std::fputs("appended meanwhile\n", out);
                std::fclose(out);
            }
        });
        auto undo = discard::discard_paths(r, paths);
        set_step_hook(nullptr);
        ASSERT_TRUE(undo) << undo.error().full();
        ASSERT_TRUE(written) << c.name;

        Strings skipped;
        for (int i : c.edit) skipped.push_back(paths[i]);
        // The skipped files are expected in the order in which they were passed. Sorting by text
        // would differ, as it puts f/1000 ahead of f/2, so the comparison goes by position in
        // `paths`.
        std::sort(skipped.begin(), skipped.end(), [&](const auto& a, const auto& b) {
            return std::find(paths.begin(), paths.end(), a) < std::find(paths.begin(), paths.end(), b);
        });
        EXPECT_EQ(undo->skipped, skipped) << c.name;
        EXPECT_EQ(undo->backups.size(), 4000 - skipped.size()) << c.name;
        for (const Backup& backup : undo->backups)
            EXPECT_EQ(std::find(skipped.begin(), skipped.end(), backup.path), skipped.end()) << backup.path;
        for (int i : c.edit) {
            // An append to a file still in place gives "work 2000\nappended meanwhile\n". When the
            // file was moved aside, the append starts a new one that holds just the added line.
            std::string before = c.away ? "" : "work " + std::to_string(i) + "\n";
            EXPECT_EQ(repo.read(paths[i]), before + "appended meanwhile\n") << c.name;
        }
        // Index 2 is tracked and index 5 untracked, and no case edits either of them. They stand
        // for the files that must be discarded as usual although others were skipped.
        EXPECT_EQ(repo.read(paths[2]), "committed\n") << c.name;
        EXPECT_FALSE(exists(repo / paths[5])) << c.name;
        // Nothing of the discard's own record outlives it.
        EXPECT_EQ(repo.git({"for-each-ref", "refs/tavrine"}), "") << c.name;

        // Undo brings the rest back and leaves the skipped files exactly as they are.
        for (int i : c.edit) repo.write(paths[i], "yet another edit\n");
        // Nothing is reported as skipped here, even though these files were edited once more: they
        // have no backup, so undo has no reason to look at them.
        EXPECT_EQ(undo_or_die(r, *undo), Strings{}) << c.name;
        for (int i : c.edit) EXPECT_EQ(repo.read(paths[i]), "yet another edit\n") << c.name;
        EXPECT_EQ(repo.read(paths[2]), "work 2\n") << c.name;
        EXPECT_EQ(repo.read(paths[5]), "work 5\n") << c.name;
    }
}

// An agent appends to a tracked file the moment the discard's git starts writing the restored files
// (seen as a child of this process): its edit is in the work tree afterwards and the file is reported as
// skipped, however the two are scheduled.
TEST(DiscardPaths, EditLandingWhileGitRestoresIsKept) {
    TempRepo repo;
    Strings paths;
    for (int i = 0; i < 4000; ++i) paths.push_back("f/" + std::to_string(i));
    for (int i = 0; i < 4000; i += 2) repo.write(paths[i], "committed\n");
    repo.commit("base");
    for (int i = 0; i < 4000; ++i) repo.write(paths[i], "work " + std::to_string(i) + "\n");
    // git writes files in index order: the last tracked path there is the last one it writes.
    Strings tracked;
    for (int i = 0; i < 4000; i += 2) tracked.push_back(paths[i]);
    // Index order is byte order, in which f/998 comes after f/3998. The largest even name is
    // therefore f/998, and its expected content further down begins with "work 998".
    std::string last = *std::max_element(tracked.begin(), tracked.end());
    Repo r = repo.repo();

    // The flags are atomic because the test thread and the agent thread both use them: the hook
    // sets `armed`, the agent sets `appended`, and `stop` ends the agent's loop if no child
    // process ever shows up.
    std::atomic<bool> armed = false, stop = false, appended = false;
    std::thread agent([&] {
        // On Linux the `children` file of a thread lists the processes it has started. All threads
        // are searched, because the entry sits with the thread that started git.
        auto any_child = [] {
            std::error_code ec;
            for (auto& task : fs::directory_iterator("/proc/self/task", ec)) {
                if (!testing::read_file(task.path().string() + "/children").empty()) return true;
            }
            return false;
        };
        while (!stop && !appended) {
            // Git also runs in earlier steps of a discard, so a child counts only after the hook
            // has seen Step::Restoring. The loop spins without sleeping, which keeps the gap
            // between the start of git and the append short.
            if (!armed || !any_child()) continue;
            std::FILE* out = std::fopen((repo / last).c_str(), "a");
            std::fputs("appended meanwhile\n", out);
            std::fclose(out);
            appended = true;
        }
    });
    set_step_hook([&](Step step, std::string_view) {
        if (step == Step::Restoring) armed = true;
    });
    auto undo = discard::discard_paths(r, paths);
    set_step_hook(nullptr);
    // The agent has to be stopped and joined before the first ASSERT. A failing ASSERT returns
    // from the test, and destroying a std::thread that is still joinable ends the whole process.
    stop = true;
    agent.join();
    ASSERT_TRUE(undo) << undo.error().full();
    ASSERT_TRUE(appended);

    size_t at = std::find(paths.begin(), paths.end(), last) - paths.begin();
    EXPECT_EQ(repo.read(last), "work " + std::to_string(at) + "\nappended meanwhile\n");
    EXPECT_EQ(undo->skipped, Strings{last});
    EXPECT_EQ(undo->backups.size(), 3999u);
    EXPECT_EQ(repo.read(paths[2]), "committed\n");
    EXPECT_FALSE(exists(repo / paths[5]));
}

// A finished discard keeps no ref to its saved copies, so pruning at once deletes the blob. Undo
// must then fail and name the file and the cause; reporting "f" as skipped would hide that the
// content is lost.
TEST(UndoDiscard, SavedCopyRemovedByGarbageCollection) {
    TempRepo repo;
    repo.commit_file("base", "b\n", "base");
    repo.write("f", "only here\n");
    Repo r = repo.repo();
    Undo undo = discard_or_die(r, {"f"});
    repo.git({"gc", "-q", "--prune=now"});

    auto skipped = discard::undo_discard(r, undo);
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.error().message(), "couldn't put back f");
    ASSERT_TRUE(skipped.error().cause());
    EXPECT_EQ(skipped.error().cause()->message(), "its saved copy is gone");
}

TEST(UndoDiscard, PathChangedSinceIsSkippedAndTheRestPutBack) {
    struct Case {
        const char* name;
        const char* written;  // what is written after the discard
    };
    const Case cases[] = {
        {"edited since", "a"},
        {"a folder now", "a/inside"},
    };
    for (const Case& c : cases) {
        TempRepo repo;
        repo.commit_file("a", "a\n", "base");
        repo.write("a", "a changed\n");
        repo.write("b", "b untracked\n");
        Repo r = repo.repo();
        Undo undo = discard_or_die(r, {"a", "b"});
        // The restored file "a" has to go first, or the second case could not create a/inside
        // below it. In both cases the path no longer holds what the discard left there, while "b"
        // is still absent and can come back.
        repo.remove("a");
        repo.write(c.written, "written since\n");

        EXPECT_EQ(undo_or_die(r, undo), Strings{"a"}) << c.name;
        EXPECT_EQ(repo.read(c.written), "written since\n") << c.name;
        EXPECT_EQ(repo.read("b"), "b untracked\n") << c.name;
    }
}

// An agent writes to a file while undo has its saved copy half-way back, the copy written out but not yet
// in place: the agent's file stays and is reported, the others come back.
TEST(UndoDiscard, WriteLandingWhileTheSavedCopyIsWrittenOutIsKept) {
    // The three targets cover a file at the top, one whose folder the discard pruned and undo must
    // create again, and a symlink, which is created in another way than a regular file.
    for (const char* target : {"a", "sub/b", "link"}) {
        TempRepo repo;
        repo.commit_file("t", "t\n", "base");
        repo.write("a", "a untracked\n");
        repo.write("sub/b", "b untracked\n");
        ASSERT_EQ(::symlink("a", (repo / "link").c_str()), 0);
        Repo r = repo.repo();
        Undo undo = discard_or_die(r, {"a", "sub/b", "link"});
        bool written = false;
        set_step_hook([&](Step step, std::string_view path) {
            // At this step the saved copy exists only as a temporary, so the agent's file appears
            // at a path that undo may already have found free. Moving the copy into place must
            // fail if something is there, instead of replacing it.
            if (step != Step::TemporaryWritten || path != target || written) return;
            written = true;
            repo.write(target, "agent's own\n");
        });
        Strings skipped = undo_or_die(r, undo);
        set_step_hook(nullptr);
        ASSERT_TRUE(written) << target;
        EXPECT_EQ(skipped, Strings{target});
        EXPECT_EQ(repo.read(target), "agent's own\n") << target;
        // A string_view compares characters, whereas comparing the const char* itself with a
        // literal would compare addresses.
        std::string_view edited = target;
        if (edited != "a") {
            EXPECT_EQ(repo.read("a"), "a untracked\n") << target;
        }
        if (edited != "sub/b") {
            EXPECT_EQ(repo.read("sub/b"), "b untracked\n") << target;
        }
        if (edited != "link") {
            EXPECT_EQ(link_target(repo / "link"), "a") << target;
        }
        for (auto& entry : fs::recursive_directory_iterator(repo.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".tavrine-put-back")) << entry.path();
    }
}

TEST(PutBack, ReplacesFileByRenameWithExecuteBitsByKind) {
    testing::TempDir dir;
    testing::write_file(dir / "f", "old\n");
    ::chmod((dir / "f").c_str(), 0640);
    ino_t before = [&] {
        struct stat st {};
        ::lstat((dir / "f").c_str(), &st);
        return st.st_ino;
    }();
    ASSERT_TRUE(put_back(dir.path(), "f", std::pair{std::string("new\n"), Kind::Executable}));
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "f").c_str(), &st), 0);
    EXPECT_NE(st.st_ino, before);  // a new file, never the old one cut short
    // Execute bits follow the read bits: 0640 lets owner and group read, so both may run the file
    // and the mode becomes 0750, while others still get nothing. Kind::File takes these bits off
    // again, which gives 0640 below.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(testing::read_file(dir / "f"), "new\n");

    ASSERT_TRUE(put_back(dir.path(), "f", std::pair{std::string("plain\n"), Kind::File}));
    EXPECT_EQ(mode_of(dir / "f") & 07777, 0640u);

    // Writing d/x turns "d" into a folder with something in it. The refusal must leave no
    // temporary behind either, which the loop at the end checks for all three calls together.
    testing::write_file(dir / "d/x", "");
    auto refused = put_back(dir.path(), "d", std::pair{std::string("x"), Kind::File});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "there's a folder there now");
    for (auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tavrine")) << entry.path();
    }
}

// An agent keeps exchanging a folder of the work tree with a link to a folder outside it while files are
// put back into that folder or deleted from it: nothing outside the work tree is ever written or deleted.
class LinkSwap : public ::testing::Test {
protected:
    // The swapper needs both names to exist: "d" is the real folder and "d-link" points outside.
    // After an exchange the path d/u.txt leads out of the work tree, although its text has not
    // changed.
    void SetUp() override {
        repo.write("d/keep", "keeps the folder from being pruned\n");
        ASSERT_EQ(::symlink(outside.path().c_str(), (repo / "d-link").c_str()), 0);
    }
    TempRepo repo;
    testing::TempDir outside;
};

TEST_F(LinkSwap, PutBackNeverWritesOutside) {
    const Kind kinds[] = {Kind::File, Kind::Executable, Kind::Symlink};
    std::string temporaries = temporaries_of(repo.repo());
    testing::LinkSwapper swapper(repo / "d", repo / "d-link");
    for (int attempt = 0; attempt < 300; ++attempt) {
        // The kind repeats every 3 tries and the folder argument every 2, so 6 tries cover all the
        // combinations and 300 tries run each of them 50 times. A put-back may fail while the
        // folder is being exchanged; only the place of the write matters here.
        std::pair content{std::string("saved\n"), kinds[attempt % 3]};
        (void)put_back(repo.path(), "d/u.txt", content, attempt % 2 ? temporaries : std::string());
        ASSERT_FALSE(exists(outside / "u.txt")) << "written outside at try " << attempt;
    }
    swapper.pause();
    // Without a single exchange the test would pass without having tested anything, so at least
    // one is required. The loop after it reports whatever lies in the outside folder, a left-over
    // temporary included.
    EXPECT_GT(swapper.swaps(), 0u);
    for (auto& entry : fs::directory_iterator(outside.path())) ADD_FAILURE() << entry.path();
}

TEST_F(LinkSwap, DiscardNeverDeletesOutside) {
    repo.commit("base");
    Repo r = repo.repo();
    testing::LinkSwapper swapper(repo / "d", repo / "d-link");
    for (int attempt = 0; attempt < 200; ++attempt) {
        // The swapper rests while both copies are written, so that one lands in the work tree and
        // the other outside. The outside copy has the same name and content, so a deletion that
        // follows the link would find just what it expects.
        swapper.pause();
        repo.write("d/u.txt", "agent's\n");
        testing::write_file(outside / "u.txt", "agent's\n");
        swapper.resume();
        (void)discard_paths(r, Strings{"d/u.txt"});
        ASSERT_TRUE(exists(outside / "u.txt")) << "deleted outside at try " << attempt;
    }
    swapper.pause();
    EXPECT_GT(swapper.swaps(), 0u);
    // Undisturbed, the file is discarded and comes back.
    repo.write("d/u.txt", "agent's\n");
    auto undo = discard_or_die(r, {"d/u.txt"});
    EXPECT_FALSE(exists(repo / "d/u.txt"));
    EXPECT_EQ(undo_or_die(r, undo), Strings{});
    EXPECT_EQ(repo.read("d/u.txt"), "agent's\n");
}

TEST(DiscardLines, UntrackedCrlfFileLosesPickedLinesOnce) {
    TempRepo repo;
    repo.write("u.txt", "a\r\nb\r\nc\r\nd");
    ::chmod((repo / "u.txt").c_str(), 0700);
    Repo r = repo.repo();
    std::vector<stage::PickedLine> lines{
        added(2, "b"), added(2, "b"), added(4, "d"), {"a", 1, LineKind::Context}};

    auto undo = discard::discard_lines(r, "u.txt", stage::Untracked::Yes, lines);
    ASSERT_TRUE(undo) << undo.error().full();
    EXPECT_EQ(repo.read("u.txt"), "a\r\nc\r\n");
    EXPECT_EQ(mode_of(repo / "u.txt") & 07777, 0700u);
    ASSERT_EQ(undo->backups.size(), 1u);

    EXPECT_EQ(undo_or_die(r, *undo), Strings{});
    EXPECT_EQ(repo.read("u.txt"), "a\r\nb\r\nc\r\nd");
}

// A file that loses all its lines is deleted instead of being left empty, and the folders that
// this empties go too. `after` is therefore empty, and undo has to create sub/dir again.
TEST(DiscardLines, PickingEveryLineDeletesTheFileAndItsEmptyFolders) {
    TempRepo repo;
    repo.commit_file("keep", "k\n", "base");
    repo.write("sub/dir/u.txt", "x\ny\n");
    Repo r = repo.repo();
    auto undo =
        discard::discard_lines(r, "sub/dir/u.txt", stage::Untracked::Yes, {{added(1, "x"), added(2, "y")}});
    ASSERT_TRUE(undo) << undo.error().full();
    EXPECT_FALSE(exists(repo / "sub"));
    EXPECT_FALSE(undo->backups[0].after);
    EXPECT_EQ(undo_or_die(r, *undo), Strings{});
    EXPECT_EQ(repo.read("sub/dir/u.txt"), "x\ny\n");
}

TEST(DiscardLines, TrackedPartialDiscardLeavesTheIndexAlone) {
    TempRepo repo;
    repo.commit_file("t", "1\n2\n3\n", "base");
    repo.write("t", "0\n1\n2\nstaged\n3\n");
    repo.git({"add", "t"});
    repo.write("t", "0\n1\n2\nstaged\n3\nfirst\nsecond\n");
    std::string index_before = repo.git({"ls-files", "-s"});
    Repo r = repo.repo();

    auto undo = discard::discard_lines(r, "t", stage::Untracked::No, {{added(6, "first")}});
    ASSERT_TRUE(undo) << undo.error().full();
    EXPECT_EQ(repo.read("t"), "0\n1\n2\nstaged\n3\nsecond\n");
    EXPECT_EQ(repo.git({"ls-files", "-s"}), index_before);
    EXPECT_EQ(undo_or_die(r, *undo), Strings{});
    EXPECT_EQ(repo.read("t"), "0\n1\n2\nstaged\n3\nfirst\nsecond\n");
}

TEST(DiscardLines, TrackedFailureAfterTheFileChangedCarriesItsUndoRecord) {
    TempRepo repo;
    repo.commit_file("t", "1\n2\n", "base");
    repo.write("t", "1\n2\nmine\n");
    // Reading passes through, writing fails: git has already cut the file short when the filter fails.
    repo.write(".git/info/attributes", "t filter=broken\n");
    // Git runs `clean` when it reads a file from the work tree and `smudge` when it writes one
    // there. `required` turns a failing filter into an error; otherwise git would go on with the
    // unfiltered content.
    repo.git({"config", "filter.broken.clean", "cat"});
    repo.git({"config", "filter.broken.smudge", "false"});
    repo.git({"config", "filter.broken.required", "true"});
    Repo r = repo.repo();

    auto result = discard::discard_lines(r, "t", stage::Untracked::No, {{added(3, "mine")}});
    ASSERT_FALSE(result);
    ASSERT_NE(repo.read("t"), "1\n2\nmine\n");
    const Undo* undo = result.error().find<Undo>();
    ASSERT_TRUE(undo) << result.error().full();
    // The filter is still broken at this point, so undo can only succeed by writing the saved
    // bytes itself, without having git check the file out.
    EXPECT_EQ(undo_or_die(r, *undo), Strings{});
    EXPECT_EQ(repo.read("t"), "1\n2\nmine\n");
}

// An agent appends to the file while its picked lines are being discarded: the file keeps the agent's
// line and every line the user picked, and is reported as skipped, with no backup to undo.
TEST(DiscardLines, FileWrittenAfterItWasSavedIsLeftAloneAndReported) {
    struct Case {
        const char* name;
        stage::Untracked untracked;
        Step step;  // when the edit lands
        std::vector<stage::PickedLine> lines;
    };
    const Case cases[] = {
        {"untracked, before the re-check", stage::Untracked::Yes, Step::Saved, {added(2, "2")}},
        {"untracked, its new content written",
         stage::Untracked::Yes,
         Step::TemporaryWritten,
         {added(2, "2")}},
        {"untracked, every line picked",
         stage::Untracked::Yes,
         Step::Removing,
         {added(1, "1"), added(2, "2"), added(3, "3")}},
        {"tracked, before the re-check", stage::Untracked::No, Step::Saved, {added(3, "3")}},
        {"tracked, just before git patches it", stage::Untracked::No, Step::Patching, {added(3, "3")}},
    };
    for (const Case& c : cases) {
        TempRepo repo;
        if (c.untracked == stage::Untracked::No) repo.commit_file("f", "1\n2\n", "base");
        repo.write("f", "1\n2\n3\n");
        Repo r = repo.repo();
        bool written = false;
        set_step_hook([&](Step step, std::string_view) {
            if (step != c.step || written) return;
            written = true;
            std::FILE* out = std::fopen((repo / "f").c_str(), "a");
            std::fputs("meanwhile\n", out);
            std::fclose(out);
        });
        auto undo = discard::discard_lines(r, "f", c.untracked, c.lines);
        set_step_hook(nullptr);
        ASSERT_TRUE(undo) << c.name << ": " << undo.error().full();
        ASSERT_TRUE(written) << c.name;
        // With nothing changed there is nothing to undo, so the file must show up in `skipped`
        // alone. A backup here would let a later undo write the old content over the agent's line.
        EXPECT_EQ(undo->backups, std::vector<Backup>{}) << c.name;
        EXPECT_EQ(undo->skipped, Strings{"f"}) << c.name;
        EXPECT_EQ(repo.read("f"), "1\n2\n3\nmeanwhile\n") << c.name;
        for (auto& entry : fs::recursive_directory_iterator(repo.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".tavrine-put-back")) << entry.path();
    }
}

TEST(DiscardLines, StaleOrEmptyPickingsLeaveTheFileUntouched) {
    struct Case {
        const char* name;
        stage::Untracked untracked;
        std::vector<stage::PickedLine> lines;
        const char* message;
    };
    const Case cases[] = {
        {"line past the end",
         stage::Untracked::Yes,
         {added(9, "x")},
         "The file changed since it was shown; try again"},
        {"text differs",
         stage::Untracked::Yes,
         {added(1, "other")},
         "The file changed since it was shown; try again"},
        {"no added line",
         stage::Untracked::Yes,
         {{"x", 1, LineKind::Removed}},
         "None of the picked lines are changes"},
        {"tracked, no change", stage::Untracked::No, {added(1, "x")}, "t has nothing to discard any more"},
    };
    for (const Case& c : cases) {
        TempRepo repo;
        repo.commit_file("t", "x\n", "base");
        repo.write("u", "x\ny\n");
        std::string path = c.untracked == stage::Untracked::Yes ? "u" : "t";
        std::string before = repo.read(path);
        auto undo = discard::discard_lines(repo.repo(), path, c.untracked, c.lines);
        ASSERT_FALSE(undo) << c.name;
        EXPECT_EQ(undo.error().message(), c.message) << c.name;
        EXPECT_EQ(repo.read(path), before) << c.name;
    }
}

// A merge in which our side changed `f` and their side deleted it.
void modify_delete_conflict(const TempRepo& repo) {
    // Their side has no version of the file after this, so the index keeps stage 1 (base) and
    // stage 2 (ours) but no stage 3. That is why the tests expect "12" here and "123" when both
    // sides changed the file.
    repo.commit_file("f", "base\n", "base");
    repo.branch("theirs");
    repo.commit_file("f", "ours\n", "ours");
    repo.checkout("theirs");
    repo.git({"rm", "-q", "f"});
    repo.git({"commit", "-q", "-m", "delete"});
    repo.checkout("main");
    ASSERT_FALSE(repo.merge("theirs"));
}

// Each line reads mode, id and stage, then a tab and the path, so the character before the first
// tab is the stage number. Joining them gives "123" for a full conflict and an empty string once
// the path is resolved.
std::string stages_of(const TempRepo& repo, const std::string& path) {
    std::string out;
    std::string listing = repo.git({"ls-files", "--unmerged", "--", path});
    for (std::string_view line : text::split(listing, '\n')) {
        size_t tab = line.find('\t');
        if (tab != std::string_view::npos && tab > 0) out += line[tab - 1];
    }
    return out;
}

TEST(Conflict, TakingTheirDeletionAndUndoingIt) {
    TempRepo repo;
    modify_delete_conflict(repo);
    Repo r = repo.repo();
    EXPECT_EQ(discard::conflict_stages(r, "f").value(), "12");
    repo.write("f", "ours\nwith my own notes\n");

    auto undo = discard::take_side(r, "f", Side::Theirs);
    ASSERT_TRUE(undo) << undo.error().full();
    EXPECT_FALSE(exists(repo / "f"));
    EXPECT_EQ(stages_of(repo, "f"), "");
    // `unresolve` lists the paths whose unmerged index entries undo has to bring back. Restoring
    // the file alone would leave the index saying that the conflict is settled.
    EXPECT_EQ(undo->unresolve, Strings{"f"});
    EXPECT_FALSE(undo->backups[0].after);

    EXPECT_EQ(undo_or_die(r, *undo), Strings{});
    EXPECT_EQ(repo.read("f"), "ours\nwith my own notes\n");
    EXPECT_EQ(stages_of(repo, "f"), "12");
}

TEST(Conflict, TakingOursWhenBothSidesHaveTheFile) {
    TempRepo repo;
    content_conflict(repo);
    Repo r = repo.repo();
    std::string with_markers = repo.read("f");

    auto undo = discard::take_side(r, "f", Side::Ours);
    ASSERT_TRUE(undo) << undo.error().full();
    EXPECT_EQ(repo.read("f"), "ours\n");
    // The first six characters are the mode. The path must be staged as an ordinary file, with no
    // unmerged entries left beside it.
    EXPECT_EQ(repo.git({"ls-files", "-s", "f"}).substr(0, 6), "100644");
    EXPECT_EQ(stages_of(repo, "f"), "");

    EXPECT_EQ(undo_or_die(r, *undo), Strings{});
    EXPECT_EQ(repo.read("f"), with_markers);
    EXPECT_EQ(stages_of(repo, "f"), "123");
}

TEST(Conflict, RedoWritesHandRemovedMarkersBackAndUndoKeepsTheHandEdit) {
    TempRepo repo;
    content_conflict(repo);
    Repo r = repo.repo();
    repo.write("f", "hand merged\n");

    auto undo = discard::redo_conflict(r, "f");
    ASSERT_TRUE(undo) << undo.error().full();
    EXPECT_NE(repo.read("f").find("<<<<<<<"), std::string::npos);
    // Writing the markers again does not resolve anything: the index stays unmerged throughout, so
    // undo only has to put the hand-merged text back.
    EXPECT_TRUE(undo->unresolve.empty());
    EXPECT_EQ(undo_or_die(r, *undo), Strings{});
    EXPECT_EQ(repo.read("f"), "hand merged\n");
}

TEST(Conflict, PathNoLongerInConflictWritesNothing) {
    TempRepo repo;
    modify_delete_conflict(repo);
    repo.write("f", "settled\n");
    repo.git({"add", "f"});
    Repo r = repo.repo();
    // The count is taken after `git add`, which stores an object of its own. Any growth from here
    // on would come from the two refused calls.
    size_t objects = object_files(repo);
    for (auto result : {discard::take_side(r, "f", Side::Ours), discard::redo_conflict(r, "f")}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "f isn't in conflict any more");
    }
    EXPECT_EQ(object_files(repo), objects);
    EXPECT_EQ(repo.read("f"), "settled\n");
}

TEST(Conflict, StagesBelongOnlyToTheExactPath) {
    TempRepo repo;
    content_conflict(repo, {"dir/g", "tab\tname", "f"});
    Repo r = repo.repo();
    // In git's listing a tab also separates the stage from the path, so a name that contains one
    // must be split off at the first tab only and then compared whole.
    EXPECT_EQ(discard::conflict_stages(r, "tab\tname").value(), "123");
    EXPECT_EQ(discard::conflict_stages(r, "dir/g").value(), "123");
    auto folder = discard::conflict_stages(r, "dir");  // its pathspec matches dir/g, its records do not
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "dir isn't in conflict any more");
}

TEST(Conflict, UndoLeavesAFileWrittenSinceAndItsResolutionAlone) {
    TempRepo repo;
    modify_delete_conflict(repo);
    Repo r = repo.repo();
    auto undo = discard::take_side(r, "f", Side::Theirs);
    ASSERT_TRUE(undo) << undo.error().full();
    repo.write("f", "written since\n");

    // Taking their deletion left nothing at "f", so the new file does not match and is skipped.
    // The index must stay resolved too, or the user's new file would suddenly count as a conflict.
    EXPECT_EQ(undo_or_die(r, *undo), Strings{"f"});
    EXPECT_EQ(repo.read("f"), "written since\n");
    EXPECT_EQ(stages_of(repo, "f"), "");
}

// A stash restored over a commit that changed the same lines: a conflict with no operation in progress.
void stash_conflict(const TempRepo& repo) {
    repo.commit_file("f3.c", "base\n", "base");
    repo.write("f3.c", "stashed\n");
    repo.git({"stash", "-q"});
    repo.commit_file("f3.c", "upstream\n", "upstream");
    // Applying a stash leaves unmerged entries but no MERGE_HEAD, so undo cannot rely on a merge
    // in progress to find the two sides. Stage 2 is the "upstream" content and stage 3 the
    // "stashed" one.
    ASSERT_FALSE(repo.git_raw({"stash", "apply", "-q"}).success());
}

TEST(Conflict, UndoAfterAStashConflictBringsTheConflictBack) {
    for (Side side : {Side::Ours, Side::Theirs}) {
        SCOPED_TRACE(side == Side::Ours ? "ours" : "theirs");
        TempRepo repo;
        stash_conflict(repo);
        Repo r = repo.repo();
        std::string with_markers = repo.read("f3.c");
        ASSERT_EQ(stages_of(repo, "f3.c"), "123");

        auto undo = discard::take_side(r, "f3.c", side);
        ASSERT_TRUE(undo) << undo.error().full();
        EXPECT_EQ(stages_of(repo, "f3.c"), "");

        EXPECT_EQ(undo_or_die(r, *undo), Strings{});
        EXPECT_EQ(repo.read("f3.c"), with_markers);
        EXPECT_EQ(stages_of(repo, "f3.c"), "123");
    }
}

TEST(Conflict, UndoWithoutGitsRecordOfTheConflictLeavesTheResolutionWhole) {
    TempRepo repo;
    stash_conflict(repo);
    Repo r = repo.repo();
    auto undo = discard::take_side(r, "f3.c", Side::Theirs);
    ASSERT_TRUE(undo) << undo.error().full();
    // The record of the unmerged entries goes with a fresh index.
    repo.git({"rm", "-q", "--cached", "f3.c"});
    repo.git({"add", "f3.c"});
    // This drops the resolve-undo entries, in which the index remembers the stages a path had
    // before it was resolved. Without them the path cannot be made unmerged again, so undo has to
    // skip it and leave file and index as they are.
    repo.git({"update-index", "--clear-resolve-undo"});

    EXPECT_EQ(undo_or_die(r, *undo), Strings{"f3.c"});
    // Neither markers over a resolved entry nor a half-restored conflict.
    EXPECT_EQ(repo.read("f3.c"), "stashed\n");
    EXPECT_EQ(stages_of(repo, "f3.c"), "");
}

TEST(Conflict, FailureAfterTheFileChangedCarriesItsUndoRecord) {
    TempRepo repo;
    content_conflict(repo);
    std::string with_markers = repo.read("f");
    // Checking out passes through, staging fails: `git add` runs after the file was already rewritten.
    repo.write(".git/info/attributes", "f filter=broken\n");
    // The two filter directions are swapped compared with the failing line discard: checking out
    // their version works and rewrites the file, and staging it then fails. The call reports an
    // error although "f" already reads "theirs\n".
    repo.git({"config", "filter.broken.smudge", "cat"});
    repo.git({"config", "filter.broken.clean", "false"});
    repo.git({"config", "filter.broken.required", "true"});
    Repo r = repo.repo();

    auto result = discard::take_side(r, "f", Side::Theirs);
    ASSERT_FALSE(result);
    EXPECT_EQ(repo.read("f"), "theirs\n");
    const Undo* undo = result.error().find<Undo>();
    ASSERT_TRUE(undo) << result.error().full();
    // The backup in the error is the only way back to the text with the markers. After the undo
    // the path must be in full conflict again, with all three stages in the index.
    ASSERT_EQ(undo->backups.size(), 1u);

    EXPECT_EQ(undo_or_die(r, *undo), Strings{});
    EXPECT_EQ(repo.read("f"), with_markers);
    EXPECT_EQ(stages_of(repo, "f"), "123");
}

}  // namespace
}  // namespace tavrine::discard
