// The text field's state and editing, without a window: the UTF-8 content with the selection and the
// input method's composition as byte offsets on character boundaries, the motions and edits behind
// every `text_input::` action, the mouse, and the input method's operations in UTF-16 units. Geometry
// comes from the lines the element shaped at its last frame (`LayoutState`); tests drive all of it
// with lines of a shaper of their own.
#pragma once

#include "ui/selection.h"
#include "ui/shaped_line.h"
#include "ui/utf16_index.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrine::app {

// The one event of a text field: after every edit of its text through `replace_text` or the input
// method, also one that changed nothing. Filling the field with `set_text` sends none.
struct TextChanged {};

using ui::PointF;
using ui::ShapedLine;

struct RectF {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    [[nodiscard]] float right() const { return x + width; }
    [[nodiscard]] float bottom() const { return y + height; }
    bool operator==(const RectF&) const = default;
};

struct Utf16Range {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const Utf16Range&) const = default;
};

// One logical line (no line feed inside) shaped and wrapped at the field's width.
struct LaidOutLine {
    std::size_t start = 0;  // byte offset of the line's first byte in the displayed text
    std::shared_ptr<const ShapedLine> layout;
};

// What the element wrote back at its last frame; the mouse, vertical motion and the input method's
// geometry read it, so they always refer to what was painted last.
struct LayoutState {
    float line_height = 16;
    float scroll_x = 0;  // single-line fields; never negative
    float scroll_y = 0;  // multi-line fields; never negative
    std::optional<RectF> last_bounds;
    std::shared_ptr<const ShapedLine> last_line_layout;  // single-line fields
    std::vector<LaidOutLine> line_layouts;  // multi-line fields; of the placeholder while the text is empty
};

enum class Lines : std::uint8_t { Single, Multi };

class TextInputModel {
public:
    // `min_lines` must not exceed `max_lines`; a single-line field is one row whatever is given.
    TextInputModel(std::string placeholder, Lines lines, unsigned min_lines = 1, unsigned max_lines = 1);

    // Called after every edit (the `TextChanged` event); the edit is complete when it runs.
    std::function<void()> on_text_changed;

    [[nodiscard]] const std::string& text() const { return content_; }
    [[nodiscard]] const std::string& placeholder() const { return placeholder_; }
    // Replaces the text shown while the field is empty; no event. Grows `placeholder_revision`.
    void set_placeholder(std::string placeholder) {
        placeholder_ = std::move(placeholder);
        ++placeholder_revision_;
    }
    [[nodiscard]] std::uint64_t placeholder_revision() const { return placeholder_revision_; }
    [[nodiscard]] bool multiline() const { return multiline_; }
    [[nodiscard]] unsigned min_lines() const { return min_lines_; }
    [[nodiscard]] unsigned max_lines() const { return max_lines_; }
    // Grows with every change of the text, for caches of what was laid out.
    [[nodiscard]] std::uint64_t revision() const { return revision_; }

    [[nodiscard]] const TextSelection& selection() const { return selection_; }
    [[nodiscard]] ByteRange selected_range() const { return selection_.range; }
    [[nodiscard]] bool selection_reversed() const { return selection_.reversed; }
    [[nodiscard]] std::size_t cursor_offset() const { return selection_.cursor(); }
    [[nodiscard]] std::optional<ByteRange> marked_range() const { return marked_; }
    [[nodiscard]] bool is_selecting() const { return is_selecting_; }
    [[nodiscard]] std::optional<float> goal_x() const { return goal_x_; }
    [[nodiscard]] std::string selected_text() const;

    LayoutState& layout() { return layout_; }
    [[nodiscard]] const LayoutState& layout() const { return layout_; }

    // Fills the field: the cursor goes to the end, the composition is dropped, no event. Bytes that are
    // not UTF-8 (a path, say) are shown as U+FFFD.
    void set_text(std::string_view text);
    void move_cursor_to(std::size_t offset);
    void extend_selection_to(std::size_t offset);
    // Replaces the given UTF-16 range, else the composition, else the selection, puts the cursor after
    // the new text and sends the event.
    void replace_text(std::optional<Utf16Range> range, std::string_view text);

    [[nodiscard]] ByteRange utf16_range_to_bytes(Utf16Range range) const;
    [[nodiscard]] Utf16Range byte_range_to_utf16(ByteRange range) const;
    [[nodiscard]] std::size_t to_utf16(std::size_t byte) const { return index_.to_utf16(content_, byte); }

    // Hit testing over the multi-line layout; a point relative to the top left of the text.
    [[nodiscard]] std::size_t index_for_point(PointF point) const;
    // The offset a row up (-1) or down (+1); sets `goal_x` on the first of a series of vertical moves.
    std::size_t vertical_offset(int direction);
    // The offset under a pointer at `position` (the element's coordinates).
    [[nodiscard]] std::size_t offset_for_position(PointF position) const;

    // The actions. Motions collapse or extend the selection; deletions act on the selection when there
    // is one, else on the extent given; all of them end in `replace_text`.
    void left();
    void right();
    void select_left();
    void select_right();
    void word_left();
    void word_right();
    void select_word_left();
    void select_word_right();
    void home();
    void end();
    void select_home();
    void select_end();
    void select_all();
    void up();
    void down();
    void select_up();
    void select_down();
    void backspace();
    void delete_forward();
    void delete_word_left();
    void delete_to_start();
    void newline();
    // The selected text for the clipboard, none when nothing is selected; `cut` also removes it.
    [[nodiscard]] std::optional<std::string> copy() const;
    std::optional<std::string> cut();
    // Inserts clipboard text, line breaks normalised for the kind of field.
    void paste(std::string_view clipboard);
    [[nodiscard]] static std::string normalize_paste(std::string_view text, Lines lines);

    // The left button: `clicks` as counted by the element (1 press, 2 word, 3 and more all).
    void mouse_down(PointF position, unsigned clicks, bool shift);
    // Pointer motion; `inside` tells whether it is over the field.
    void mouse_move(PointF position, bool inside);
    void mouse_up() { is_selecting_ = false; }
    // A wheel step of `delta` pixels (positive scrolls up); false when the field does not scroll by it
    // (a single-line field leaves the wheel to its ancestors).
    bool wheel(float delta);

    // The input method's operations, in UTF-16 units of the content.
    [[nodiscard]] Utf16Range ime_selected_range() const { return byte_range_to_utf16(selection_.range); }
    [[nodiscard]] std::optional<Utf16Range> ime_marked_range() const;
    [[nodiscard]] std::string text_for_range(Utf16Range range, Utf16Range* adjusted = nullptr) const;
    // Sets the composition: replaces the given range, else the composition, else the selection with
    // `text`, marks it (none when empty) and selects `selection` counted within `text` (none: the cursor
    // after it). Sends the event.
    void replace_and_mark(std::optional<Utf16Range> range, std::string_view text,
                          std::optional<Utf16Range> selection);
    void unmark() { marked_.reset(); }
    // Where a range is drawn, in the element's coordinates; none before the first paint of a
    // single-line field or when the layout cannot place it.
    [[nodiscard]] std::optional<RectF> bounds_for_range(Utf16Range range) const;
    [[nodiscard]] std::optional<std::size_t> character_index_for_point(PointF point) const;

    // The position of a byte offset over the multi-line layout (7.3-style walk), none when the layout
    // cannot place it; (0, 0) without lines.
    [[nodiscard]] std::optional<PointF> multiline_position(std::size_t offset) const;

private:
    void replace_bytes(ByteRange range, std::string_view text);
    void vertical(int direction, bool extend);
    void changed();

    std::string content_;
    std::string placeholder_;
    std::uint64_t placeholder_revision_ = 0;
    Utf16Index index_;
    TextSelection selection_;
    std::optional<ByteRange> marked_;
    bool multiline_;
    unsigned min_lines_;
    unsigned max_lines_;
    bool is_selecting_ = false;
    std::optional<float> goal_x_;
    std::uint64_t revision_ = 0;
    LayoutState layout_;
};

}  // namespace tavrine::app
