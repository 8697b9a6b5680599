/*
 * Moves the tab into one file's history and back, and runs the finder that picks the file. The
 * finder's tree is filled by a spawned listing of tracked files; a chosen path closes the finder
 * and opens that file's history, while other tree events just close it. `saved_scope` ties opening
 * to closing.
 */
#include "loading/history.h"

#include <QPointer>

#include "diff_view/diff_view.h"
#include "git/paths.h"
#include "repo_view/repo_view.h"
#include "ui/text_input.h"

namespace tavrine::app {

void RepoView::open_file_history(std::string path, std::optional<std::string> revision) {
    file_menu.reset();
    // Closing goes back to what was shown before the first file history, however many follow it.
    if (!std::holds_alternative<scope::FileHistory>(scope)) saved_scope = scope;
    Scope wanted = scope::FileHistory{std::move(path), std::move(revision)};
    // Equal scopes mean a file history was already shown, so `saved_scope` was left alone above.
    if (wanted == scope) return;
    scope = std::move(wanted);
    load_scope(InPlace::No);
    request_redraw();
}

void RepoView::close_file_history() {
    // Taken out as it is read, so one saved scope serves one close; with none saved, the branch
    // with all changes is shown.
    std::optional<Scope> saved = std::exchange(saved_scope, std::nullopt);
    Scope wanted = saved ? std::move(*saved) : Scope(scope::Branch{Changes::All});
    if (wanted == scope) return;
    // Keeps go_back_to_review, which builds its scope from `last_changes`, on the branch view
    // restored here.
    if (const auto* branch = std::get_if<scope::Branch>(&wanted)) last_changes = branch->changes;
    scope = std::move(wanted);
    load_scope(InPlace::No);
    request_redraw();
}

void RepoView::open_history_find() {
    close_branch_picker();
    if (sidebar_hidden) emit_event(repo_event::ShowSidebar{});
    if (sidebar_pane != SidebarPane::History) {
        sidebar_pane = SidebarPane::History;
        request_redraw();
    }
    std::optional<std::string> current;
    if (const auto* history = std::get_if<scope::FileHistory>(&scope)) current = history->path;

    HistoryFind find;
    // A child as well: whatever is still pending when the view goes, goes with it.
    find.file_tree.reset(new FileTree(std::move(current), this));
    FileTree* tree = find.file_tree.get();
    find.subscription = ScopedConnection(
        connect(tree, &FileTree::raised, this, [this](const FileTreeEvent& e) { on_file_tree_event(e); }));
    // The tree may be gone when the listing arrives.
    QPointer<FileTree> weak(tree);
    find.search_task = ui::spawn(
        this, [copy = repo] { return paths::tracked_files(copy); },
        [weak](Result<std::vector<std::string>> listing) {
            if (!weak) return;
            weak->finish_load(listing);
        });
    // A finder open before goes with its tree, its subscription and its search.
    history_find = std::move(find);
    request_redraw();
}

void RepoView::close_history_find() {
    if (!history_find) return;
    history_find.reset();
    diff_view->setFocus();
    request_redraw();
}

void RepoView::on_file_tree_event(const FileTreeEvent& event) {
    if (const auto* chosen = std::get_if<file_tree_event::Chosen>(&event)) {
        // Copied before closing, which lets go of the tree that raised this event.
        std::string path = chosen->path;
        close_history_find();
        open_file_history(std::move(path), std::nullopt);
        return;
    }
    close_history_find();
}

}  // namespace tavrine::app
