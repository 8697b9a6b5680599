/*
 * Works out what the sidebar's tab bar shows and what a click on it asks for, from plain values
 * and without touching a widget.
 */
#include "sidebar/sidebar_model.h"

#include "services/i18n.h"
#include "sidebar/files_index.h"

namespace tavrine::app {

uint64_t count_distinct_paths(const model::DiffModel& model) { return files_index(model).distinct_paths; }

bool is_file_history(const model::DiffModel& model) { return model.shared && model.shared->revisions; }

uint64_t open_comment_count(const std::vector<model::LocatedComment>& comments) {
    uint64_t n = 0;
    // The composer's placeholder can carry the Open status too, so it is told apart by its id: two
    // open comments plus the draft give 2.
    for (const auto& c : comments)
        if (c.comment.status == review::CommentStatus::Open && c.comment.id != DRAFT_COMMENT_ID) ++n;
    return n;
}

std::vector<PaneTab> pane_tabs(const model::DiffModel* model,
                               const std::vector<model::LocatedComment>& comments, SidebarPane active) {
    std::optional<uint64_t> files;
    if (model && model->shared && !is_file_history(*model)) files = count_distinct_paths(*model);
    std::vector<PaneTab> tabs{
        {"pane-files", t("pane-files"), files, SidebarPane::Files},
        {"pane-comments", t("pane-comments"), open_comment_count(comments), SidebarPane::Comments},
        {"pane-history", t("pane-history"), std::nullopt, SidebarPane::History},
    };
    for (auto& tab : tabs) tab.active = tab.pane == active;
    return tabs;
}

// The two answers are independent. With the sidebar hidden and Files active, a click on Files only
// shows the sidebar, and a click on History shows it and switches. With it visible, a click on the
// active tab asks for nothing.
PaneClick pane_tab_click(SidebarPane active, bool sidebar_hidden, SidebarPane clicked) {
    PaneClick click;
    click.show_sidebar = sidebar_hidden;
    if (clicked != active) click.switch_to = clicked;
    return click;
}

}  // namespace tavrine::app
