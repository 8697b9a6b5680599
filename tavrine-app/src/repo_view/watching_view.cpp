// A tab's watching: the watch task started with the view, and what its setup means for the tab.
#include "repo_view/repo_view.h"

#include <algorithm>

#include "services/i18n.h"
#include "ui/format.h"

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
    if (watcher) show_unreadable(watcher->unreadable_folders());
    request_redraw();
}

void RepoView::show_unreadable(std::vector<std::string> folders) {
    bool more = std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
        return std::find(unreadable_folders.begin(), unreadable_folders.end(), folder) ==
               unreadable_folders.end();
    });
    unreadable_folders = std::move(folders);
    // git itself only warns on its error output, which nobody sees: the files in there are missing
    // from the changes without a word otherwise.
    if (more && !unreadable_folders.empty()) {
        std::string first = unreadable_folders.front();
        if (first.starts_with(repo.workdir + "/")) first = first.substr(repo.workdir.size() + 1);
        flash_message(t("flash-unreadable-folder",
                        {{"path", ui::sanitized(first)}, {"others", unreadable_folders.size() - 1}}));
    }
    request_redraw();
}

void RepoView::retry_unreadable() {
    if (!watcher || unreadable_folders.empty() || unreadable_task.is_live()) return;
    using Retried = std::pair<std::vector<std::string>, std::vector<std::string>>;
    unreadable_task = ui::spawn(
        this,
        [w = watcher] {
            auto watched = w->retry_unreadable();
            return Retried{std::move(watched), w->unreadable_folders()};
        },
        [this](Retried retried) {
            unreadable_task = {};
            show_unreadable(std::move(retried.second));
            // What the folders hold was missing from the status: all of it is read again.
            if (!retried.first.empty()) refresh_status({});
        });
}

}  // namespace tavrine::app
