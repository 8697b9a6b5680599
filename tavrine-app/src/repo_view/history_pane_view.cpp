// What the History pane is drawn from, and what its clicks and the commit list's keys do to the tab:
// selecting and unfolding commits, opening a file at a commit, the branches toggle, the finder.
#include <QPointer>

#include "diff_view/diff_view.h"
#include "git/history.h"
#include "repo_view/repo_view.h"
#include "services/state.h"
#include "ui/actions.h"
#include "ui/dispatch.h"

namespace tavrine::app {

// Builds a fresh snapshot at each call. `commit_files` is replaced by a new map at every change,
// not edited in place, so a state handed out earlier keeps the entries it was drawn from.
HistoryPaneState RepoView::history_pane_state() const {
    HistoryPaneState state;
    state.commits = meta.commits;
    state.graph = meta.graph;
    state.labels = meta.labels;
    state.branch_commits = meta.branch_commits;
    state.reachable = meta.reachable;
    state.unpushed = meta.unpushed;
    // In other scopes `selected` keeps its default, whatever range `selected_range` still holds.
    if (std::holds_alternative<scope::Commits>(scope)) state.selected = selected_range;
    state.comment_counts = comment_counts;
    state.stashes = meta.stashes;
    state.files = commit_files;
    state.head_id = meta.head_id;
    state.upstream = meta.upstream;
    if (const auto* history = std::get_if<scope::FileHistory>(&scope)) {
        state.history_path = history->path;
        // The revisions come with the loaded model, so the path can be set while the list is still
        // missing.
        if (const auto& model = diff_view->shown_model(); model && model->shared)
            state.file_history = model->shared->revisions;
    }
    state.head_label = head_label();
    if (history_find) state.finder = history_find->file_tree.get();
    state.meta_loaded = meta.meta_loaded;
    state.all_branches = !one_branch;
    state.busy = sync_task.is_live();
    // A width of zero or less means none was chosen, and the state's default stands.
    if (sidebar_width > 0) state.sidebar_width = sidebar_width;
    return state;
}

// The view is the context of these connections, so they end with either side. The lambda that
// captures `list` is run by that list's own signal, so the pointer is alive whenever it is used.
void RepoView::attach_history_pane(HistoryPane* pane) {
    CommitListView* list = pane->commit_list();
    list->bind_scroll(&history_list);
    connect(pane, &HistoryPane::find_clicked, this, [this] { open_history_find(); });
    connect(pane, &HistoryPane::leave_history_clicked, this, [this] { close_file_history(); });
    // The pane reports "all branches" while the view stores "one branch", hence the negation;
    // history_pane_state negates it back.
    connect(pane, &HistoryPane::branches_toggled, this,
            [this](bool all) { set_one_branch(repo.common_dir, !all); });
    connect(pane, &HistoryPane::stash_restore_clicked, this,
            [this](const std::string& id) { restore_stash(id); });
    connect(pane, &HistoryPane::stash_discard_clicked, this,
            [this](const Stash& stash) { discard_stash(stash); });
    connect(list, &CommitListView::commit_clicked, this, [this, list](size_t index, bool extend) {
        list->setFocus(Qt::MouseFocusReason);
        select_commit(index, extend);
    });
    connect(list, &CommitListView::commit_toggled, this,
            [this](size_t index) { toggle_commit_files(index); });
    connect(list, &CommitListView::commit_file_clicked, this,
            [this](size_t index, const std::string& path) { open_commit_file(index, path); });
    connect(list, &CommitListView::commit_menu_requested, this,
            [this](size_t index, QPoint at) { open_tip_menu(index, at); });
    connect(list, &CommitListView::commit_file_menu_requested, this,
            [this](size_t index, const std::string& path, QPoint at) {
                // The menu stores the commit's id rather than its index, which may name another
                // commit once the list changes.
                if (index >= meta.commits->size()) return;
                file_menu = FileMenu{path, (*meta.commits)[index].id, at};
                request_redraw();
            });
    connect(list, &CommitListView::commit_hovered, this,
            [this](size_t index, bool over) { hover_history_row(index, over); });

    namespace cl = ui::actions::commit_list;
    ui::on_action(list, cl::NextCommit, [this] { move_commit_selection(1, false); });
    ui::on_action(list, cl::PrevCommit, [this] { move_commit_selection(-1, false); });
    ui::on_action(list, cl::ExtendNext, [this] { move_commit_selection(1, true); });
    ui::on_action(list, cl::ExtendPrev, [this] { move_commit_selection(-1, true); });
    ui::on_action(list, cl::LeaveCommits, [this] {
        diff_view->setFocus(Qt::OtherFocusReason);
        request_redraw();
    });
}

// A commit is folded when the map has no entry for it; unfolding adds Loading, which the read
// turns into Loaded or Failed.
void RepoView::toggle_commit_files(size_t index) {
    const auto& commits = *meta.commits;
    if (index >= commits.size()) return;
    const CommitSummary& commit = commits[index];
    auto files = std::make_shared<CommitFilesMap>(*commit_files);
    // erase both tests for the entry and folds it. A Failed entry goes the same way, so folding
    // and unfolding again retries the read.
    if (files->erase(commit.id)) {
        // Folding leaves a read under way alone: finding no entry, its result is dropped.
        commit_files = std::move(files);
        request_redraw();
        return;
    }
    files->emplace(commit.id, commit_files::Loading{});
    commit_files = std::move(files);
    // Reads are keyed by number, not by commit: unfold, fold and unfold again can leave reads 1
    // and 2 running for one id, and each must remove only its own task.
    uint64_t sequence = ++commit_files_sequence_;
    // A root commit has no parent and passes none.
    std::optional<std::string> parent =
        commit.parents.empty() ? std::nullopt : std::optional<std::string>(commit.parents[0]);
    commit_files_tasks_.emplace(
        sequence,
        ui::spawn(
            this,
            // Against the first parent only: a merge lists what it brought to its branch.
            [copy = repo, id = commit.id, parent] { return history::commit_files(copy, id, parent); },
            [this, sequence, id = commit.id](Result<std::vector<CommitFile>> listing) {
                commit_files_tasks_.erase(sequence);
                if (!commit_files->contains(id)) return;
                // Copies the map as it is now, not as it was when the read began, so commits
                // folded or unfolded meanwhile keep their state.
                auto next = std::make_shared<CommitFilesMap>(*commit_files);
                if (listing)
                    (*next)[id] = commit_files::Loaded{
                        std::make_shared<const std::vector<CommitFile>>(std::move(*listing))};
                else
                    (*next)[id] = commit_files::Failed{listing.error().full()};
                commit_files = std::move(next);
                request_redraw();
            }));
    request_redraw();
}

void RepoView::open_commit_file(size_t index, const std::string& path) {
    const auto& commits = *meta.commits;
    if (index >= commits.size()) return;
    const std::string& id = commits[index].id;
    // One commit is written as a range with the same id at both ends.
    Scope single = scope::Commits{id, id};
    // The commit is already shown, so no load would come along to carry out a pending reveal.
    if (single == scope) {
        diff_view->reveal_file(path);
        return;
    }
    // Set before select_commit, so the request is in place by the time the selection changes what
    // is shown. It carries its scope along with the path.
    pending_file_reveal = PendingReveal{single, path};
    select_commit(index, false);
}

}  // namespace tavrine::app
