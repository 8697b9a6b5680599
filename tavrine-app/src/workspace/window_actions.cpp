/*
 * Connects the window's actions to the workspace and the repository view in its active tab. Each
 * handler is a small lambda that captures the workspace pointer and reads its state when the
 * action fires, so it works on whichever tab is active at that moment. Handlers for a tab first
 * check that there is one. Fetch, pull, push, the branch picker and the palette go through
 * tab_commands(), where a function given to the window takes precedence over the built-in
 * behaviour.
 */
#include "workspace/window_actions.h"

#include <QPointer>

#include "repo_view/repo_view.h"
#include "services/i18n.h"
#include "services/state.h"
#include "ui/dispatch.h"
#include "updater/updater.h"
#include "workspace/palette_slot.h"
#include "workspace/workspace.h"

namespace tavrine::app {

namespace act = ui::actions::tavrine;

// Wraps at the end: with 3 tabs, active 2 gives (2 + 1) % 3 = 0. The zero check also keeps the
// modulo from dividing by zero.
std::optional<size_t> next_tab(size_t active, size_t count) {
    if (count == 0) return std::nullopt;
    return (active + 1) % count;
}

// `count` is added before the subtraction because size_t has no negative values: with 3 tabs,
// active 0 gives (0 + 3 - 1) % 3 = 2.
std::optional<size_t> previous_tab(size_t active, size_t count) {
    if (count == 0) return std::nullopt;
    return (active + count - 1) % count;
}

namespace {

// Null when `active` lies past the end, which includes the case of no tabs at all, so callers must
// test the result.
RepoView* active_tab(Workspace& w) { return w.active < w.tabs.size() ? w.tabs[w.active] : nullptr; }

// Runs `command` on the active tab's view when there is a tab and the command exists.
void on_active(Workspace& w, const std::function<void(RepoView&)>& command) {
    if (RepoView* view = active_tab(w); view && command) command(*view);
}

}  // namespace

void install_window_actions(Workspace& workspace) {
    // Handlers live on the workspace itself, so a dispatch after it is gone finds none.
    Workspace* w = &workspace;
    const ui::ActionId tabs[] = {act::Tab1, act::Tab2, act::Tab3, act::Tab4, act::Tab5,
                                 act::Tab6, act::Tab7, act::Tab8, act::Tab9};
    // `i` is captured by value, so Tab1 asks for index 0 and Tab9 for index 8. activate_tab
    // ignores an index without a tab.
    for (size_t i = 0; i < std::size(tabs); ++i) ui::on_action(w, tabs[i], [w, i] { w->activate_tab(i); });
    ui::on_action(w, act::NextTab, [w] {
        if (auto to = next_tab(w->active, w->tabs.size())) w->activate_tab(*to);
    });
    ui::on_action(w, act::PrevTab, [w] {
        if (auto to = previous_tab(w->active, w->tabs.size())) w->activate_tab(*to);
    });
    ui::on_action(w, act::CloseTab, [w] {
        if (w->active < w->tabs.size()) w->close_tab(w->active);
    });
    ui::on_action(w, act::OpenRepo, [w] { w->prompt_open_repo(); });
    ui::on_action(w, act::ToggleSidebar, [w] {
        w->sidebar_hidden = !w->sidebar_hidden;
        w->save();
        w->update();
    });
    ui::on_action(w, act::FileHistory, [w] {
        // The finder never opens into a hidden sidebar.
        if (w->sidebar_hidden) {
            w->sidebar_hidden = false;
            w->save();
        }
        // The sidebar flag is cleared before this call, so the finder opens into a visible
        // sidebar. The flag is cleared and saved even when no tab is open.
        if (RepoView* view = active_tab(*w)) view->open_history_find();
        w->update();
    });
    ui::on_action(w, act::OpenSettings, [w] { w->toggle_settings(); });
    ui::on_action(w, act::OpenCommandPalette, [w] {
        // Looked up at each dispatch, so a function set after the handlers were installed is still
        // used.
        if (const auto& toggle = w->tab_commands().toggle_command_palette)
            toggle(*w);
        else
            open_command_palette(*w);
    });
    ui::on_action(w, act::About, [w] { w->show_about(); });
    ui::on_action(w, act::OpenLicenses, [w] { w->open_licenses(); });
    ui::on_action(w, act::InstallCli, [w] { w->install_cli(); });
    ui::on_action(w, act::CheckForUpdates, [] {
        if (!updater::GlobalUpdater::has_value()) return;
        if (QPointer<updater::Updater> running = updater::GlobalUpdater::get())
            running->check(updater::Announce::Yes);
    });
    // The tab's own operations unless the window was given others.
    ui::on_action(w, act::Fetch, [w] {
        // An empty std::function would throw when called, so it is tested here and the view's own
        // fetch takes its place.
        on_active(
            *w, w->tab_commands().fetch ? w->tab_commands().fetch : [](RepoView& v) { v.fetch(); });
    });
    ui::on_action(w, act::Pull, [w] {
        on_active(
            *w, w->tab_commands().pull ? w->tab_commands().pull
                                       : [](RepoView& v) { v.pull(PullMode::Default, false); });
    });
    ui::on_action(w, act::Push, [w] {
        on_active(
            *w, w->tab_commands().push ? w->tab_commands().push : [](RepoView& v) { v.push(); });
    });
    ui::on_action(w, act::StageAll, [w] {
        if (RepoView* view = active_tab(*w)) view->run_staging(staging_op::All{false});
    });
    ui::on_action(w, act::SwitchBranch, [w] {
        RepoView* view = active_tab(*w);
        if (!view) return;
        if (const auto& open = w->tab_commands().open_branch_picker)
            open(*view);
        else
            view->open_branch_picker(false, PickerAnchor::Branch);
    });
    ui::on_action(w, act::UndoDiscard, [w] {
        if (RepoView* view = active_tab(*w)) view->undo_discard();
    });
    ui::on_action(w, act::Refresh, [w] {
        RepoView* view = active_tab(*w);
        if (!view) return;
        // Both reloads run in the background; the flash does not wait for them.
        view->refresh_meta(false);
        view->load_scope(InPlace::Yes);
        view->flash_message(t("flash-refreshed"));
    });
    ui::on_action(w, act::ToggleAllBranches, [w] {
        // The views and the workspace observe the set: the history reloads and the state is saved.
        if (RepoView* view = active_tab(*w)) set_one_branch(view->repo.common_dir, !view->one_branch);
    });
}

}  // namespace tavrine::app
