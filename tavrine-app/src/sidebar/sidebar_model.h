// What the sidebar's tab bar shows and does, computed from the tab's state so that tests read it
// without a window: the three pane tabs with their counts, and what a click on one asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/diff_model.h"

namespace tavrine::app {

enum class SidebarPane : uint8_t { Files = 0, Comments = 1, History = 2 };

// The comment id an open comment composer stands under; it is no comment yet and counts nowhere.
inline constexpr std::string_view DRAFT_COMMENT_ID = "+draft";

// The number of distinct paths over the model's files (a file both staged and unstaged counts once);
// computed once per model and kept with it.
[[nodiscard]] uint64_t count_distinct_paths(const model::DiffModel& model);

// Open comments, leaving out the composer's placeholder.
[[nodiscard]] uint64_t open_comment_count(const std::vector<model::LocatedComment>& comments);

struct PaneTab {
    std::string id;  // the label's Fluent ID, also the element id
    std::string label;
    std::optional<uint64_t> count;  // a badge only when present and above 0
    SidebarPane pane = SidebarPane::Files;
    bool active = false;
    [[nodiscard]] bool shows_badge() const { return count && *count > 0; }
};

// Files (the distinct paths of a loaded diff that is not a file's history), Comments (the open ones),
// History.
[[nodiscard]] std::vector<PaneTab> pane_tabs(const model::DiffModel* model,
                                             const std::vector<model::LocatedComment>& comments,
                                             SidebarPane active);

// What a click on a pane tab asks of the tab and the window.
struct PaneClick {
    bool show_sidebar = false;             // the window's sidebar is hidden: show it
    std::optional<SidebarPane> switch_to;  // none when the tab is already active
};
[[nodiscard]] PaneClick pane_tab_click(SidebarPane active, bool sidebar_hidden, SidebarPane clicked);

// Whether a loaded model is a file's history (its files are revisions).
[[nodiscard]] bool is_file_history(const model::DiffModel& model);

}  // namespace tavrine::app
