// The watcher's event handler for one repository view: it drops what the view does not follow (reads,
// object writes, nested repositories, ignored build output) on the watcher's thread, and sends what is
// left as a `WatchBatch` saying what kind of thing changed. The ignored set it consults is the view's,
// shared behind a read-write lock with the status refresh that also fills it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "git/repo.h"
#include "loading/watch_batch.h"
#include "services/fs_watcher.h"

namespace tavrine::app {

// Ignored files and folders of a work tree as absolute paths, as git lists them.
struct IgnoredSet {
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    mutable std::shared_mutex mutex;
    std::unordered_set<std::string, Hash, std::equal_to<>> paths;
};
using SharedIgnoredSet = std::shared_ptr<IgnoredSet>;

// Asks git for the ignored paths, all of them with no `folders`, else those under the folders (absolute),
// and puts them in the set: in place of everything, or of what lay at or under the folders. Runs git, so
// never on the main thread; holds the lock only while it writes.
void refresh_ignored_set(IgnoredSet& set, const Repo& repo, std::span<const std::string> folders);
// The same for the caller that holds the set's write lock already: the lock is held while git runs.
void refresh_ignored_set_locked(IgnoredSet& set, const Repo& repo, std::span<const std::string> folders);

// The three places a view watches, without trailing slashes.
struct WatchRoots {
    std::string workdir, git_dir, common_dir;
    [[nodiscard]] static WatchRoots of(const Repo& repo);
};

// Whether `path` is `root` or lies under it, by whole components.
[[nodiscard]] bool at_or_under(std::string_view path, std::string_view root);

// What one call of the watcher amounts to; nothing when it changes nothing the view follows. Takes the
// set's read lock for the call.
[[nodiscard]] std::optional<WatchBatch> filter_watch_event(const WatchRoots& roots, const IgnoredSet& ignored,
                                                           const Result<FsEvent>& event);

// The handler to create the watcher with: filters every call and sends what is left.
[[nodiscard]] FsHandler watch_filter(WatchRoots roots, SharedIgnoredSet ignored, WatchSender sender);

}  // namespace tavrine::app
