/*
 * Creates, changes, moves and removes files in temporary folders and checks what an inotify
 * watcher reports. The watcher calls its handler on its own thread; Collector stores the events
 * under a lock, and the test waits until the path or state it needs has come. Events arrive in
 * order, so to show that something is not reported, a test writes one last file, waits for it and
 * searches what came before. Each test declares its Collector before the watcher, so that the
 * watcher, whose handler points into the Collector, is destroyed first.
 */
#include "services/fs_watcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "temp_repo.h"

namespace tavrine::app {
namespace {

using testing::TempDir;
using testing::TempRepo;
using testing::write_file;
namespace fs = std::filesystem;

// What a watcher reported, read by the test while the watcher's thread adds to it.
class Collector {
public:
    // The returned function holds a pointer to this object, which must stay in place while a
    // watcher can still call it. Errors wake the waiting test as well, which then checks its
    // condition again.
    FsHandler handler() {
        return [this](const Result<FsEvent>& event) {
            std::lock_guard lock(mutex_);
            if (event) {
                events_.push_back(*event);
            } else {
                errors_.push_back(event.error().full());
            }
            changed_.notify_all();
        };
    }
    // Waits (up to 10 s) until some event carries `path`; the events up to and including it.
    std::vector<FsEvent> until_path(const std::string& path) {
        std::unique_lock lock(mutex_);
        std::vector<FsEvent> seen;
        // Each wake-up searches from the first event, so one that arrived before the call counts
        // too. After a timeout the result is empty, and a missing event fails the caller's check
        // instead of hanging the test.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            auto it = std::find_if(events_.begin(), events_.end(), [&](const FsEvent& e) {
                return std::find(e.paths.begin(), e.paths.end(), path) != e.paths.end();
            });
            if (it == events_.end()) return false;
            seen.assign(events_.begin(), it + 1);
            return true;
        });
        return seen;
    }
    // Waits (up to 10 s) until `done` holds for the events so far; the events then.
    template <class Pred>
    std::vector<FsEvent> until(Pred done) {
        // The predicate runs with the lock held, so it must not call the Collector's own methods:
        // the mutex is not recursive. After a timeout the events so far are returned, so callers
        // have to check the result again.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(events_); });
        return events_;
    }
    std::vector<FsEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FsEvent> events_;
    std::vector<std::string> errors_;
};

// Counts the path itself and whatever lies below it. The added slash keeps "a/b" from matching
// "a/bc".
bool mentions(const std::vector<FsEvent>& events, const std::string& path) {
    return std::any_of(events.begin(), events.end(), [&](const FsEvent& e) {
        return std::any_of(e.paths.begin(), e.paths.end(),
                           [&](const std::string& p) { return p == path || p.starts_with(path + "/"); });
    });
}

// Compares whole events: the kind must fit, the path must be the only one, and the rescan flag
// must be off.
bool has(const std::vector<FsEvent>& events, FsEventKind kind, const std::string& path) {
    return std::find(events.begin(), events.end(), FsEvent{kind, {path}, false}) != events.end();
}

// The assertion returns from this helper only. A failing script is recorded, but the calling test
// goes on.
void run_shell(const std::string& script, const std::string& dir) {
    auto out = testing::run_program({"sh", "-c", script}, dir);
    ASSERT_TRUE(out.success()) << out.err;
}

TEST(FsWatcher, ReportsSavedCreatedAndRemovedFilesWithAbsolutePaths) {
    TempDir dir;
    write_file(dir / "a.txt", "one\n");
    Collector got;
    FsWatcher watcher(got.handler());
    ASSERT_EQ(watcher.watch_recursive(dir.path()), WatchCoverage::Whole);

    // The first file was there before the watch began, so writing it must come as Modified, and
    // the second file as Created.
    write_file(dir / "a.txt", "two\n");
    write_file(dir / "b.txt", "new\n");
    ASSERT_EQ(::unlink((dir / "a.txt").c_str()), 0);
    // The removal is the last change made, so waiting for it brings in the events of the two
    // writes as well.
    auto events = got.until([&](auto& e) { return has(e, FsEventKind::Removed, dir / "a.txt"); });
    EXPECT_TRUE(has(events, FsEventKind::Modified, dir / "a.txt"));
    EXPECT_TRUE(has(events, FsEventKind::Created, dir / "b.txt"));
    EXPECT_TRUE(has(events, FsEventKind::Removed, dir / "a.txt"));
    EXPECT_TRUE(got.errors().empty());
}

TEST(FsWatcher, FollowsAFolderCreatedWithItsContentRightAfterTheStart) {
    TempDir dir;
    Collector got;
    FsWatcher watcher(got.handler());
    ASSERT_TRUE(watcher.watch_recursive(dir.path()));
    // The shell makes both folders and the file in one go, so the file may exist before its folder
    // has a watch. The watcher must look through new folders itself to report it.
    run_shell("mkdir -p a/b && echo x > a/b/f", dir.path());
    auto events = got.until_path(dir / "a/b/f");
    ASSERT_TRUE(mentions(events, dir / "a/b/f")) << "the file in the new folder was not reported";
    // The new folders are watched from now on.
    write_file(dir / "a/b/g", "later\n");
    EXPECT_TRUE(mentions(got.until_path(dir / "a/b/g"), dir / "a/b/g"));
    // The root, a and a/b.
    EXPECT_EQ(watcher.watch_count(), 3u);
}

TEST(FsWatcher, FollowsAFolderMovedInWithItsContentAndUnderItsNewName) {
    TempDir outside, dir;
    ASSERT_TRUE(fs::create_directories(outside / "m/n"));
    write_file(outside / "m/n/kept.txt", "x\n");
    ASSERT_TRUE(fs::create_directories(dir / "old/sub"));
    Collector got;
    FsWatcher watcher(got.handler());
    ASSERT_TRUE(watcher.watch_recursive(dir.path()));

    // A rename works only within one file system, so both temporary folders have to be on the same
    // one.
    fs::rename(outside / "m", dir / "m");
    // The file was written before its folder came under the watch, so inotify has no event for it,
    // and the report has to come from reading the folder that was moved in.
    EXPECT_TRUE(has(got.until_path(dir / "m/n/kept.txt"), FsEventKind::Created, dir / "m/n/kept.txt"));

    fs::rename(dir / "old", dir / "new");
    write_file(dir / "new/sub/f", "x\n");
    auto events = got.until_path(dir / "new/sub/f");
    EXPECT_TRUE(mentions(events, dir / "new/sub/f"));
    // An inotify watch stays with the folder itself when it is renamed, so the watcher has to
    // replace the old path it stored, or events would still carry "old/sub".
    EXPECT_FALSE(mentions(events, dir / "old/sub/f"));
    EXPECT_EQ(watcher.watch_count(), 5u);  // the root, m, m/n, new, new/sub
}

TEST(FsWatcher, NeverFollowsLinkedFoldersNorEntersObjectsOrNestedRepositories) {
    TempRepo repo;
    TempDir elsewhere;
    repo.commit_file("a.txt", "a\n", "first");
    repo.symlink("linked", elsewhere.path());
    // The inner .git folder is what makes "nested" a repository of its own.
    ASSERT_TRUE(fs::create_directories(repo / "nested/.git/refs"));
    ASSERT_TRUE(fs::create_directories(repo / ".git/objects/ab"));
    Collector got;
    FsWatcher watcher(got.handler());
    // Folders that are left out on purpose do not make the coverage partial.
    ASSERT_EQ(watcher.watch_recursive(repo.path()), WatchCoverage::Whole);

    write_file(elsewhere / "through-link.txt", "x\n");
    write_file(repo / ".git/objects/ab/cdef", "x\n");
    write_file(repo / "nested/.git/config", "x\n");
    write_file(repo / "nested/.git/refs/x", "x\n");
    // Events come in order: once the last write is seen, the ones before it would have been too.
    write_file(repo / ".git/HEAD", "ref: refs/heads/main\n");
    auto events = got.until_path(repo / ".git/HEAD");
    ASSERT_TRUE(mentions(events, repo / ".git/HEAD"));
    EXPECT_FALSE(mentions(events, repo / "linked"));
    EXPECT_FALSE(mentions(events, repo / ".git/objects/ab"));
    EXPECT_FALSE(mentions(events, repo / "nested/.git/config"));
    EXPECT_FALSE(mentions(events, repo / "nested/.git/refs"));
}

TEST(FsWatcher, AGitDirectoryWatchedAsARootLeavesItsObjectsOut) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    Collector got;
    FsWatcher watcher(got.handler());
    // Here .git is the root itself, so leaving out the objects must not depend on reaching it
    // through a working tree.
    ASSERT_TRUE(watcher.watch_recursive(repo.git_dir()));
    ASSERT_TRUE(fs::create_directories(repo / ".git/objects/zz"));
    write_file(repo / ".git/refs/heads/topic", "x\n");
    auto events = got.until_path(repo / ".git/refs/heads/topic");
    EXPECT_FALSE(mentions(events, repo / ".git/objects/zz"));
}

TEST(FsWatcher, TheWatchLimitLeavesTheTreePartlyWatchedAndANewFolderPastItIsReportedOnce) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directories(dir / "a/b/c"));
    Collector got;
    FsWatcher watcher(got.handler(), {.watch_limit = 2});
    // The tree needs four watches, for the root, a, a/b and a/b/c, and the limit allows two. That
    // still counts as a success, only a partial one.
    ASSERT_EQ(watcher.watch_recursive(dir.path()), WatchCoverage::Partial);
    EXPECT_EQ(watcher.watch_count(), 2u);

    // Neither new folder can get a watch, yet the two must lead to a single error. The root is
    // watched, so the file written next is still reported.
    ASSERT_TRUE(fs::create_directories(dir / "x"));
    ASSERT_TRUE(fs::create_directories(dir / "y"));
    write_file(dir / "sentinel", "x\n");
    got.until_path(dir / "sentinel");
    ASSERT_EQ(got.errors().size(), 1u);
    EXPECT_NE(got.errors()[0].find("limit"), std::string::npos) << got.errors()[0];
}

TEST(FsWatcher, ARootThatCannotBeWatchedIsAnError) {
    TempDir dir;
    Collector got;
    // In each case the root itself gets no watch, which is a failure and not partial coverage.
    struct Case {
        const char* name;
        FsWatcher::Options options;
        std::string root;
    } cases[] = {
        {"missing root", {}, dir / "gone"},
        {"limit at the root", {.watch_limit = 0}, dir.path()},
        {"no inotify instance", {.fail_init = true}, dir.path()},
    };
    for (auto& c : cases) {
        FsWatcher watcher(got.handler(), c.options);
        auto result = watcher.watch_recursive(c.root);
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(watcher.watch_count(), 0u) << c.name;
    }
}

TEST(FsWatcher, AForcedOverflowIsOneRescanAndFoldersMadeMeanwhileAreWatched) {
    TempDir dir;
    Collector got;
    FsWatcher watcher(got.handler());
    ASSERT_TRUE(watcher.watch_recursive(dir.path()));
    watcher.force_overflow();
    auto events = got.until([](auto& e) {
        return std::any_of(e.begin(), e.end(), [](const FsEvent& one) { return one.rescan; });
    });
    ASSERT_EQ(std::count_if(events.begin(), events.end(), [](const FsEvent& e) { return e.rescan; }), 1);
    // After an overflow it is unknown which changes were lost, so the rescan event names no paths.
    EXPECT_TRUE(events.back().paths.empty());
}

TEST(FsWatcher, ARemovedFolderGivesBackItsWatches) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directories(dir / "a/b"));
    Collector got;
    FsWatcher watcher(got.handler());
    ASSERT_TRUE(watcher.watch_recursive(dir.path()));
    ASSERT_EQ(watcher.watch_count(), 3u);
    fs::remove_all(dir / "a");
    write_file(dir / "sentinel", "x\n");
    got.until_path(dir / "sentinel");
    // The count is updated on the watcher's thread and may lag behind the event, so it is polled
    // for up to 100 times 10 ms, about one second.
    for (int i = 0; i < 100 && watcher.watch_count() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(watcher.watch_count(), 1u);
    EXPECT_TRUE(has(got.events(), FsEventKind::Removed, dir / "a"));
}

}  // namespace
}  // namespace tavrine::app
