// A recursive file-system watcher over inotify: every folder under a root gets a watch of its own, folders
// created later are added (with what is already in them reported as created), and the events reach one
// handler on the watcher's own thread. Symbolic links to folders are never followed, and the parts of a
// git directory that change without meaning anything to a view (objects, submodules' repositories, nested
// repositories) are not watched at all, which keeps large repositories well under the system's limit.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "error.h"

namespace tavrine::app {

enum class FsEventKind { Created, Modified, Removed, Other };

struct FsEvent {
    FsEventKind kind = FsEventKind::Other;
    std::vector<std::string> paths;  // absolute; empty for a rescan
    // Events were lost (the kernel's queue overflowed): anything under the roots may have changed.
    bool rescan = false;
    bool operator==(const FsEvent&) const = default;
};

// Called on the watcher's thread, one call at a time, never after the watcher's destructor has returned.
// Errors are those met after the start (the watch limit reached by a new folder, a failed read).
using FsHandler = std::function<void(const Result<FsEvent>&)>;

// What a recursive watch covers: everything, or what fitted under the system's limit on watches.
enum class WatchCoverage { Whole, Partial };

class FsWatcher {
public:
    struct Options {
        // Watches this watcher may hold before adding one fails as the system's limit does (tests).
        std::optional<std::size_t> watch_limit = std::nullopt;
        // inotify_init1 fails as when the system's limit on watcher instances is reached (tests).
        bool fail_init = false;
    };

    explicit FsWatcher(FsHandler handler) : FsWatcher(std::move(handler), Options{}) {}
    FsWatcher(FsHandler handler, Options options);
    FsWatcher(const FsWatcher&) = delete;
    FsWatcher& operator=(const FsWatcher&) = delete;
    // Stops the thread; must not run on the watcher's own thread (from inside the handler).
    ~FsWatcher();

    // Watches `root` (followed when it is itself a link) and every folder under it. An error when the
    // root itself cannot be watched (missing, not a folder, the watcher not started, the limit reached
    // at the root); `Partial` when the limit left folders under it unwatched. Folders that vanish
    // during the walk, or that cannot be read, are skipped.
    [[nodiscard]] Result<WatchCoverage> watch_recursive(const std::string& root);

    // Folders watched right now.
    [[nodiscard]] std::size_t watch_count() const;
    // Folders under the roots that could not be read (their permissions refuse this user), so that
    // nothing in them is followed; in path order.
    [[nodiscard]] std::vector<std::string> unreadable_folders() const;
    // Tries the unreadable folders again: one that can be read now is watched with all it holds, one
    // that went away is forgotten. Gives the folders that became watched. Any thread.
    std::vector<std::string> retry_unreadable();
    // Tests: the thread reports one rescan, as it does when the kernel's queue overflows.
    void force_overflow();

private:
    struct Walk;
    void run();
    void read_events();
    void report(const Result<FsEvent>& event);
    // Adds watches for `folder` and everything under it; with `found`, the paths already there (the
    // folder's content, not the folder) are collected for create events.
    void add_tree(const std::string& folder, Walk& walk, std::vector<std::string>* found);
    [[nodiscard]] int add_watch(const std::string& folder, bool follow, Walk& walk);
    void remove_tree(const std::string& folder);
    [[nodiscard]] bool skipped_folder(const std::string& parent, const std::string& name) const;
    void rescan_roots();

    FsHandler handler_;
    Options options_;
    int fd_ = -1;
    int wake_fd_ = -1;
    int init_errno_ = 0;
    std::atomic<bool> overflow_requested_{false};
    std::atomic<bool> stopping_{false};
    bool limit_reported_ = false;  // watcher thread only

    mutable std::mutex mutex_;  // guards the maps and the roots
    std::unordered_map<int, std::string> folder_of_;
    std::map<std::string, int> watch_of_;  // path order, so a moved subtree is one range
    std::vector<std::string> roots_;
    std::vector<std::string> git_roots_;  // roots that are git directories themselves
    std::set<std::string> unreadable_;    // folders skipped as their permissions refused them

    std::thread thread_;
};

}  // namespace tavrine::app
