// What the tab hands its sidebar, and what the sidebar's clicks do to the tab.
#include "diff_view/diff_view.h"
#include "repo_view/repo_view.h"
#include "sidebar/commit_box.h"
#include "ui/text_input.h"

namespace tavrine::app {

// Gathers a complete snapshot from the view and its diff rather than a list of changes, so it can
// be sent again at any time. attach_sidebar sends it once at the start and again when the diff's
// content or collapsed files change.
SidebarState RepoView::sidebar_state() const {
    SidebarState state;
    state.pane = sidebar_pane;
    state.model = diff_view->shown_model();
    state.comments = diff_view->comments();
    state.conflicted = *meta.conflicted;
    state.collapsed = diff_view->collapsed();
    state.current_file = current_file;
    // The path stays at its default in any scope but a file's history.
    if (const auto* history = std::get_if<scope::FileHistory>(&scope)) state.history_path = history->path;
    state.commit_box.compare_or_history =
        std::holds_alternative<scope::Compare>(scope) || std::holds_alternative<scope::FileHistory>(scope);
    // True for the uncommitted changes scope alone, while shows_uncommitted below takes whatever
    // shows_uncommitted_work accepts.
    state.commit_box.uncommitted_scope = is_branch(scope, Changes::Uncommitted);
    state.commit_box.uncommitted_count = meta.changed_count;
    state.commit_box.has_staged = meta.has_staged;
    // Only a merge counts; another operation in progress leaves this false.
    state.commit_box.merging = meta.operation && meta.operation->operation == Operation::Merge;
    state.commit_box.amend = amend;
    state.commit_box.shows_uncommitted = shows_uncommitted_work(scope);
    state.commit_box.has_head = meta.head_id.has_value();
    state.commit_box_open = commit_box_open;
    state.comment_filter = comment_filter;
    state.comments_version = diff_view->comments_version();
    state.commit_form = commit_box_state();
    state.history = history_pane_state();
    return state;
}

// pane_tab_click decides from the present pane and whether the sidebar is hidden. Its two answers
// are independent: a click may show the sidebar, switch the pane, do both or do neither. Showing
// is only asked for by an event, since the view doesn't unhide the sidebar itself.
void RepoView::click_pane_tab(SidebarPane pane) {
    auto click = pane_tab_click(sidebar_pane, sidebar_hidden, pane);
    if (click.show_sidebar) emit_event(repo_event::ShowSidebar{});
    if (click.switch_to) {
        sidebar_pane = *click.switch_to;
        request_redraw();
    }
}

void RepoView::click_file_row(uint64_t index) {
    const auto& model = diff_view->shown_model();
    // The index is checked against the model shown now, which may be missing or have fewer files
    // than the clicked list; such a click just moves the focus.
    if (model && model->shared && index < model->shared->files.size()) diff_view->reveal_file_at(index);
    diff_view->setFocus(Qt::OtherFocusReason);
    request_redraw();
}

// Brings up all that the box needs, in order: the sidebar, its Files pane and the uncommitted
// changes. Steps already satisfied are skipped, so calling it again doesn't reload the diff.
void RepoView::open_commit_box() {
    commit_box_open = true;
    if (sidebar_hidden) emit_event(repo_event::ShowSidebar{});
    if (sidebar_pane != SidebarPane::Files) {
        sidebar_pane = SidebarPane::Files;
        request_redraw();
    }
    if (!is_branch(scope, Changes::Uncommitted)) {
        scope = scope::Branch{Changes::Uncommitted};
        // Kept in step with the scope, as click_comment_row does when it switches to all changes.
        last_changes = Changes::Uncommitted;
        load_scope(InPlace::No);
        request_redraw();
    }
    // Comes last, once the pane and scope that go with the input are chosen.
    commit_summary->focus();
    request_redraw();
}

void RepoView::click_comment_filter(CommentFilter filter) {
    comment_filter = filter;
    request_redraw();
}

void RepoView::click_comment_row(const std::string& comment_id) {
    diff_view->reveal(comment_id);
    diff_view->request_redraw();
    // The diff holding this id as its pending reveal is taken as the sign that it has the comment.
    bool in_diff = diff_view->pending_reveal() == comment_id;
    bool base_known = chosen_base || meta.default_base;
    // A comment outside the shown diff is looked for once more under all changes. That is
    // pointless when they are shown already, impossible without a base, and not done in a
    // comparison, which the click leaves in place.
    if (!in_diff && !std::holds_alternative<scope::Compare>(scope) && !is_branch(scope, Changes::All) &&
        base_known) {
        Scope all = scope::Branch{Changes::All};
        // Recorded before load_scope, together with the scope it is meant for, because the comment
        // can't be revealed until that scope's diff is there.
        pending_comment_reveal = PendingReveal{all, comment_id};
        last_changes = Changes::All;
        scope = all;
        load_scope(InPlace::No);
        request_redraw();
    }
    diff_view->setFocus(Qt::OtherFocusReason);
}

void RepoView::attach_sidebar(Sidebar* shown) {
    sidebar = shown;
    connect(sidebar, &Sidebar::pane_tab_clicked, this, [this](SidebarPane pane) { click_pane_tab(pane); });
    connect(sidebar, &Sidebar::file_clicked, this, [this](uint64_t index) { click_file_row(index); });
    connect(sidebar, &Sidebar::file_menu_requested, this,
            [this](uint64_t index, QPoint at) { open_file_menu(index, at); });
    connect(sidebar, &Sidebar::open_commit_box, this, [this] { open_commit_box(); });
    connect(sidebar, &Sidebar::comment_filter_clicked, this,
            [this](CommentFilter filter) { click_comment_filter(filter); });
    connect(sidebar, &Sidebar::comment_clicked, this,
            [this](const std::string& id) { click_comment_row(id); });
    // The box is built around the view's own two inputs, which is why open_commit_box can focus
    // the summary without going through the sidebar.
    auto* box = new CommitBox(commit_summary, commit_description);
    sidebar->set_commit_box(box);
    connect_commit_box(box);
    attach_history_pane(sidebar->history_pane());
    // The diff's collapse and content changes show in the list too.
    connect(diff_view, &DiffView::raised, sidebar, [this](const DiffViewEvent& event) {
        if (std::holds_alternative<diff_event::CollapseChanged>(event) ||
            std::holds_alternative<diff_event::ContentChanged>(event))
            sidebar->set_state(sidebar_state());
        // The list follows the file at the top of the diff: one binary search, no rescan.
        if (const auto* current = std::get_if<diff_event::CurrentFileChanged>(&event);
            current && current->index)
            sidebar->files_list()->reveal_file(*current->index);
    });
    // Sent after everything is connected and the commit box is in place, so the sidebar is filled
    // without waiting for a first change.
    sidebar->set_state(sidebar_state());
}

}  // namespace tavrine::app
