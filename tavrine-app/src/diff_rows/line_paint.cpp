/*
 * Computes where the parts of a diff line stand, in bytes and pixels: gutter digits, the stretch
 * of a long text in view, whitespace marks and the selected extent. The functions share no state
 * and measure by character cells, narrow or wide, instead of asking a font. `visible_range` comes
 * first and `shaped_window` widens its result to chunk edges that stay put while the view scrolls.
 * Byte offsets refer to the display text, where tabs are already spaces.
 */
#include "diff_rows/line_paint.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <tuple>

#include "diff_rows/text_metrics.h"
#include "text/text.h"

namespace tavrine::app::diff_view {
namespace {

// Calls `each(start, end, code point)` for the characters of `text`; an invalid byte is one character.
template <typename F>
void for_each_char(std::string_view text, std::size_t from, std::size_t to, F&& each) {
    // Offsets are 32-bit because the ICU macro works on them, so a text must stay below 2 GiB.
    // `from` has to be the start of a character; a false result from `each` ends the walk.
    for (auto i = static_cast<int32_t>(from), n = static_cast<int32_t>(to); i < n;) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(text.data(), i, n, c);
        if (!each(static_cast<std::size_t>(at), static_cast<std::size_t>(i), c)) return;
    }
}

float char_cell(UChar32 c, float char_width, float wide_cell_width) {
    // ICU reports malformed bytes as a negative code point, which takes one narrow cell.
    return c < 0 ? char_width : cell_width(static_cast<char32_t>(c), char_width, wide_cell_width);
}

}  // namespace

// Start of the kind's block in the glyph atlas: digits 0 to 9 at the base, the sign at base + 10.
uint8_t gutter_base(LineKind kind) {
    switch (kind) {
    case LineKind::Added: return GUTTER_ADDED;
    case LineKind::Removed: return GUTTER_REMOVED;
    case LineKind::Context: break;
    }
    return GUTTER_CONTEXT;
}

std::vector<GutterGlyph> gutter_glyphs(LineKind kind, uint32_t old_number, uint32_t new_number,
                                       GutterNumbers numbers, int digits, float x, float char_width) {
    std::vector<GutterGlyph> out;
    uint8_t base = gutter_base(kind);
    auto column_x = [&](int column) { return x + 8 + static_cast<float>(column) * char_width; };
    auto write = [&](uint32_t number, int last_column) {
        // Digits are written from the right, and 0 writes nothing, which leaves the column blank
        // for a side without the line. With 3 digits and both numbers, old 42 fills columns 1 and
        // 2, new 107 fills 4 to 6, and the sign stands in column 8. `digits` must fit the longest
        // number, or it runs into what is on its left.
        for (int column = last_column; number != 0; --column, number /= 10)
            out.push_back({column_x(column), static_cast<uint8_t>(base + number % 10)});
    };
    int sign_column = 0;
    switch (numbers) {
    case GutterNumbers::Both:
        write(old_number, digits - 1);
        write(new_number, 2 * digits);
        sign_column = 2 * digits + 2;
        break;
    case GutterNumbers::Old:
    case GutterNumbers::New:
        write(numbers == GutterNumbers::Old ? old_number : new_number, digits - 1);
        sign_column = digits + 1;
        break;
    }
    if (kind != LineKind::Context) out.push_back({column_x(sign_column), static_cast<uint8_t>(base + 10)});
    return out;
}

VisibleRange visible_range(std::string_view text, float horizontal_offset, float text_width, float char_width,
                           float wide_cell_width) {
    if (text.size() <= SHAPE_WHOLE_BYTES) return {0, text.size(), 0};
    // Two extra characters past the right edge keep a partly visible one from being cut off.
    float limit = horizontal_offset + text_width + 2 * char_width;
    std::optional<VisibleRange> range;
    float left = 0;
    bool ascii = tavrine::text::is_ascii(text);
    if (ascii && char_width > 0) {
        // Every cell is one character wide: the edges follow by division.
        auto first = static_cast<std::size_t>(std::max(0.0f, std::floor(horizontal_offset / char_width)));
        // Makes up for a division that rounded down: a cell whose right edge is at or before the
        // offset is out of view. At 8 px per cell, offset 1000 and width 400, a long line gives
        // bytes 125 to 178 with 1000 px skipped.
        while (first < text.size() && static_cast<float>(first + 1) * char_width <= horizontal_offset)
            ++first;
        if (first >= text.size())
            return {text.size(), text.size(), static_cast<float>(text.size()) * char_width};
        std::size_t end = first;
        while (end < text.size() && static_cast<float>(end) * char_width <= limit) ++end;
        return {first, end, static_cast<float>(first) * char_width};
    }
    // Cells differ in width here, so the walk adds them up from the line's start. The range opens
    // at the first character reaching past the offset and closes at the first one starting beyond
    // the limit.
    for_each_char(text, 0, text.size(), [&](std::size_t at, std::size_t, UChar32 c) {
        if (range && left > limit) {
            range->end = at;
            return false;
        }
        float right = left + char_cell(c, char_width, wide_cell_width);
        if (!range && right > horizontal_offset) range = VisibleRange{at, text.size(), left};
        left = right;
        return true;
    });
    return range.value_or(VisibleRange{text.size(), text.size(), left});
}

VisibleRange shaped_window(std::string_view text, const VisibleRange& visible, float char_width,
                           std::size_t stagger) {
    // Chunk edges count bytes as cells, which holds for ASCII alone; in other text they could also
    // split a character.
    if (text.size() <= SHAPE_WHOLE_BYTES || !(char_width > 0) || !tavrine::text::is_ascii(text))
        return visible;
    // At least as long as the visible part, so two chunks from the edge before it are sure to
    // contain it. Taking a chunk of 256 and a shift of 97, bytes 300 to 360 give edge 256 and the
    // window 159 to 671.
    const std::size_t chunk = std::max(SHAPE_CHUNK_BYTES, std::bit_ceil(visible.end - visible.start));
    const std::size_t shift = stagger % chunk;
    // The chunk edge at or before the visible start, and the window of two chunks from it (cut at the
    // line's start when that edge would lie before it).
    const std::size_t edge = (std::min(visible.start, text.size()) + shift) / chunk * chunk;
    // The offsets are unsigned, so an edge smaller than the shift would wrap around if subtracted.
    const std::size_t start = edge >= shift ? edge - shift : 0;
    return {start, std::min(text.size(), edge + 2 * chunk - shift), static_cast<float>(start) * char_width};
}

std::vector<WsMark> whitespace_marks(std::string_view text, std::span<const TabExpansion> tabs,
                                     ShowWhitespace show, std::size_t range_start, std::size_t range_end,
                                     float origin, float char_width, float wide_cell_width) {
    std::vector<WsMark> marks;
    if (show == ShowWhitespace::Off) return marks;
    range_end = std::min(range_end, text.size());
    auto tab_at = [&](std::size_t at) -> std::optional<bool> {  // true: a tab's first space
        for (const TabExpansion& tab : tabs)
            if (at >= tab.start && at < tab.start + tab.width) return at == tab.start;
        return std::nullopt;
    };
    float left = 0;
    // The walk starts at byte 0 even when the range starts later, because `left` has to include
    // what is skipped. Leading marks ignore the range and stop at the first character that is not
    // a space.
    for_each_char(text, 0, text.size(), [&](std::size_t at, std::size_t, UChar32 c) {
        bool leading = show == ShowWhitespace::Leading;
        if (leading && c != ' ') return false;
        if (!leading && at >= range_end) return false;
        if (c == ' ' && (leading || at >= range_start)) {
            std::optional<bool> tab = tab_at(at);
            // A plain space gets a dot, a tab's first space the arrow, its other spaces nothing.
            if (!tab || *tab) marks.push_back({left + origin, tab.has_value()});
        }
        left += char_cell(c, char_width, wide_cell_width);
        return true;
    });
    return marks;
}

std::optional<Extent> selection_extent(const std::optional<DiffSelection>& selection, uint8_t row_side,
                                       uint32_t file, uint32_t line, std::string_view text, float origin_x,
                                       float row_right, float char_width, float wide_cell_width) {
    if (!selection || selection->side != row_side) return std::nullopt;
    // Compared by file, then line, then byte, so a selection dragged upwards gives the same extent
    // as one dragged down.
    auto anchor = std::tuple(selection->anchor_file, selection->anchor_line, selection->anchor_byte);
    auto head = std::tuple(selection->head_file, selection->head_line, selection->head_byte);
    auto [start, end] = std::minmax(anchor, head);
    auto here = std::pair(file, line);
    auto start_line = std::pair(std::get<0>(start), std::get<1>(start));
    auto end_line = std::pair(std::get<0>(end), std::get<1>(end));
    if (here < start_line || here > end_line) return std::nullopt;

    std::size_t t = text.size();
    std::size_t s = here == start_line ? std::min<std::size_t>(std::get<2>(start), t) : 0;
    std::size_t e = t;
    bool past_end = true;
    if (here == end_line) {
        e = std::min<std::size_t>(std::get<2>(end), t);
        past_end = selection->line_mode;
        // Nothing is selected on the last line when the end is at its start, unless whole lines
        // are selected; then even a blank line is lit.
        if (s >= e) {
            if (!selection->line_mode) return std::nullopt;
            e = s;
        }
    }
    float x0 = origin_x + mono_width(text.substr(0, s), char_width, wide_cell_width);
    // At least one cell wide, even where the text starts beyond the row's right edge.
    if (past_end) return Extent{x0, std::max(x0 + char_width, row_right)};
    return Extent{x0, x0 + mono_width(text.substr(s, e - s), char_width, wide_cell_width)};
}

// The separator must be the whole line, so a longer rule of equals signs is not taken for one; the
// other markers may carry a label after a space.
bool is_conflict_marker(std::string_view text) {
    if (text == "=======" || text == "<<<<<<<" || text == ">>>>>>>") return true;
    return text.size() >= 8 &&
           (text.starts_with("<<<<<<< ") || text.starts_with(">>>>>>> ") || text.starts_with("||||||| "));
}

}  // namespace tavrine::app::diff_view
