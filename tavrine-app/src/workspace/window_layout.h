// The arithmetic of the window's layout: how wide the rail and the sidebar are drawn for the window's
// size, what dragging their handles makes of the stored widths, where a dragged tab lands, and the
// layout values handed to the active tab before it lays itself out.
#pragma once

#include <cstddef>
#include <optional>

#include "services/state.h"

namespace tavrine::app {

class RepoView;

// The room the diff keeps beside the rail and the sidebar, and the widths of the narrow rail and the
// smallest and largest sidebar.
inline constexpr float DIFF_MIN_WIDTH = 360.0f;
inline constexpr float RAIL_NARROW = 84.0f;
inline constexpr float SIDEBAR_MIN = 220.0f;
inline constexpr float SIDEBAR_MAX = 560.0f;
// What a double click on a handle resets the width to.
inline constexpr float RAIL_RESET = 224.0f;
inline constexpr float SIDEBAR_RESET = 300.0f;
// The title bar's height: a press above it arms the window drag.
inline constexpr float TITLEBAR_HEIGHT = 38.0f;
// A window lower than this is short: the tab leaves out what it can spare.
inline constexpr float SHORT_WINDOW_HEIGHT = 600.0f;

struct LayoutInput {
    TabPosition position = TabPosition::Top;
    float window_width = 0;
    float window_height = 0;
    bool has_tab = false;
    bool sidebar_hidden = false;
    float rail_width = RAIL_RESET;
    float sidebar_width = SIDEBAR_RESET;
};

// The widths as drawn this frame; the stored widths are never changed by them.
struct WindowLayout {
    float rail = 0;               // 0 in the Top layout
    bool rail_collapsed = false;  // Left layout only: the narrow rail
    bool sidebar_gone = true;     // no tab, or the sidebar hidden
    float sidebar = 0;            // meaningful only while the sidebar is shown
};

[[nodiscard]] WindowLayout window_layout(const LayoutInput& input);

// The rail width for a handle dragged to `x` (from the window's left edge): the narrow rail below 130,
// else within 180..320.
[[nodiscard]] float rail_width_at(float x);
// The sidebar width for its handle dragged to `x`: within the room the diff leaves, then within
// 220..560 (the minimum wins on a narrow window).
[[nodiscard]] float sidebar_width_at(float x, TabPosition position, float rail_width, float window_width);

// Writes the layout into the active tab: the width its content gets, whether the window is short,
// whether the sidebar is hidden and, only while it is shown, its width.
void apply_layout(RepoView& view, const LayoutInput& input, const WindowLayout& layout);

// Where a tab dragged from `from` goes when the pointer is at `pointer` over the tab at `to`, whose
// extent on the drag's axis starts at `origin` and is `extent` long: `to` once the pointer has crossed
// that tab's middle, else nothing. `count` is the number of tabs.
[[nodiscard]] std::optional<size_t> reorder_target(size_t from, size_t to, size_t count, double pointer,
                                                   double origin, double extent);
// The active index after the tab at `from` moved to `to`, so that the same tab stays active.
[[nodiscard]] size_t active_after_move(size_t active, size_t from, size_t to);

}  // namespace tavrine::app
