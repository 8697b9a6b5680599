/*
 * Turns pointer positions into text positions and runs the selection drag built on them.
 * `hit_test` goes from a point to a row, then to a file, line, side and byte, and `extend_to_unit`
 * widens that byte to a word or line. `press` starts the state kept in `view.drag` and
 * `view.selection`, `update_drag` moves the selection's free end while the anchor holds, and
 * `end_drag` resets the drag and copies the location if a gutter press never left its line.
 * Throughout, side 1 is left of the divider, 0 is right of it and 2 is the unified view.
 */
#include "diff_view/pointer.h"

#include <unicode/utf8.h>

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

#include "diff_view/diff_widget.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "ui/text_boundaries.h"

namespace tavrine::app::diff_view {

namespace {

const std::vector<model::FileHandle>& files_of(const DiffView& view) {
    // A static list gives the returned reference something to point at when no diff is loaded.
    static const std::vector<model::FileHandle> none;
    const auto& model = view.shown_model();
    return model && model->shared ? model->shared->files : none;
}

float text_left_of(const DiffFrame& frame, uint8_t side) {
    return side == 0 ? frame.divider_x + frame.gutter.gutter
                     : float(frame.bounds.left()) + frame.gutter.gutter;
}

// The line a row shows on `side`, when it is a line row of that side.
std::optional<uint32_t> line_on_side(const Row& row, uint8_t side) {
    if (side == 2) return row.kind == RowKind::UnifiedLine ? std::optional(row.b) : std::nullopt;
    if (row.kind != RowKind::SplitLine) return std::nullopt;
    // A split row keeps its left line in `b` and its right line in `c`; `NO_LINE` marks a side
    // that shows none.
    uint32_t line = side == 1 ? row.b : row.c;
    return line == NO_LINE ? std::nullopt : std::optional(line);
}

float clamped_content_y(const DiffView& view, const DiffFrame& frame, float y) {
    float total = view.rows()->total_height();
    // Converts to a height in the whole content: with the view's top at 100 and a scroll of 40, y
    // = 130 becomes 70. Points outside are pulled in, and the half pixel keeps the lowest one
    // within the last row instead of on its end. The inner max keeps the range valid for empty
    // content.
    return std::clamp(y - float(frame.bounds.top()) + view.scroll_offset(), 0.f, std::max(total - 0.5f, 0.f));
}

}  // namespace

// A length in bytes, not characters. Anything out of range counts as an empty line.
uint32_t line_end(const std::vector<model::FileHandle>& files, uint32_t file, uint32_t line) {
    if (file >= files.size() || !files[file] || line >= files[file]->lines.size()) return 0;
    return uint32_t(files[file]->line_text(line).size());
}

// Finds the character boundary nearest to `x`, as a byte offset. `text_left` must belong to the
// side being measured, because the distance is taken from there with the sideways scroll added.
uint32_t offset_at_x(const DiffView& view, const DiffFrame& frame, uint32_t file, uint32_t line, float x,
                     float text_left) {
    const auto& files = files_of(view);
    if (file >= files.size() || line >= files[file]->lines.size() || frame.metrics.char_width <= 0) return 0;
    const float r = x - text_left + view.scroll_x();
    if (r <= 0) return 0;
    std::string_view text = files[file]->line_text(line);
    const float cw = frame.metrics.char_width, wide = frame.metrics.wide_cell_width;
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
    // In ASCII text one byte is one cell, so a division does it: 27 pixels at 10 per cell round to
    // byte 3. Past the end the result is the line's length.
    if (ascii) return uint32_t(std::min<double>(std::round(double(r) / cw), double(text.size())));
    float sum = 0;
    int32_t i = 0;
    const int32_t n = int32_t(text.size());
    while (i < n) {
        int32_t next = i;
        UChar32 c;
        U8_NEXT(text.data(), next, n, c);
        // Bytes that are not valid UTF-8 decode to a negative value and take one normal cell.
        float width = c < 0 ? cw : cell_width(char32_t(c), cw, wide);
        // The left half of a cell means before the character, the right half after it. A 20 pixel
        // cell starting at 10 is passed only from 20 on.
        if (r < sum + width / 2) break;
        sum += width;
        i = next;
    }
    return uint32_t(i);
}

std::optional<PointerHit> hit_test(const DiffView& view, const DiffFrame& frame, QPointF point) {
    const RowLayout& layout = *view.rows();
    if (frame.empty || layout.rows.empty() || files_of(view).empty()) return std::nullopt;
    const QRectF& b = frame.bounds;
    const float x = float(point.x()), y = float(point.y());
    // The strip along the right edge is not text, so points on it hit nothing.
    if (x < b.left() || x >= b.right() - STRIP_WIDTH) return std::nullopt;
    if (y < b.top() || y > b.bottom() || y < frame.content_top) return std::nullopt;
    auto r = layout.row_at(clamped_content_y(view, frame, y));
    if (!r) return std::nullopt;
    const Row& row = layout.rows[*r];
    uint8_t side = 2;
    if (frame.split) side = x < frame.divider_x ? 1 : 0;
    auto line = line_on_side(row, side);
    // Headers and the blank side of a split row have no line here, so `press` treats them as a
    // miss.
    if (!line || row.a >= files_of(view).size()) return std::nullopt;
    const float left = text_left_of(frame, side);
    // With a sideways scroll a point in the gutter can still yield a byte above 0. Gutter presses
    // work on whole lines and ignore it.
    return PointerHit{row.a, *line, offset_at_x(view, frame, row.a, *line, x, left), side, x < left};
}

// Returns the start and the exclusive end of the unit around `at`. For a character both are `at`
// itself, an empty range.
std::pair<TextPos, TextPos> extend_to_unit(const DiffView& view, TextPos at, Granularity unit) {
    if (unit == Granularity::Character) return {at, at};
    const auto& files = files_of(view);
    const uint32_t end = line_end(files, at.file, at.line);
    if (unit == Granularity::Line) return {{at.file, at.line, 0}, {at.file, at.line, end}};
    if (end == 0) return {{at.file, at.line, 0}, {at.file, at.line, 0}};
    std::string_view text = files[at.file]->line_text(at.line);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t n = int32_t(text.size());
    int32_t i = std::min<int32_t>(int32_t(at.byte), n);
    U8_SET_CP_START(bytes, 0, i);
    // At the end of the line there is no character to classify, so the last one is used and a
    // double click past the text picks its last unit.
    if (i == n) U8_BACK_1(bytes, 0, i);
    auto class_at = [&](int32_t pos) {
        UChar32 c;
        U8_GET(bytes, 0, pos, n, c);
        return char_class(c < 0 ? U'\uFFFD' : char32_t(c));
    };
    const CharClass k = class_at(i);
    int32_t from = i;
    // Grows both ways while the class stays the same, one code point at a time so that no end
    // falls inside a character. In "ab  cd" byte 3 takes both spaces, bytes 2 to 4.
    while (from > 0) {
        int32_t prev = from;
        U8_BACK_1(bytes, 0, prev);
        if (class_at(prev) != k) break;
        from = prev;
    }
    int32_t to = i;
    while (to < n) {
        if (class_at(to) != k) break;
        U8_FWD_1(bytes, to, n);
    }
    return {{at.file, at.line, uint32_t(from)}, {at.file, at.line, uint32_t(to)}};
}

std::string location_text(const model::FileModel& file, uint32_t line, bool old_side_press) {
    if (line >= file.lines.size()) return file.path;
    const model::LineNo l = file.numbers(line);
    // A line without a new number can only be named by its old one. A context line has both: with
    // old 10 and new 12, a press on the old side gives 10 and any other gives 12.
    if (l.new_no != 0 && !(old_side_press && file.lines[line].kind == tavrine::LineKind::Context))
        return file.path + ":" + std::to_string(l.new_no);
    return t("copy-location-old",
             {{"path", file.old_path().value_or(file.path)}, {"line", std::to_string(l.old_no)}});
}

void press(DiffView& view, const DiffFrame& frame, const Press& p) {
    // The selection's bars float over the lines: a press there is theirs and keeps the selection.
    for (const QRectF& rect : frame.action_bar.covered())
        if (rect.contains(p.point)) return;
    auto hit = hit_test(view, frame, p.point);
    // A press on no line clears the selection and stops any drag, so later moves do nothing.
    if (!hit) {
        view.selection.reset();
        view.drag = {};
        view.request_redraw();
        return;
    }
    const TextPos at{hit->file, hit->line, hit->byte};
    const auto& files = files_of(view);
    view.pick_hunk(hit->file, hit->line);
    SelectionDrag drag;
    drag.side = hit->side;
    drag.pointer_x = float(p.point.x());
    drag.pointer_y = float(p.point.y());
    // Kept as a height in the content, so the drag's direction is still judged rightly after the
    // view scrolls.
    drag.press_y = view.scroll_offset() + float(p.point.y() - frame.bounds.top());
    // Shift extends only a selection on the same side; otherwise the press starts afresh below.
    if (p.shift && view.selection && view.selection->side == hit->side) {
        DiffSelection& s = *view.selection;
        TextPos anchor, head = at;
        // Once whole lines are selected the extension stays in whole lines, even when the press is
        // on text.
        bool line_mode = s.line_mode || hit->in_gutter;
        if (line_mode) {
            TextPos first = s.start(), last = s.end();
            if (std::pair(at.file, at.line) < std::pair(first.file, first.line))
                anchor = {last.file, last.line, line_end(files, last.file, last.line)};
            else
                anchor = {first.file, first.line, 0};
            TextPos line_start{at.file, at.line, 0},
                line_stop{at.file, at.line, line_end(files, at.file, at.line)};
            // The free end takes the far edge of the pressed line, so that this line is covered
            // whole in either direction.
            head = line_start < anchor ? line_start : line_stop;
            drag.granularity = Granularity::Line;
        } else {
            anchor = s.anchor();
            drag.granularity = Granularity::Character;
        }
        s = DiffSelection::between(anchor, head, hit->side, line_mode);
        drag.state = SelectionDrag::State::Dragging;
        drag.anchor_start = drag.anchor_end = anchor;
    } else if (hit->in_gutter) {
        auto [start, end] = extend_to_unit(view, at, Granularity::Line);
        drag.granularity = Granularity::Line;
        drag.anchor_start = start;
        drag.anchor_end = end;
        // A single press in the gutter may become a copy or a drag, so nothing is selected yet.
        // The location text is made now and used only if the pointer is released on this line.
        if (p.clicks <= 1) {
            // The unified view has no old side to press, so its context lines give their new
            // number.
            bool old_side = frame.split && hit->side == 1;
            drag.state = SelectionDrag::State::PendingCopy;
            drag.pending = location_text(*files[hit->file], hit->line, old_side);
            view.selection.reset();
        } else {
            drag.state = SelectionDrag::State::Dragging;
            view.selection = DiffSelection::between(start, end, hit->side, true);
        }
    } else {
        drag.granularity = p.clicks >= 3   ? Granularity::Line
                           : p.clicks == 2 ? Granularity::Word
                                           : Granularity::Character;
        auto [start, end] = extend_to_unit(view, at, drag.granularity);
        view.selection = DiffSelection::between(start, end, hit->side, drag.granularity == Granularity::Line);
        drag.state = SelectionDrag::State::Dragging;
        // Both ends of the pressed unit are kept, so that `update_drag` can hold all of it
        // whichever way the pointer goes.
        drag.anchor_start = start;
        drag.anchor_end = end;
    }
    view.drag = std::move(drag);
    view.request_redraw();
}

void update_drag(DiffView& view, const DiffFrame& frame, QPointF point) {
    SelectionDrag& drag = view.drag;
    if (drag.state == SelectionDrag::State::Idle) return;
    drag.pointer_x = float(point.x());
    drag.pointer_y = float(point.y());
    const RowLayout& layout = *view.rows();
    const auto& files = files_of(view);
    if (layout.rows.empty() || files.empty()) return;
    // Clamping lets a drag go on outside the view, at the nearest height the content has.
    const float y = clamped_content_y(view, frame, float(point.y()));
    auto r = layout.row_at(y);
    if (!r) return;
    const Row& row = layout.rows[*r];
    std::optional<TextPos> at;
    // Uses the side where the drag began, not the one under the pointer, so crossing the divider
    // does not switch sides.
    if (auto line = line_on_side(row, drag.side); line && row.a < files.size()) {
        at =
            TextPos{row.a, *line,
                    offset_at_x(view, frame, row.a, *line, float(point.x()), text_left_of(frame, drag.side))};
    } else {
        // Over a header, card or gap: the nearest line of the drag's side in the drag's direction first.
        auto above = [&]() -> std::optional<TextPos> {
            // The test comes before the decrement, so the search starts at the row above and stops
            // after row 0 without wrapping.
            for (size_t i = *r; i-- > 0;) {
                const Row& x = layout.rows[i];
                if (auto line = line_on_side(x, drag.side); line && x.a < files.size())
                    return TextPos{x.a, *line, line_end(files, x.a, *line)};
            }
            return std::nullopt;
        };
        auto below = [&]() -> std::optional<TextPos> {
            for (size_t i = *r + 1; i < layout.rows.size(); ++i) {
                const Row& x = layout.rows[i];
                if (auto line = line_on_side(x, drag.side); line && x.a < files.size())
                    return TextPos{x.a, *line, 0};
            }
            return std::nullopt;
        };
        // A line found above is taken to its end and one found below at byte 0. Dragging down onto
        // a header thus takes the line before it in full and nothing after it.
        if (y >= drag.press_y) {
            at = above();
            if (!at) at = below();
        } else {
            at = below();
            if (!at) at = above();
        }
    }
    if (!at) return;
    if (drag.state == SelectionDrag::State::PendingCopy) {
        // Moves within the pressed line keep the copy waiting, so a shaky click still copies. The
        // first move to another line drops it for good.
        if (at->file == drag.anchor_start.file && at->line == drag.anchor_start.line) return;
        drag.pending.clear();
        drag.state = SelectionDrag::State::Dragging;
    }
    auto [s, e] = extend_to_unit(view, *at, drag.granularity);
    const bool line_mode = drag.granularity == Granularity::Line;
    // The pressed unit stays selected in both directions. With a word at bytes 4 to 7, dragging to
    // one at 10 to 13 gives 4 to 13, and dragging back to one at 0 to 3 runs from 7 to 0.
    if (s >= drag.anchor_start)
        view.selection = DiffSelection::between(drag.anchor_start, e, drag.side, line_mode);
    else
        view.selection = DiffSelection::between(drag.anchor_end, s, drag.side, line_mode);
}

void end_drag(DiffView& view) {
    // The view's drag is reset before the event goes out, so whoever handles it finds no drag
    // running. The selection is left as it stands.
    SelectionDrag drag = std::exchange(view.drag, SelectionDrag{});
    if (drag.state == SelectionDrag::State::PendingCopy) {
        QGuiApplication::clipboard()->setText(to_qstring(drag.pending));
        view.emit_event(diff_event::StatusMessage{t("status-copied", {{"what", drag.pending}})});
    }
    view.request_redraw();
}

}  // namespace tavrine::app::diff_view
