/*
 * Runs the change between foreground and background for the tabs. `refresh_active_tab` sets
 * `in_background` on every tab, then either catches the active one up or arranges for the diff of
 * another to be dropped. `RepoView::unload` leaves its result in `unloaded`, and `activate` reads
 * it to choose the matching reload. HEAD and the index are compared with the loaded metadata on
 * return, and a difference is fed in as if the watcher had reported it.
 */
#include "repo_view/activation.h"

#include <QPointer>

#include <stop_token>
#include <utility>

#include "diff_view/diff_view.h"
#include "repo_view/repo_view.h"

namespace tavrine::app {

namespace {

// Re-arms itself after each refusal: with a draft open at 120 s, the next try comes at 240 s. The
// weak pointer is tested before the token, and a stop request ends the chain at the next firing.
void unload_later(RepoView& tab, std::stop_token token) {
    QPointer<RepoView> weak(&tab);
    view_clock().after(IDLE_UNLOAD_AFTER, &tab, [weak, token] {
        if (!weak || token.stop_requested()) return;
        // A comment being written or a staging operation keeps the diff for another while.
        if (!weak->unload()) unload_later(*weak, token);
    });
}

ui::Task spawn_idle_unload(RepoView& tab) {
    std::stop_source source;
    unload_later(tab, source.get_token());
    return ui::Task(std::move(source));
}

// `unloaded` has three states: empty means the diff was kept, true means a shown diff was dropped,
// false means there was none to drop. After true the scope is loaded in place; after false the tab
// starts with its metadata if that is still due, else with a fresh scope load.
void activate(RepoView& tab, bool was_in_background) {
    tab.idle_unload_task = {};
    if (tab.unloaded) {
        bool had_model = *tab.unloaded;
        // The reload below covers whatever was put off meanwhile.
        tab.scope_reload_pending = false;
        tab.unloaded.reset();
        if (had_model) {
            tab.load_scope(InPlace::Yes);
            if (tab.full_meta_pending) tab.refresh_meta(false);
        } else if (tab.full_meta_pending) {
            tab.refresh_meta(true);
        } else if (tab.meta.meta_loaded) {
            tab.load_scope(InPlace::No);
        }
    } else if (tab.scope_reload_pending) {
        tab.scope_reload_pending = false;
        tab.load_scope(InPlace::Yes);
    }
    if (tab.meta_reload_pending) tab.refresh_meta(*tab.meta_reload_pending);
    if (tab.status_refresh_pending) tab.refresh_status({});
    // Skipped for a tab that was already active, so repeated calls don't check HEAD again.
    if (was_in_background) tab.check_head();
}

void send_to_background(RepoView& tab) {
    // Leaves a running countdown alone, so switching between other tabs doesn't restart it.
    if (tab.idle_unload_task.is_live() || tab.unloaded) return;
    if (!tab.loading && !tab.diff_view->shown_model()) {
        // Nothing to keep.
        (void)tab.unload();
        return;
    }
    tab.idle_unload_task = spawn_idle_unload(tab);
}

}  // namespace

void refresh_active_tab(std::span<RepoView* const> tabs, std::size_t active) {
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        RepoView& tab = *tabs[i];
        bool was_in_background = tab.in_background;
        // Set before `activate`, so what that calls already sees the tab as being in the
        // foreground; the old value is read first for the same reason.
        tab.in_background = i != active;
        if (i == active)
            activate(tab, was_in_background);
        else
            send_to_background(tab);
    }
}

bool RepoView::unload() {
    if (unloaded) return true;
    // Tested before anything is changed, so a refused call leaves the view as it was.
    if (diff_view->draft || diff_view->staging_pending) return false;
    load_task = {};
    loading = false;
    prefetch_task = {};
    prefetch_key.reset();
    hover_task = {};
    highlight_task = {};
    applied_hash = 0;
    // Read before the diff view unloads, as this value decides how `activate` reloads.
    bool had_model = diff_view->shown_model() != nullptr;
    // The diff view keeps its place for the load that follows the activation.
    if (had_model) diff_view->unload();
    unloaded = had_model;
    request_redraw();
    return true;
}

void RepoView::check_head() {
    retry_unreadable();
    if (partly_watched || watch_limit_reported) {
        // Without full watching, changes may have gone unreported, so they are assumed. Under
        // partial watching refs and review are included and the check ends below; with just the
        // limit reported, only the status is, and HEAD is still compared.
        WatchBatch batch;
        batch.status_changed = true;
        batch.refs_changed = batch.review_changed = partly_watched;
        on_watch_event(std::move(batch));
    }
    // Everything that can be asked was asked above.
    if (partly_watched) return;
    // A metadata load is still to come and reads all of it.
    if (!meta.meta_loaded || full_meta_pending) return;
    using Found = std::pair<HeadState, std::optional<IndexStamp>>;
    head_check_task = ui::spawn(
        this,
        [repo = repo] {
            // Works on a copy of `repo`; the view itself is touched only in the continuation.
            HeadState head = state::head_state(repo);
            return Found{std::move(head), index_stamp(repo.git_dir)};
        },
        [this](Found found) {
            head_check_task = {};
            on_head_checked(found.first, found.second);
        });
}

void RepoView::on_head_checked(const HeadState& head, const std::optional<IndexStamp>& stamp) {
    // Tested again, since the metadata may have changed while the job ran.
    if (!meta.meta_loaded) return;
    // The branch counts as well as the commit: two branches can point at the same commit, and a
    // switch between them leaves the oid equal.
    bool head_changed = head.oid != meta.head_id || head.branch != meta.current_branch;
    bool index_changed = stamp != meta.index_stamp;
    if (!head_changed && !index_changed) return;
    WatchBatch batch;
    batch.status_changed = true;
    batch.index_changed = index_changed;
    batch.refs_changed = head_changed;
    on_watch_event(std::move(batch));
}

}  // namespace tavrine::app
