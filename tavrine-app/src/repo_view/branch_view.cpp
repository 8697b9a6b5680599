/*
 * Carries out what the user picks in the branch picker: switching, adding a worktree, reviewing,
 * choosing a base and finding a commit in the graph. The two operations that change the repository
 * share `sync_task`, so a tab runs one at a time, and take a hold on the common directory before
 * they start. Their progress text is owned through a token from `claim_activity`, given back on
 * success or through `show_branch_op_error`. The other choices change the view's scope, base or
 * selection directly.
 */
#include "operations/branch_jobs.h"

#include <thread>

#include "diff_view/diff_view.h"
#include "git/branch.h"
#include "git/worktree.h"
#include "overloaded.h"
#include "pickers/branch_picker.h"
#include "repo_view/repo_view.h"
#include "services/i18n.h"
#include "ui/format.h"

namespace tavrine::app {

// Replaces whatever activity was shown and clears earlier messages. Tokens are shared by all views
// and start at 1, which leaves 0 free to mean "nothing claimed".
uint64_t RepoView::claim_activity(std::string text) {
    static uint64_t tokens = 0;
    activity = std::move(text);
    activity_token = ++tokens;
    sync_notice.reset();
    branch_error.reset();
    request_redraw();
    return activity_token;
}

void RepoView::release_activity(uint64_t token) {
    // A late finisher can't wipe a newer text: if 3 was claimed and then 4, releasing 3 does
    // nothing.
    if (token == 0 || token != activity_token) return;
    activity.reset();
    activity_token = 0;
    request_redraw();
}

void RepoView::show_branch_op_error(const Error& error, uint64_t token) {
    release_activity(token);
    // The error goes where the user is looking: into the picker if it is still open, otherwise to
    // the tab's notice.
    if (branch_picker)
        branch_error = error.full();
    else
        sync_notice = error.full();
    request_redraw();
}

void RepoView::on_branch_picker_event(const BranchPickerEvent& event) {
    // Handlers may close the picker that sent the event, and the reference could go with it; the
    // copy stays valid to the end.
    const BranchPickerEvent copy = event;
    std::visit(Overloaded{
                   [&](const picker_event::Switch& e) { switch_branch(e.branch, e.remote, e.stash); },
                   [&](const picker_event::AddWorktree& e) { create_worktree(e.path, e.branch, e.remote); },
                   [&](const picker_event::Review& e) {
                       close_branch_picker();
                       review_branch(e.branch);
                   },
                   [&](const picker_event::Base& e) {
                       close_branch_picker();
                       choose_base(e.name);
                   },
                   [&](const picker_event::ShowInGraph& e) {
                       close_branch_picker();
                       show_in_graph(e.name, e.commit);
                   },
                   [&](const picker_event::OpenWorktree& e) {
                       close_branch_picker();
                       emit_event(repo_event::OpenRepository{e.path});
                   },
                   [&](const picker_event::Dismissed&) { close_branch_picker(); },
               },
               copy);
}

void RepoView::switch_branch(const std::string& branch, bool remote, bool stash) {
    // One long operation per tab; the picker stays as it is.
    if (sync_task.is_live()) return;
    // Keyed by the common directory, which linked worktrees of one repository share, so operations
    // from different tabs on it exclude each other.
    auto hold = mutation::try_hold(repo.common_dir);
    if (!hold) {
        // Token 0, because no activity has been claimed yet; another operation's text stays.
        show_branch_op_error(Error(t("flash-operation-running")), 0);
        return;
    }
    std::string display = remote ? std::string(branch::local_name(branch)) : branch;
    // Read now for the closing message, as the metadata will name the new branch later.
    std::string from = meta.current_branch.value_or("HEAD");
    uint64_t token = claim_activity(t("op-switching", {{"branch", display}}));
    auto gate = std::make_shared<mutation::Hold>(std::move(*hold));
    SwitchRequest request{branch, remote, stash, t("stash-switch-message")};
    sync_task = ui::spawn(
        this,
        [job_repo = repo, request = std::move(request), gate]() {
            auto outcome = run_switch_job(job_repo, request);
            // Released when the job is done and not when the closure is destroyed, so the hold is
            // gone before the continuation starts its refresh.
            gate->release();
            return outcome;
        },
        [this, token, display, from](SwitchOutcome outcome) {
            // Cleared first, on failure too: while it counts as live, another attempt from the
            // picker would be ignored.
            sync_task = ui::Task();
            if (outcome.error) {
                show_branch_op_error(switch_error(outcome), token);
                return;
            }
            release_activity(token);
            close_branch_picker();
            // "Since send" is not carried over to the new branch; the other choices of changes
            // are.
            if (last_changes == Changes::SinceSend) last_changes = Changes::All;
            scope = scope::Branch{last_changes};
            // The chosen base and selected commit belonged to the branch just left, so they go
            // before the metadata is read again.
            chosen_base.reset();
            selected_commit.reset();
            refresh_meta(true);
            flash_message(outcome.stashed ? t("flash-switched-stashed", {{"branch", display}, {"from", from}})
                                          : t("flash-switched", {{"branch", display}}));
        });
}

void RepoView::create_worktree(const std::string& folder, const std::string& branch, bool remote) {
    if (sync_task.is_live()) return;
    auto hold = mutation::try_hold(repo.common_dir);
    if (!hold) {
        show_branch_op_error(Error(t("flash-operation-running")), 0);
        return;
    }
    uint64_t token = claim_activity(t("op-adding-worktree", {{"branch", branch}}));
    auto gate = std::make_shared<mutation::Hold>(std::move(*hold));
    sync_task = ui::spawn(
        this,
        [job_repo = repo, folder, branch, remote, gate]() {
            auto made = run_worktree_job(job_repo, folder, branch, remote);
            gate->release();
            return made;
        },
        [this, token](Result<std::string> made) {
            sync_task = ui::Task();
            if (!made) {
                show_branch_op_error(made.error(), token);
                return;
            }
            release_activity(token);
            close_branch_picker();
            // The new worktree is opened through an event; this tab's branch and scope are
            // unchanged, so it needs no refresh.
            emit_event(repo_event::OpenRepository{*made});
        });
}

// The checked-out branch is reviewed as a Branch scope with the last used changes, any other name
// as a comparison. If a Branch scope is already shown, its choice of changes is kept and nothing
// reloads.
void RepoView::review_branch(const std::string& name) {
    Scope next = scope;
    if (meta.current_branch && name == *meta.current_branch) {
        if (std::holds_alternative<scope::Branch>(scope)) return;
        next = scope::Branch{last_changes};
    } else {
        next = scope::Compare{name};
    }
    if (next == scope) return;
    scope = std::move(next);
    load_scope(InPlace::No);
    request_redraw();
}

void RepoView::choose_base(const std::string& name) {
    chosen_base = name;
    // The kept load of All changes was measured against the old base.
    branch_all_key.reset();
    refresh_meta(false);
    load_scope(InPlace::No);
}

void RepoView::show_in_graph(const std::string& name, const std::string& id) {
    auto commits = meta.commits;
    size_t index = 0;
    while (index < commits->size() && (*commits)[index].id != id) ++index;
    // The list may not hold the commit; then only a message appears, and selection, sidebar and
    // scroll position stay.
    if (index == commits->size()) {
        flash_message(t("flash-commit-not-shown", {{"name", ui::sanitized(name)}}));
        return;
    }
    select_commit(index, false);
    if (sidebar_hidden) emit_event(repo_event::ShowSidebar{});
    if (sidebar_pane != SidebarPane::History) sidebar_pane = SidebarPane::History;
    // Puts the commit near the middle. If ten rows fit, half is 5: row 42 scrolls to 37, and row 3
    // to 0, because the inner minimum keeps the unsigned subtraction from wrapping.
    size_t half = size_t(std::max(0.0, history_list.viewport_height) / HISTORY_ROW_HEIGHT) / 2;
    size_t first = std::min(index - std::min(index, half), history_list.rows);
    history_list.scroll_to(first, 0);
    request_redraw();
}

}  // namespace tavrine::app
