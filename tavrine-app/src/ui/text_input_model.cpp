/*
 * Holds the field's text and turns keys, mouse and input method calls into changes of one
 * selection. A motion computes a byte offset, from the text's boundaries or from the last painted
 * layout, and hands it to `move_cursor_to` or `extend_selection_to`. A deletion widens an empty
 * selection first and then erases it through `replace_text`. `replace_text` and `replace_and_mark`
 * both edit through `replace_bytes`, which keeps text, UTF-16 index and revision in step, and end
 * in `changed`. The layout still describes the previous frame after an edit, so offsets found from
 * a point are clamped to the current text.
 */
#include "ui/text_input_model.h"

#include "ui/text_boundaries.h"

#include "text/text.h"

#include <algorithm>
#include <cmath>

namespace tavrine::app {

// A multi-line maximum below the minimum is raised to it: 3 and 1 become 3 and 3.
TextInputModel::TextInputModel(std::string placeholder, Lines lines, unsigned min_lines, unsigned max_lines)
    : placeholder_(std::move(placeholder)),
      multiline_(lines == Lines::Multi),
      min_lines_(multiline_ ? min_lines : 1),
      max_lines_(multiline_ ? std::max(min_lines, max_lines) : 1) {}

std::string TextInputModel::selected_text() const {
    return content_.substr(selection_.range.start, selection_.range.size());
}

void TextInputModel::set_text(std::string_view text) {
    // The text must be in place before the next two steps, since the index is built from it and
    // the cursor goes to its length. The length may differ from the argument's once invalid bytes
    // are replaced.
    content_ = text::is_utf8(text) ? std::string(text) : text::lossy_utf8(text);
    index_.reset(content_);
    selection_.move_to(content_.size());
    marked_.reset();
    ++revision_;
}

// An offset past the end lands at the end. Dropping the goal column makes the next vertical move
// aim from where the cursor now stands.
void TextInputModel::move_cursor_to(std::size_t offset) {
    selection_.move_to(std::min(offset, content_.size()));
    goal_x_.reset();
}

void TextInputModel::extend_selection_to(std::size_t offset) {
    selection_.extend_to(std::min(offset, content_.size()));
    goal_x_.reset();
}

void TextInputModel::replace_bytes(ByteRange range, std::string_view text) {
    // The end is clamped first and the start then to the end, so a reversed range such as 5 to 2
    // becomes the empty range at 2 and `size()` cannot underflow.
    range.end = std::min(range.end, content_.size());
    range.start = std::min(range.start, range.end);
    // Measured before the replacement, because the removed bytes are gone afterwards and the index
    // needs their UTF-16 length to adjust itself.
    std::size_t removed_utf16 =
        Utf16Index::utf16_length(std::string_view(content_).substr(range.start, range.size()));
    content_.replace(range.start, range.size(), text);
    index_.edit(content_, range.start, range.end, text, removed_utf16);
    ++revision_;
}

void TextInputModel::changed() {
    // Calling an empty `std::function` throws, so a model without a listener skips the call.
    if (on_text_changed) on_text_changed();
}

void TextInputModel::replace_text(std::optional<Utf16Range> range, std::string_view text) {
    ByteRange target = range ? utf16_range_to_bytes(*range) : marked_ ? *marked_ : selection_.range;
    replace_bytes(target, text);
    // Replacing bytes 1 to 3 of "abcd" with "X" gives "aXd" and puts the cursor at 1 + 1 = 2. This
    // and the dropped composition come before `changed`, so the listener sees the finished state.
    selection_.move_to(target.start + text.size());
    marked_.reset();
    changed();
}

ByteRange TextInputModel::utf16_range_to_bytes(Utf16Range range) const {
    return {index_.to_byte(content_, range.start), index_.to_byte(content_, range.end)};
}

Utf16Range TextInputModel::byte_range_to_utf16(ByteRange range) const {
    return {index_.to_utf16(content_, range.start), index_.to_utf16(content_, range.end)};
}

namespace {

float height_of(const LaidOutLine& line, float line_height) {
    return static_cast<float>(line.layout->rows()) * line_height;
}

}  // namespace

// Walks down the lines, adding up their heights, until one reaches below the point. With rows of
// 20 and lines of two rows and one, y = 45 passes the first line (40) and falls 5 into the second.
std::size_t TextInputModel::index_for_point(PointF point) const {
    const auto& lines = layout_.line_layouts;
    if (lines.empty()) return 0;
    const float lh = layout_.line_height;
    float top = 0;
    std::size_t chosen = lines.size() - 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        float height = height_of(lines[i], lh);
        if (top + height > point.y) {
            chosen = i;
            break;
        }
        // The last line's height is not added, so for a point below everything `top` is still the
        // top of the last line, which was chosen beforehand.
        if (i + 1 < lines.size()) top += height;
    }
    const LaidOutLine& line = lines[chosen];
    float local_y = point.y - top;
    if (!(local_y > 0)) local_y = 0;
    // Keeps the point inside the line's last row: y = 100 in the same example gives 60, cut to 19.
    local_y = std::min(local_y, height_of(line, lh) - 1);
    std::size_t local = std::min(line.layout->closest_index({point.x, local_y}, lh), line.layout->length());
    return line.start + local;
}

std::size_t TextInputModel::vertical_offset(int direction) {
    const auto& lines = layout_.line_layouts;
    const float lh = layout_.line_height;
    const std::size_t cursor = cursor_offset();
    float total = 0;
    for (const LaidOutLine& line : lines) total += height_of(line, lh);
    // The top of the cursor's row; (0, 0) before the first layout.
    auto position = multiline_position(cursor);
    if (!position) return cursor;
    float x = position->x;
    const float y = position->y;
    if (goal_x_)
        x = *goal_x_;
    else
        goal_x_ = x;
    // Aims at the middle of the neighbouring row, clear of rounding at row edges. With rows of 20
    // and the cursor's row at y = 20, up aims at 10 and down at 50. Up from the first row is
    // negative and goes to the start of the text; down from the last passes `total` and goes to
    // the end.
    float target = y + (static_cast<float>(direction) + 0.5f) * lh;
    if (std::signbit(target)) return 0;
    if (target >= total) return content_.size();
    // While the text is empty the rows are the placeholder's: nothing in them is an offset of ours.
    return std::min(index_for_point({x, target}), content_.size());
}

std::size_t TextInputModel::offset_for_position(PointF p) const {
    // An empty field may show its placeholder, whose layout has offsets that do not exist in the
    // text, so the answer is 0 wherever the pointer is.
    if (content_.empty() || !layout_.last_bounds) return 0;
    const RectF& bounds = *layout_.last_bounds;
    std::size_t offset = 0;
    if (!multiline_) {
        if (!layout_.last_line_layout) return 0;
        offset = layout_.last_line_layout->closest_index(p.x - bounds.x + layout_.scroll_x);
    } else {
        // The pointer is made relative to the text's top left, and the scroll is added back,
        // because the layout is measured from its unscrolled origin.
        offset = index_for_point({p.x - bounds.x, p.y - bounds.y + layout_.scroll_y});
    }
    return std::min(offset, content_.size());
}

// With a selection the key only collapses it to its near edge and does not step further: 2 to 5
// leaves the cursor at 2, and `right` leaves it at 5.
void TextInputModel::left() {
    if (selection_.empty())
        move_cursor_to(prev_grapheme_boundary(content_, cursor_offset()));
    else
        move_cursor_to(selection_.range.start);
}

void TextInputModel::right() {
    if (selection_.empty())
        move_cursor_to(next_grapheme_boundary(content_, cursor_offset()));
    else
        move_cursor_to(selection_.range.end);
}

void TextInputModel::select_left() { extend_selection_to(prev_grapheme_boundary(content_, cursor_offset())); }
void TextInputModel::select_right() {
    extend_selection_to(next_grapheme_boundary(content_, cursor_offset()));
}
void TextInputModel::word_left() { move_cursor_to(prev_word_start(content_, cursor_offset())); }
void TextInputModel::word_right() { move_cursor_to(next_word_end(content_, cursor_offset())); }
void TextInputModel::select_word_left() { extend_selection_to(prev_word_start(content_, cursor_offset())); }
void TextInputModel::select_word_right() { extend_selection_to(next_word_end(content_, cursor_offset())); }
void TextInputModel::home() { move_cursor_to(line_start(content_, cursor_offset())); }
void TextInputModel::end() { move_cursor_to(line_end(content_, cursor_offset())); }
void TextInputModel::select_home() { extend_selection_to(line_start(content_, cursor_offset())); }
void TextInputModel::select_end() { extend_selection_to(line_end(content_, cursor_offset())); }

void TextInputModel::select_all() {
    move_cursor_to(0);
    extend_selection_to(content_.size());
}

// A vertical move keeps aiming at the column of the first in a series: the goal survives the move.
void TextInputModel::vertical(int direction, bool extend) {
    std::size_t target = vertical_offset(direction);
    // Both calls below clear the goal, so it is saved here and put back after them. Starting at x
    // = 90 and crossing a line only 30 wide, the next press still aims at 90.
    auto goal = goal_x_;
    if (extend)
        extend_selection_to(target);
    else
        move_cursor_to(target);
    goal_x_ = goal;
}

void TextInputModel::up() { vertical(-1, false); }
void TextInputModel::down() { vertical(1, false); }
void TextInputModel::select_up() { vertical(-1, true); }
void TextInputModel::select_down() { vertical(1, true); }

// `replace_text` removes the selection, so a bare cursor first selects the grapheme before it; a
// character built of several code points goes as a whole.
void TextInputModel::backspace() {
    if (selection_.empty()) extend_selection_to(prev_grapheme_boundary(content_, cursor_offset()));
    replace_text(std::nullopt, "");
}

void TextInputModel::delete_forward() {
    if (selection_.empty()) extend_selection_to(next_grapheme_boundary(content_, cursor_offset()));
    replace_text(std::nullopt, "");
}

void TextInputModel::delete_word_left() {
    if (selection_.empty()) extend_selection_to(prev_word_start(content_, cursor_offset()));
    replace_text(std::nullopt, "");
}

// The extent runs to the start of the whole text, in a multi-line field too, and not to the start
// of the line.
void TextInputModel::delete_to_start() {
    if (selection_.empty()) extend_selection_to(0);
    replace_text(std::nullopt, "");
}

void TextInputModel::newline() { replace_text(std::nullopt, "\n"); }

std::optional<std::string> TextInputModel::copy() const {
    if (selection_.empty()) return std::nullopt;
    return selected_text();
}

std::optional<std::string> TextInputModel::cut() {
    // Copied before the removal, which empties the selection. With nothing selected the text stays
    // as it is and no event is sent.
    auto text = copy();
    if (text) replace_text(std::nullopt, "");
    return text;
}

// A multi-line field turns CR LF and a lone CR into one line feed: "a\r\nb\rc" becomes "a\nb\nc".
// A single-line field drops the breaks at the end and makes each remaining CR or LF a space, so
// "a\r\nb\n" becomes "a  b" with two spaces.
std::string TextInputModel::normalize_paste(std::string_view text, Lines lines) {
    std::string out;
    out.reserve(text.size());
    if (lines == Lines::Multi) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                out += '\n';
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    }
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    for (char c : text) out += c == '\r' || c == '\n' ? ' ' : c;
    return out;
}

void TextInputModel::paste(std::string_view clipboard) {
    std::string text = normalize_paste(clipboard, multiline_ ? Lines::Multi : Lines::Single);
    // `replace_text` does not check its input, so invalid bytes are replaced here to keep the
    // content UTF-8.
    if (!text::is_utf8(text)) text = text::lossy_utf8(text);
    replace_text(std::nullopt, text);
}

void TextInputModel::mouse_down(PointF position, unsigned clicks, bool shift) {
    std::size_t offset = offset_for_position(position);
    if (clicks <= 1) {
        // Only the single press starts a drag; a double or triple click does not, so small
        // movements after it do not disturb the selected word or text.
        is_selecting_ = true;
        if (shift)
            extend_selection_to(offset);
        else
            selection_.move_to(offset);
    } else if (clicks == 2) {
        // Stepping one grapheme forward first makes a click right before a word's first letter
        // find that word and not the one before: in "foo bar" offset 4 becomes 5, whose word
        // starts at 4.
        std::size_t start = prev_word_start(content_, next_grapheme_boundary(content_, offset));
        std::size_t end = next_word_end(content_, offset);
        move_cursor_to(start);
        extend_selection_to(end);
    } else {
        select_all();
    }
    // Needed for the plain press, which moves the selection directly and not through
    // `move_cursor_to`.
    goal_x_.reset();
}

void TextInputModel::mouse_move(PointF position, bool inside) {
    if (is_selecting_ && inside) extend_selection_to(offset_for_position(position));
}

bool TextInputModel::wheel(float delta) {
    if (!multiline_) return false;
    // A positive delta lowers the offset, stopping at 0: offset 10 with delta 40 gives 0. The step
    // counts as handled even when the offset does not move.
    float scroll = layout_.scroll_y - delta;
    layout_.scroll_y = scroll > 0 ? scroll : 0;
    return true;
}

std::optional<Utf16Range> TextInputModel::ime_marked_range() const {
    if (!marked_) return std::nullopt;
    return byte_range_to_utf16(*marked_);
}

std::string TextInputModel::text_for_range(Utf16Range range, Utf16Range* adjusted) const {
    ByteRange bytes = utf16_range_to_bytes(range);
    // A reversed range yields an empty string at its end. `adjusted` receives the range actually
    // read, mapped back from the bytes.
    bytes.start = std::min(bytes.start, bytes.end);
    if (adjusted) *adjusted = byte_range_to_utf16(bytes);
    return content_.substr(bytes.start, bytes.size());
}

void TextInputModel::replace_and_mark(std::optional<Utf16Range> range, std::string_view text,
                                      std::optional<Utf16Range> selection) {
    ByteRange target = range ? utf16_range_to_bytes(*range) : marked_ ? *marked_ : selection_.range;
    // Done before the edit so that the mark and the selection computed below start where
    // `replace_bytes` really inserts.
    target.start = std::min(target.start, target.end);
    replace_bytes(target, text);
    if (text.empty())
        marked_.reset();
    else
        marked_ = ByteRange{target.start, target.start + text.size()};
    if (selection) {
        // The given selection counts UTF-16 units inside `text`, so it needs an index of that text
        // alone. For "éa" inserted at byte 4, units 1 to 2 are bytes 2 to 3 and the selection
        // becomes 6 to 7. An end before the start is raised to it.
        Utf16Index within(text);
        selection_.range = {target.start + within.to_byte(text, selection->start),
                            target.start + within.to_byte(text, std::max(selection->start, selection->end))};
    } else {
        selection_.range = {target.start + text.size(), target.start + text.size()};
    }
    changed();
}

std::optional<PointF> TextInputModel::multiline_position(std::size_t offset) const {
    const auto& lines = layout_.line_layouts;
    if (lines.empty()) return PointF{};
    const float lh = layout_.line_height;
    float y = 0;
    std::size_t at = lines.size() - 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The end of a line, where its line feed sits, still belongs to that line. In "ab\ncd"
        // offset 2 is the end of the first line and offset 3 the start of the second. An offset
        // past all lines is placed at the end of the last.
        if (offset <= lines[i].start + lines[i].layout->length()) {
            at = i;
            break;
        }
        if (i + 1 < lines.size()) y += height_of(lines[i], lh);
    }
    const LaidOutLine& line = lines[at];
    std::size_t local = offset > line.start ? std::min(offset - line.start, line.layout->length()) : 0;
    auto position = line.layout->position_of(local, lh);
    if (!position) return std::nullopt;
    return PointF{position->x, y + position->y};
}

std::optional<RectF> TextInputModel::bounds_for_range(Utf16Range range) const {
    ByteRange bytes = utf16_range_to_bytes(range);
    const RectF bounds = layout_.last_bounds.value_or(RectF{});
    if (!multiline_) {
        if (!layout_.last_line_layout) return std::nullopt;
        const ShapedLine& line = *layout_.last_line_layout;
        float left = bounds.x - layout_.scroll_x;
        float x1 = left + line.x_of(bytes.start);
        float x2 = left + line.x_of(bytes.end);
        return RectF{x1, bounds.y, x2 - x1, bounds.height};
    }
    auto position = multiline_position(bytes.start);
    if (!position) return std::nullopt;
    // A multi-line range is reported by its start alone, as a box 2 pixels wide and one row high;
    // the range's end plays no part.
    return RectF{bounds.x + position->x, bounds.y + position->y - layout_.scroll_y, 2, layout_.line_height};
}

std::optional<std::size_t> TextInputModel::character_index_for_point(PointF point) const {
    if (content_.empty()) return 0;
    if (!layout_.last_bounds) return std::nullopt;
    const RectF& bounds = *layout_.last_bounds;
    if (multiline_) {
        std::size_t byte = index_for_point({point.x - bounds.x, point.y - bounds.y + layout_.scroll_y});
        return to_utf16(std::min(byte, content_.size()));
    }
    if (!layout_.last_line_layout) return std::nullopt;
    float x = point.x - bounds.x + layout_.scroll_x;
    // Right of a single line's text there is no character, so the answer is none, whereas a
    // multi-line field gives the nearest offset.
    if (x >= layout_.last_line_layout->width()) return std::nullopt;
    // Asks for the character under the point, unlike `offset_for_position`, which wants the
    // closest cursor place. If the line finds none, the first character is reported.
    std::size_t byte = layout_.last_line_layout->index_at(x).value_or(0);
    return to_utf16(std::min(byte, content_.size()));
}

}  // namespace tavrine::app
