// The measures of the diff's monospace text, the widths the comment cards are laid out at, and the
// pre-shaped glyphs of the line-number gutter. Everything here is pure but for shaping, which goes
// through a `ui::Shaper` so that tests can use a fixed-advance one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "services/theme.h"
#include "ui/shaped_line.h"

namespace tavrine::app::diff_view {

// Used when the font cannot give the advance of "m", so the view still lays out.
inline constexpr float FALLBACK_CHAR_WIDTH = 7.8f;

struct TextMetrics {
    float font_size = 13;
    float line_height = 20;
    float char_width = FALLBACK_CHAR_WIDTH;
    float wide_cell_width = FALLBACK_CHAR_WIDTH;  // an East Asian wide character's cell
    bool operator==(const TextMetrics&) const = default;
};

// round(font size × 20 / 13): 20 at the default 13 px.
[[nodiscard]] float line_height_for(float font_size);

// `mono_font` at a font size in pixels.
[[nodiscard]] QFont mono_font_at(float font_size);

// The metrics of `mono_font` at `font_size`: the advance of "m" (7.8 when the shaper gives none) and the
// wider of that and the shaped width of "日".
[[nodiscard]] TextMetrics text_metrics(float font_size, const ui::Shaper& shaper);

// The cell a character takes in the monospace grid: the wide cell for East Asian wide and full-width
// characters, nothing for combining marks and other zero-width characters, one character width else.
[[nodiscard]] float cell_width(char32_t c, float char_width, float wide_cell_width);

// The display width of `text`: ASCII by multiplication, anything else the sum of its cells (an invalid
// byte takes one cell, as its replacement character would).
[[nodiscard]] float mono_width(std::string_view text, float char_width, float wide_cell_width);

// Where a comment card sits, which decides how much of the content width it may take.
enum class CardPlace : uint8_t {
    Unified,         // any comment in the unified layout
    SplitLine,       // anchored to a line, in the split layout (one half)
    SplitFileLevel,  // anchored to no line, in the split layout (the whole width)
};

inline constexpr float MIN_CARD_WIDTH = 200;

// The width a comment card is laid out and drawn at, given the content width, the gutter's digit count
// `digits` and the character width; never under MIN_CARD_WIDTH.
[[nodiscard]] float card_width(float content_width, int digits, float char_width, CardPlace place);

// The 34 one-character lines the gutter is drawn from: digits and "+" in the added colour (0-10), digits
// and "-" in the removed colour (11-21), digits and " " in the line-number colour (22-32), and "→" (33).
inline constexpr std::size_t GUTTER_GLYPH_COUNT = 34;
inline constexpr std::size_t GUTTER_ADDED = 0, GUTTER_REMOVED = 11, GUTTER_CONTEXT = 22, GUTTER_ARROW = 33;

struct GutterGlyphs {
    std::array<ui::ShapedLine, GUTTER_GLYPH_COUNT> glyphs;
    std::size_t palette_index = 0;
    float font_size = 0;
};

// The runs the glyph at `index` is shaped with, in `palette`'s colours (the digits of the added and
// removed entries at 0.7 of their colour's alpha, the arrow in muted text at 0.5).
[[nodiscard]] ui::TextRun gutter_glyph_run(std::size_t index, const Palette& palette, float font_size);

[[nodiscard]] std::shared_ptr<const GutterGlyphs> build_gutter_glyphs(const Palette& palette,
                                                                      std::size_t palette_index,
                                                                      float font_size,
                                                                      const ui::Shaper& shaper);

// Rebuilds `glyphs` when none are stored or they were built for another palette or font size; true when
// it rebuilt them. Shared and immutable, so prepared line pieces may keep them past a rebuild.
bool refresh_gutter_glyphs(std::shared_ptr<const GutterGlyphs>& glyphs, const Palette& palette,
                           std::size_t palette_index, float font_size, const ui::Shaper& shaper);

}  // namespace tavrine::app::diff_view
