/*
 * Keeps a tree of folders under inotify watch, one watch per folder, and turns the kernel's
 * records into events for a handler. The constructor opens the inotify descriptor and an eventfd,
 * then starts a thread that sleeps in `poll` on both; the eventfd is how other threads wake it.
 * Both the callers' walks and the thread's own handling of new folders go through `add_watch` and
 * then `add_tree`, in that order. The two maps, the roots and the unreadable set are shared
 * between threads under one mutex, which is released before the handler is called and between the
 * steps of a walk.
 */
#include "services/fs_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tavrine::app {

namespace {

// Reads, opens and closes after reading change nothing, so they are never asked for: on a busy tree
// they would outnumber the changes by far.
constexpr uint32_t WATCH_MASK = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE |
                                IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_ONLYDIR |
                                IN_EXCL_UNLINK;

// `lstat` does not follow links, so a link to a folder gives false, as does a path that cannot be
// examined.
bool is_folder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Roots are compared as plain strings, so one folder needs one spelling: "/srv/app//" becomes
// "/srv/app". The size test keeps "/" from becoming empty.
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string_view name_of(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/srv/app/.git" gives "/srv/app"; a path without a slash gives an empty view. The view points
// into the argument and must not outlive it.
std::string_view parent_of(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

Error limit_error() { return Error("the system's limit on watched folders is reached"); }

}  // namespace

// State of one walk. `add_watch` sets the flag, `add_tree` stops on it, and the caller reads it
// afterwards to tell a full watch table from a folder that merely failed.
struct FsWatcher::Walk {
    bool limit_reached = false;
};

// A failed start does not throw: it leaves `fd_` at -1 with the cause in `init_errno_`, starts no
// thread, and `watch_recursive` then returns that error.
FsWatcher::FsWatcher(FsHandler handler, Options options) : handler_(std::move(handler)), options_(options) {
    if (options_.fail_init) {
        init_errno_ = EMFILE;
        return;
    }
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        init_errno_ = errno;
        return;
    }
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        init_errno_ = errno;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Started last, since `run` reads both descriptors and the other members without waiting for
    // the constructor.
    thread_ = std::thread([this] { run(); });
}

FsWatcher::~FsWatcher() {
    if (thread_.joinable()) {
        // The flag must be set before the write: the woken thread checks it right after reading
        // the eventfd. Without the write it could sleep on, as its `poll` has no timeout.
        stopping_ = true;
        uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);
        thread_.join();
    }
    // Closed only after the join, because the thread polls and reads these descriptors until it
    // ends.
    if (fd_ >= 0) ::close(fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

Result<WatchCoverage> FsWatcher::watch_recursive(const std::string& given_root) {
    if (fd_ < 0) return fail(Error::os(init_errno_).context("could not start watching for changes"));
    std::string root = without_trailing_slashes(given_root);
    {
        // The root is recorded before its watch exists, because `skipped_folder` and `read_events`
        // consult the list as soon as the walk and the events begin. A root given twice is listed
        // once.
        std::lock_guard lock(mutex_);
        if (std::find(roots_.begin(), roots_.end(), root) == roots_.end()) {
            roots_.push_back(root);
            // A git directory watched as a root of its own (the common one of a linked worktree).
            if (is_file(root + "/HEAD") && is_folder(root + "/objects")) git_roots_.push_back(root);
        }
    }
    Walk walk;
    // The watch comes before the listing: a folder created in between is then either met by the
    // walk or announced by an event. The other order would leave a gap in which it is missed.
    if (add_watch(root, /*follow=*/true, walk) < 0) {
        // Saved at once, as building the message below may change `errno`.
        int error = errno;
        if (walk.limit_reached) return fail(limit_error().context(fmt::format("could not watch {}", root)));
        return fail(Error::os(error).context(fmt::format("could not watch {}", root)));
    }
    // No `found` list here: what already exists under a new root is not reported as created.
    add_tree(root, walk, nullptr);
    return walk.limit_reached ? WatchCoverage::Partial : WatchCoverage::Whole;
}

std::size_t FsWatcher::watch_count() const {
    std::lock_guard lock(mutex_);
    return watch_of_.size();
}

std::vector<std::string> FsWatcher::unreadable_folders() const {
    std::lock_guard lock(mutex_);
    return {unreadable_.begin(), unreadable_.end()};
}

// Works on a copy of the set, so the lock is free during the walks and the set may change
// meanwhile.
std::vector<std::string> FsWatcher::retry_unreadable() {
    std::vector<std::string> now_watched;
    for (const std::string& folder : unreadable_folders()) {
        {
            std::lock_guard lock(mutex_);
            // Taken out before the attempt, so that finding it in the set again after `add_tree`
            // means that listing it was refused once more.
            unreadable_.erase(folder);
        }
        Walk walk;
        if (add_watch(folder, /*follow=*/false, walk) < 0) {
            int error = errno;
            if (error == EACCES || error == EPERM) {
                std::lock_guard lock(mutex_);
                unreadable_.insert(folder);
            }
            continue;  // gone, or a link now: nothing to follow there
        }
        add_tree(folder, walk, nullptr);
        std::lock_guard lock(mutex_);
        if (!unreadable_.contains(folder)) now_watched.push_back(folder);
    }
    return now_watched;
}

// The flag is set before the wake-up, so the thread finds it when it wakes. Several calls made
// before that merge into one rescan.
void FsWatcher::force_overflow() {
    overflow_requested_ = true;
    uint64_t one = 1;
    if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
}

// Gives the watch descriptor, or -1 with `errno` set. The lock is held across the system call, so
// the watcher's thread cannot look up a new descriptor before the maps know it.
int FsWatcher::add_watch(const std::string& folder, bool follow, Walk& walk) {
    std::lock_guard lock(mutex_);
    // Adding a folder that is already watched uses no further watch, so it passes even at the
    // limit: with a limit of 3 and three folders watched, a fourth fails but any of the three can
    // be added again.
    if (options_.watch_limit && watch_of_.size() >= *options_.watch_limit && !watch_of_.contains(folder)) {
        walk.limit_reached = true;
        errno = ENOSPC;
        return -1;
    }
    // With `IN_DONT_FOLLOW` and `IN_ONLYDIR` together, a link in place of a subfolder is refused
    // instead of leading the walk out of the tree.
    int wd = ::inotify_add_watch(fd_, folder.c_str(), WATCH_MASK | (follow ? 0 : IN_DONT_FOLLOW));
    if (wd < 0) {
        if (errno == ENOSPC) walk.limit_reached = true;
        return -1;
    }
    // The same folder reached again (moved, or walked twice) keeps its watch under its new path.
    if (auto old = folder_of_.find(wd); old != folder_of_.end() && old->second != folder) {
        // inotify gives the same descriptor for the same folder. If 7 was known as "/r/a" and
        // comes back for "/r/b", the entry "/r/a" goes, unless another folder has taken that path
        // with a descriptor of its own.
        if (auto it = watch_of_.find(old->second); it != watch_of_.end() && it->second == wd)
            watch_of_.erase(it);
        old->second = folder;
    } else {
        folder_of_.emplace(wd, folder);
    }
    // An assignment, since a path that was deleted and created again must take the new descriptor.
    watch_of_[folder] = wd;
    return wd;
}

// With root "/r", "/r/.git" is watched but "/r/lib/.git" is not; "/r/.git/objects" is skipped,
// while "/r/src/objects" is an ordinary folder. It takes the lock, so callers must not hold it.
bool FsWatcher::skipped_folder(const std::string& parent, const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto is_root = [&](std::string_view path) {
        return std::find(roots_.begin(), roots_.end(), path) != roots_.end();
    };
    // Another repository's git directory inside the tree: its changes are that repository's.
    if (name == ".git") return !is_root(parent);
    if (name != "objects" && name != "modules") return false;
    // Objects and submodules' repositories change on every fetch and commit and mean nothing to a view.
    bool parent_is_git_dir = (name_of(parent) == ".git" && is_root(parent_of(parent))) ||
                             std::find(git_roots_.begin(), git_roots_.end(), parent) != git_roots_.end();
    return parent_is_git_dir;
}

// Walks with a stack of its own instead of recursion. A subfolder is pushed only once it has its
// watch, so its content is listed after events for it have begun.
void FsWatcher::add_tree(const std::string& top, Walk& walk, std::vector<std::string>* found) {
    // `top` is watched already; walk what lies below it.
    std::vector<std::string> pending{top};
    // A watcher being closed stops walking, so that closing it never waits for a large new folder.
    while (!pending.empty() && !walk.limit_reached && !stopping_) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        int dir_fd =
            ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder == top ? 0 : O_NOFOLLOW));
        if (dir_fd < 0) {
            // Gone meanwhile, or unreadable: nothing of it can be followed. Unreadable is said, since
            // the user may fix it and the folder should then be followed.
            if (errno == EACCES || errno == EPERM) {
                std::lock_guard lock(mutex_);
                unreadable_.insert(folder);
            }
            continue;
        }
        // On success the stream owns `dir_fd` and `closedir` closes it; on failure the descriptor
        // is still ours to close.
        DIR* dir = ::fdopendir(dir_fd);
        if (!dir) {
            ::close(dir_fd);
            continue;
        }
        std::vector<std::string> subfolders;
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            bool folder_entry = entry->d_type == DT_DIR;
            // Some file systems leave the entry type out, so it is asked for separately, again
            // without following links.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                folder_entry =
                    ::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            std::string path = folder + "/" + name;
            // Files and skipped folders are collected too. This copy must come before the next
            // line, which may move `path` away.
            if (found) found->push_back(path);
            if (folder_entry && !skipped_folder(folder, name)) subfolders.push_back(std::move(path));
        }
        ::closedir(dir);
        // The directory is closed by now, so a deep tree does not pile up open descriptors.
        for (auto& sub : subfolders) {
            if (add_watch(sub, /*follow=*/false, walk) >= 0) {
                pending.push_back(std::move(sub));
            } else if (walk.limit_reached) {
                break;
            } else if (errno == EACCES || errno == EPERM) {
                std::lock_guard lock(mutex_);
                unreadable_.insert(std::move(sub));
            }
            // Any other failure: the folder went away, or is a link after all; it is skipped.
        }
    }
}

// For a folder moved away: its watches would otherwise go on reporting under the old path. The
// maps are cleared first, so records still queued for these descriptors find no folder and are
// dropped.
void FsWatcher::remove_tree(const std::string& folder) {
    std::vector<int> removed;
    {
        std::lock_guard lock(mutex_);
        auto drop = [&](std::map<std::string, int>::iterator it) {
            removed.push_back(it->second);
            folder_of_.erase(it->second);
            return watch_of_.erase(it);
        };
        if (auto it = watch_of_.find(folder); it != watch_of_.end()) drop(it);
        // The slash keeps siblings out: "/r/a/" matches "/r/a/b" but not "/r/ab".
        std::string prefix = folder + "/";
        std::erase_if(unreadable_,
                      [&](const std::string& path) { return path == folder || path.starts_with(prefix); });
        // In path order, all paths with this prefix stand together, so the loop ends at the first
        // one without it.
        for (auto it = watch_of_.lower_bound(prefix);
             it != watch_of_.end() && it->first.starts_with(prefix);) {
            it = drop(it);
        }
    }
    for (int wd : removed) ::inotify_rm_watch(fd_, wd);
}

// Walks the roots again to find folders whose creation was lost with the dropped events. The roots
// are copied because `add_watch` takes the same mutex.
void FsWatcher::rescan_roots() {
    std::vector<std::string> roots;
    {
        std::lock_guard lock(mutex_);
        roots = roots_;
    }
    for (auto& root : roots) {
        Walk walk;
        if (add_watch(root, /*follow=*/true, walk) >= 0) add_tree(root, walk, nullptr);
        // The limit is reported once in the watcher's life, not for each new folder that meets it.
        if (walk.limit_reached && !limit_reported_) {
            limit_reported_ = true;
            report(fail(limit_error()));
        }
    }
}

void FsWatcher::report(const Result<FsEvent>& event) {
    if (handler_) handler_(event);
}

void FsWatcher::run() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    while (!stopping_) {
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            // Any other failure of `poll` ends the thread after this report; the destructor still
            // joins it.
            report(fail(Error::os(errno).context("watching for changes failed")));
            return;
        }
        if (fds[1].revents & POLLIN) {
            // Reading sets the eventfd's counter back to zero; otherwise `poll` would return at
            // once again and again.
            uint64_t count = 0;
            (void)!::read(wake_fd_, &count, sizeof count);
            if (stopping_) return;
            if (overflow_requested_.exchange(false)) {
                // Watches are renewed before the report, so changes made while the handler looks
                // at the folders are followed.
                rescan_roots();
                report(FsEvent{FsEventKind::Other, {}, true});
            }
        }
        if (fds[0].revents & POLLIN) read_events();
    }
}

// Reads until the non-blocking descriptor answers `EAGAIN`, that is, until the queue is empty.
void FsWatcher::read_events() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) report(fail(Error::os(errno).context("reading changes failed")));
            return;
        }
        if (length == 0) return;
        // A save often comes as a modify and a close-after-write of the same file: one event is enough.
        std::optional<FsEvent> last;
        for (ssize_t offset = 0; offset < length;) {
            auto* raw = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Records vary in length: a header plus `len` bytes of name. The offset moves on
            // before any `continue` below, or the loop would meet the same record again.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + raw->len);
            if (stopping_) return;
            // Tested before the lookup, because an overflow record belongs to no watch.
            if (raw->mask & IN_Q_OVERFLOW) {
                // Forgotten so that a change after the rescan is reported even if it equals the
                // last one before it.
                last.reset();
                rescan_roots();
                report(FsEvent{FsEventKind::Other, {}, true});
                continue;
            }
            std::string folder;
            bool is_root = false;
            {
                std::lock_guard lock(mutex_);
                auto it = folder_of_.find(raw->wd);
                if (it == folder_of_.end()) continue;  // a watch removed meanwhile
                folder = it->second;
                // The kernel has dropped this watch, for instance as the folder was deleted. The
                // path may already have a newer watch, so its entry goes only if it still holds
                // this descriptor.
                if (raw->mask & IN_IGNORED) {
                    if (auto w = watch_of_.find(folder); w != watch_of_.end() && w->second == raw->wd)
                        watch_of_.erase(w);
                    folder_of_.erase(it);
                    continue;
                }
                is_root = std::find(roots_.begin(), roots_.end(), folder) != roots_.end();
            }
            // The kernel may pad the name with null bytes, which must not end up in the string.
            std::string name =
                raw->len ? std::string(raw->name, ::strnlen(raw->name, raw->len)) : std::string();
            bool on_folder = raw->mask & IN_ISDIR;
            std::vector<FsEvent> events;
            if (name.empty()) {
                // Changes of a watched folder itself are reported by its parent, except for a root.
                if (is_root && (raw->mask & (IN_DELETE_SELF | IN_MOVE_SELF)))
                    events.push_back(FsEvent{FsEventKind::Removed, {folder}, false});
            } else {
                std::string path = folder + "/" + name;
                if (raw->mask & (IN_CREATE | IN_MOVED_TO)) {
                    std::vector<std::string> found;
                    if (on_folder && !skipped_folder(folder, name)) {
                        Walk walk;
                        // Files may have been put into the new folder before its watch existed,
                        // and no event tells of them; `found` collects them.
                        if (add_watch(path, /*follow=*/false, walk) >= 0) add_tree(path, walk, &found);
                        if (walk.limit_reached && !limit_reported_) {
                            limit_reported_ = true;
                            report(fail(limit_error()));
                        }
                    }
                    // The folder is reported before its content, and the walk lists parents before
                    // what they hold.
                    events.push_back(FsEvent{FsEventKind::Created, {path}, false});
                    for (auto& inside : found)
                        events.push_back(FsEvent{FsEventKind::Created, {std::move(inside)}, false});
                } else if (raw->mask & (IN_DELETE | IN_MOVED_FROM)) {
                    // Only a move needs this: when a folder is deleted, the kernel drops its watch
                    // and `IN_IGNORED` clears the maps.
                    if (on_folder && (raw->mask & IN_MOVED_FROM)) remove_tree(path);
                    events.push_back(FsEvent{FsEventKind::Removed, {path}, false});
                } else if (raw->mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
                    events.push_back(FsEvent{FsEventKind::Modified, {path}, false});
                }
            }
            for (auto& event : events) {
                // Only neighbours within one read are merged: changes to a, a, b, a are reported
                // as a, b, a.
                if (last && *last == event) continue;
                report(event);
                last = std::move(event);
            }
        }
    }
}

}  // namespace tavrine::app
