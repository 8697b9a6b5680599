// The pure parts of preparing a diff line for painting: where the gutter's digits and sign go, which
// part of a long line is visible, where whitespace marks go, the selected extent on a line and the
// merge-conflict marker test. Shared with selection, copying and scrolling.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "diff_rows/state.h"

namespace tavrine::app::diff_view {

// A digit or sign of the gutter: an index into the gutter glyphs, at x in window coordinates.
struct GutterGlyph {
    float x = 0;
    uint8_t glyph = 0;
    bool operator==(const GutterGlyph&) const = default;
};

// A whitespace mark: a tab's arrow or a space's dot, at x in window coordinates.
struct WsMark {
    float x = 0;
    bool is_tab = false;
    bool operator==(const WsMark&) const = default;
};

enum class LineKind : uint8_t { Context = 0, Added = 1, Removed = 2 };
// Which numbers a gutter shows: both (unified), the old one (old half of a split row), the new one.
enum class GutterNumbers : uint8_t { Both = 0, Old = 1, New = 2 };
enum class ShowWhitespace : uint8_t { Off = 0, Leading = 1, All = 2 };

// The glyph base of a line kind in the gutter glyphs; digit n is base + n and the sign base + 10.
[[nodiscard]] uint8_t gutter_base(LineKind kind);

// The digits of the line numbers (0 meaning the line has no such side) right-aligned in columns one
// character wide from x + 8, and the sign for added and removed lines.
[[nodiscard]] std::vector<GutterGlyph> gutter_glyphs(LineKind kind, uint32_t old_number, uint32_t new_number,
                                                     GutterNumbers numbers, int digits, float x,
                                                     float char_width);

// Lines up to this many bytes are shaped whole; longer ones only where they can be seen.
inline constexpr std::size_t SHAPE_WHOLE_BYTES = 1000;

// The byte range of a line that is shaped, and the width of what lies before it.
struct VisibleRange {
    std::size_t start = 0, end = 0;
    float skipped = 0;
    bool operator==(const VisibleRange&) const = default;
};

// From the first character whose right edge passes `horizontal_offset` to before the first whose left
// edge lies beyond offset + `text_width` + 2 character widths; empty when nothing reaches the offset,
// and then skipping the whole line, so that what follows it (the no-newline marker) keeps its place.
[[nodiscard]] VisibleRange visible_range(std::string_view text, float horizontal_offset, float text_width,
                                         float char_width, float wide_cell_width);

// A long line of ASCII is shaped in whole chunks around its visible range, at least this many bytes
// each, so that while it scrolls sideways the same shaped window serves frame after frame.
inline constexpr std::size_t SHAPE_CHUNK_BYTES = 256;

// The part of a line that is shaped and drawn from: `visible` itself, but for a line over
// SHAPE_WHOLE_BYTES of ASCII the two chunks from the one holding the visible range's start, chunks being
// SHAPE_CHUNK_BYTES or the visible range's length rounded up to a power of two, if more. The chunks of a
// line start `stagger` bytes (modulo the chunk) before the multiples of the chunk: lines given different
// staggers move to their next window in different frames while they scroll sideways together.
[[nodiscard]] VisibleRange shaped_window(std::string_view text, const VisibleRange& visible, float char_width,
                                         std::size_t stagger = 0);

// Where a TAB of the source line went in the display text: the first of its spaces and their count.
struct TabExpansion {
    uint32_t start = 0;
    uint32_t width = 0;
};

// The marks for the spaces of `text` (only its leading ones with Leading, those of [range_start,
// range_end) with All): a tab mark at the first space of each tab's expansion, nothing for its other
// spaces, a dot for any other space. x = the space's left edge + `origin`.
[[nodiscard]] std::vector<WsMark> whitespace_marks(std::string_view text, std::span<const TabExpansion> tabs,
                                                   ShowWhitespace show, std::size_t range_start,
                                                   std::size_t range_end, float origin, float char_width,
                                                   float wide_cell_width);

struct Extent {
    float x0 = 0, x1 = 0;
    bool operator==(const Extent&) const = default;
};

// The selected extent on line `line` of file `file` whose display text is `text`, seen from a row of
// `row_side` (0 new half, 1 old half, 2 unified); none when nothing of it is selected.
[[nodiscard]] std::optional<Extent> selection_extent(const std::optional<DiffSelection>& selection,
                                                     uint8_t row_side, uint32_t file, uint32_t line,
                                                     std::string_view text, float origin_x, float row_right,
                                                     float char_width, float wide_cell_width);

// A merge-conflict marker line: "=======", "<<<<<<<" or ">>>>>>>" alone, or "<<<<<<< ", ">>>>>>> " or
// "||||||| " followed by anything.
[[nodiscard]] bool is_conflict_marker(std::string_view text);

}  // namespace tavrine::app::diff_view
