// A tab's watching: the watch task started with the view, and what its setup means for the tab.
#include "repo_view/repo_view.h"

namespace tavrine::app {

void RepoView::start_watch_task() {
    const ViewWatching& config = view_watching();
    if (!config.enabled) return;
    WatchTaskOptions options;
    options.watcher = config.watcher;
    watch_task = spawn_watch_task(
        this, repo, ignored_set, [this](WatchSetup setup) { on_watch_setup(setup); },
        [this](WatchBatch batch) {
            ++watch_batches_;
            on_watch_event(std::move(batch));
        },
        std::move(options));
}

void RepoView::on_watch_setup(const WatchSetup& setup) {
    WatchFlags flags{not_watching, partly_watched, watch_limit_reported};
    bool report = apply_watch_setup(flags, setup);
    not_watching = flags.not_watching;
    partly_watched = flags.partly_watched;
    watch_limit_reported = flags.watch_limit_reported;
    // Without a watcher the channel is closed already and the task ends; the tab catches up on
    // activation instead.
    if (!setup.failed()) watcher = setup.watcher;
    watcher_running = watcher != nullptr;
    if (report) emit_event(repo_event::WatchLimitReached{});
    request_redraw();
}

}  // namespace tavrine::app
