// A view's watching: `start_watching` sets up the watcher over the work tree and the git directories
// outside it, and the watch task merges what the filter sends in a fixed window of 180 ms, starting with
// the first batch after a quiet spell and not restarted by later ones, so a checkout or a build turns into
// one reaction.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

#include "git/repo.h"
#include "loading/watch_batch.h"
#include "loading/watch_filter.h"
#include "services/fs_watcher.h"
#include "ui/task.h"

namespace tavrine::app {

inline constexpr std::chrono::milliseconds WATCH_WINDOW{180};

// What setting up the watching gave: `watcher` is null when the work tree could not be watched at all;
// `partly` when a git directory outside it, or folders past the system's limit, are left unwatched.
struct WatchSetup {
    std::shared_ptr<FsWatcher> watcher;
    bool partly = false;
    [[nodiscard]] bool failed() const { return !watcher; }
};

// Rebuilds the whole ignored set, then watches the work tree and, where they lie outside it, the common
// git directory and the git directory. Runs git and walks the tree: a background job.
[[nodiscard]] WatchSetup start_watching(const Repo& repo, const SharedIgnoredSet& ignored, WatchSender sender,
                                        FsWatcher::Options options = {});

// The view's watch state, which only ever turns true.
struct WatchFlags {
    bool not_watching = false;          // nothing is followed; the tab is refreshed on activation only
    bool partly_watched = false;        // some folders are left unwatched
    bool watch_limit_reported = false;  // the view has told the user once
};
// Takes in the setup's outcome; true when the view is now to emit its one WatchLimitReached. A work tree
// that could not be watched at all counts as reported: its status bar says so, with no toast.
[[nodiscard]] bool apply_watch_setup(WatchFlags& flags, const WatchSetup& setup);

// Starts a one-shot timer: `fire` runs on the main thread after `delay`, unless `context` is gone.
using WatchTimer =
    std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()> fire)>;
// Qt's precise single-shot timer.
[[nodiscard]] WatchTimer qt_watch_timer();

// The merging alone: waits for a batch, lets the window pass, hands `on_batch` everything that came
// meanwhile as one batch, and so on until the channel closes. On the main thread, while `owner` lives and
// the task has not been cancelled.
[[nodiscard]] ui::Task run_watch_window(QObject* owner, WatchReceiver receiver, WatchTimer timer,
                                        std::function<void(WatchBatch)> on_batch);

struct WatchTaskOptions {
    WatchTimer timer = qt_watch_timer();
    FsWatcher::Options watcher;
};

// How the repository views built from now on watch their repository: on, unless a test of something
// else turns it off so that its own writes do not reach its views as changes, or gives the watcher
// test options (a watch limit). Main thread only.
struct ViewWatching {
    bool enabled = true;
    FsWatcher::Options watcher;
};
[[nodiscard]] ViewWatching& view_watching();

// Runs `start_watching` in the background, hands its outcome to `on_setup`, then hands `on_batch` one
// merged batch per window until the channel closes (the watcher dropped). Both run on the main thread,
// only while `owner` lives and the returned task has not been cancelled; the setup always comes first.
[[nodiscard]] ui::Task spawn_watch_task(QObject* owner, Repo repo, SharedIgnoredSet ignored,
                                        std::function<void(WatchSetup)> on_setup,
                                        std::function<void(WatchBatch)> on_batch,
                                        WatchTaskOptions options = {});

}  // namespace tavrine::app
