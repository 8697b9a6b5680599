// What the view does for each event of its diff: comment writes, flashes, keeping the sidebar's file
// list beside the diff, selecting commits, reloading with more context, staging and the file menu.
#include <variant>

#include "diff_view/diff_view.h"
#include "model/file_tree.h"
#include "overloaded.h"
#include "repo_view/repo_view.h"
#include "services/i18n.h"
#include "ui/text_input.h"

namespace tavrine::app {

// std::visit picks the handler by the type the event holds, so an event type added to the variant
// needs a lambda here before this compiles. A return inside a handler leaves that lambda alone.
void RepoView::on_diff_event(const DiffViewEvent& event) {
    std::visit(Overloaded{
                   [&](const diff_event::CommentAction& e) { start_comment_action(e.comment_id, e.action); },
                   [&](const diff_event::SubmitComment& e) { start_submission(e.body, e.target); },
                   [&](const diff_event::Status& e) { flash_message(e.text); },
                   [&](const diff_event::CurrentFileChanged& e) {
                       current_file = e.index;
                       if (e.index) {
                           const auto& model = diff_view->shown_model();
                           if (model && model->shared) {
                               // The event counts files in the whole diff, while the sidebar
                               // counts rows after its filter. With files 1, 3 and 4 matching,
                               // index 3 becomes row 1. A file the filter hides finds no row, and
                               // the list stays scrolled where it was.
                               auto rows = matching_files(model->shared->files, files_filter->text());
                               for (size_t row = 0; row < rows.size(); ++row) {
                                   if (rows[row] != *e.index) continue;
                                   files_scroll_row = row;
                                   break;
                               }
                           }
                       }
                       request_redraw();
                   },
                   [&](const diff_event::OpenCommit& e) {
                       const auto& commits = *meta.commits;
                       for (size_t i = 0; i < commits.size(); ++i) {
                           if (commits[i].id != e.id) continue;
                           select_commit(i, false);
                           return;
                       }
                       // Reached when no listed commit has the id, since a match returns from
                       // inside the loop.
                       flash_message(t("flash-commit-not-listed", {{"sha", short_id(e.id)}}));
                   },
                   [&](const diff_event::HeaderInView& e) {
                       header_in_view = e.in_view;
                       request_redraw();
                   },
                   [&](const diff_event::CollapseChanged&) { request_redraw(); },
                   // The sidebar listens to this one itself.
                   [&](const diff_event::ContentChanged&) {},
                   [&](const diff_event::ExpandFile& e) {
                       // insert reports true the first time a path is added, so asking again for a
                       // file already expanded starts no second reload.
                       if (load_options.expanded.insert(e.path).second) load_scope(InPlace::Yes);
                   },
                   [&](const diff_event::Staging& e) { run_staging(e.op); },
                   [&](const diff_event::ShowComments&) {
                       // This comes before the early return: a hidden sidebar whose pane is
                       // already Comments must still be asked to appear.
                       if (sidebar_hidden) emit_event(repo_event::ShowSidebar{});
                       if (sidebar_pane == SidebarPane::Comments) return;
                       sidebar_pane = SidebarPane::Comments;
                       request_redraw();
                   },
                   [&](const diff_event::FileMenu& e) { open_file_menu(e.file_index, e.position); },
               },
               event);
}

// The index is checked against the model shown now, and without such a file no menu opens. The
// menu keeps the path and revision instead of the index, so choosing an entry later needs no
// second lookup in the model.
void RepoView::open_file_menu(uint64_t file_index, QPoint position) {
    const auto& model = diff_view->shown_model();
    if (!model || !model->shared || file_index >= model->shared->files.size()) return;
    const auto& shared = *model->shared;
    const auto& file = *shared.files[file_index];
    std::optional<std::string> revision;
    if (shared.revisions && file.group.tag == model::DiffSource::Tag::Commit) {
        // A revision of a file's history: the file as that commit left it.
        if (file.group.index < shared.revisions->size()) revision = (*shared.revisions)[file.group.index].id;
    } else if (resolved && !std::holds_alternative<Target::SinceSend>(resolved->target) &&
               resolved->to.kind == target::Endpoint::Kind::Commit) {
        // At HEAD the file's actions act on the work tree.
        if (resolved->to.id != meta.head_id) revision = resolved->to.id;
    }
    file_menu = FileMenu{file.path, std::move(revision), position};
    request_redraw();
}

}  // namespace tavrine::app
