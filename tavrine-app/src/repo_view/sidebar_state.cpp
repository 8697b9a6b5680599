// What the tab hands its sidebar, and what the sidebar's clicks do to the tab.
#include "diff_view/diff_view.h"
#include "repo_view/repo_view.h"

namespace tavrine::app {

SidebarState RepoView::sidebar_state() const {
    SidebarState state;
    state.pane = sidebar_pane;
    state.model = diff_view->shown_model();
    state.comments = diff_view->comments();
    state.conflicted = *meta.conflicted;
    state.collapsed = diff_view->collapsed();
    state.current_file = current_file;
    if (const auto* history = std::get_if<scope::FileHistory>(&scope)) state.history_path = history->path;
    state.commit_box.compare_or_history =
        std::holds_alternative<scope::Compare>(scope) || std::holds_alternative<scope::FileHistory>(scope);
    state.commit_box.uncommitted_scope = is_branch(scope, Changes::Uncommitted);
    state.commit_box.uncommitted_count = meta.changed_count;
    state.commit_box.has_staged = meta.has_staged;
    state.commit_box.merging = meta.operation && meta.operation->operation == Operation::Merge;
    state.commit_box.amend = amend;
    state.commit_box_open = commit_box_open;
    return state;
}

void RepoView::click_pane_tab(SidebarPane pane) {
    auto click = pane_tab_click(sidebar_pane, sidebar_hidden, pane);
    if (click.show_sidebar) emit_event(repo_event::ShowSidebar{});
    if (click.switch_to) {
        sidebar_pane = *click.switch_to;
        request_redraw();
    }
}

}  // namespace tavrine::app
