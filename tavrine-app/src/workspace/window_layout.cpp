/*
 * Computes rail and sidebar widths, tab drop targets and the active index from plain values. Only
 * apply_layout touches a view, passing on the result that window_layout made from the same input.
 */
#include "workspace/window_layout.h"

#include <algorithm>

#include "repo_view/repo_view.h"

namespace tavrine::app {

// The rail gives way before the sidebar. At 700 wide with rail 224 and sidebar 300, 700 - 224 -
// 220 = 256 is under 360, so the rail drops to 84 and the sidebar gets 700 - 84 - 360 = 256.
WindowLayout window_layout(const LayoutInput& in) {
    WindowLayout out;
    out.sidebar_gone = !in.has_tab || in.sidebar_hidden;
    if (in.position == TabPosition::Left) {
        out.rail = in.rail_width;
        const float sidebar_room = out.sidebar_gone ? 0.0f : SIDEBAR_MIN;
        if (in.rail_width > RAIL_NARROW && in.window_width - in.rail_width - sidebar_room < DIFF_MIN_WIDTH)
            out.rail = RAIL_NARROW;
        out.rail_collapsed = out.rail <= RAIL_NARROW;
    }
    if (!out.sidebar_gone)
        out.sidebar =
            std::max(std::min(in.sidebar_width, in.window_width - out.rail - DIFF_MIN_WIDTH), SIDEBAR_MIN);
    return out;
}

float rail_width_at(float x) {
    if (x < 130.0f) return RAIL_NARROW;
    return std::min(std::max(x, 180.0f), 320.0f);
}

float sidebar_width_at(float x, TabPosition position, float rail_width, float window_width) {
    const float rail = position == TabPosition::Left ? rail_width : 0.0f;
    const float limit = window_width - rail - DIFF_MIN_WIDTH;
    float w = std::min(x - rail, limit);
    // The minimum is applied after the room limit, which can be smaller or even negative.
    if (w < SIDEBAR_MIN) w = SIDEBAR_MIN;
    if (w > SIDEBAR_MAX) w = SIDEBAR_MAX;
    return w;
}

void apply_layout(RepoView& view, const LayoutInput& input, const WindowLayout& layout) {
    view.window_is_short = input.window_height < SHORT_WINDOW_HEIGHT;
    // Through the view, so that its frame follows.
    view.set_layout_inputs(input.window_width - layout.rail,
                           layout.sidebar_gone ? view.sidebar_width : layout.sidebar, layout.sidebar_gone);
}

std::optional<size_t> reorder_target(size_t from, size_t to, size_t count, double pointer, double origin,
                                     double extent) {
    // The end is exclusive, so a pointer on the border of two adjoining tabs belongs to one.
    if (!(origin <= pointer && pointer < origin + extent)) return std::nullopt;
    const double middle = origin + extent * 0.5;
    if (to == from || to >= count || from >= count) return std::nullopt;
    if ((from < to && pointer > middle) || (to < from && pointer < middle)) return to;
    return std::nullopt;
}

// With active 2, moving tab 0 to 3 gives 1, and moving tab 3 to 0 gives 3.
size_t active_after_move(size_t active, size_t from, size_t to) {
    if (from == active) return to;
    if (from < active && active <= to) return active - 1;
    if (to <= active && active < from) return active + 1;
    return active;
}

}  // namespace tavrine::app
