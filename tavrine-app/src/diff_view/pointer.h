// The mouse over the diff's lines: which line, side and byte a point falls on, the units a press
// selects (character, word, line), and the press, drag and release that make a `DiffSelection` or copy
// a line's location. Geometry comes from the frame last painted, so a test drives it with real frames.
#pragma once

#include <QPointF>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diff_rows/state.h"
#include "model/diff_model.h"

namespace tavrine::app {

class DiffView;

namespace diff_view {

struct DiffFrame;

struct PointerHit {
    uint32_t file = 0, line = 0, byte = 0;
    uint8_t side = 2;  // as in DiffSelection
    bool in_gutter = false;
    bool operator==(const PointerHit&) const = default;
};

// The display text's length of a line; 0 outside the model.
[[nodiscard]] uint32_t line_end(const std::vector<model::FileHandle>& files, uint32_t file, uint32_t line);

// The line under `point` (viewport coordinates): none off the lines, over the scrollbar strip or above
// the content top (under the pinned header).
[[nodiscard]] std::optional<PointerHit> hit_test(const DiffView& view, const DiffFrame& frame, QPointF point);

// The byte boundary nearest `x` in a line whose text starts at `text_left`: ASCII by the grid, anything
// else by each character's cell, a character counting as passed once `x` reaches its middle.
[[nodiscard]] uint32_t offset_at_x(const DiffView& view, const DiffFrame& frame, uint32_t file, uint32_t line,
                                   float x, float text_left);

// The character, word (a run of one character class) or whole line at `at`.
[[nodiscard]] std::pair<TextPos, TextPos> extend_to_unit(const DiffView& view, TextPos at, Granularity unit);

// What a release after a click on a line's number copies: "path:new" or, for a line with no new side
// and for a context line pressed on the old split side, the old number of the old path.
[[nodiscard]] std::string location_text(const model::FileModel& file, uint32_t line, bool old_side_press);

struct Press {
    QPointF point;
    bool shift = false;
    unsigned clicks = 1;  // 1 single, 2 double, 3 or more triple
};

// A left press that the scrollbar and the cards left to the text; changes the selection and the drag.
void press(DiffView& view, const DiffFrame& frame, const Press& p);
// The pointer moved, or the view autoscrolled, while a drag is on.
void update_drag(DiffView& view, const DiffFrame& frame, QPointF point);
// The button went up (or is found up): a pending location goes to the clipboard.
void end_drag(DiffView& view);

}  // namespace diff_view
}  // namespace tavrine::app
