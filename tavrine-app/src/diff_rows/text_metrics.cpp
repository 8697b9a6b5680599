/*
 * Turns a font size into the measurements that diff rows are laid out with, and shapes the
 * gutter's characters ahead of drawing. Two sample characters are shaped to find the narrow and
 * wide advances; text widths are then summed from those two numbers without shaping the text
 * itself. The gutter glyphs are shaped as one set and kept until the palette index or font size
 * changes. Both paths take their font from the same small per-thread store.
 */
#include "diff_rows/text_metrics.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "services/fonts.h"
#include "text/text.h"
#include "ui/hidden_chars.h"

namespace tavrine::app::diff_view {
namespace {

// The advance of `text` shaped on one row; none when the shaper gives nothing usable.
std::optional<float> advance_of(std::string_view text, float font_size, const ui::Shaper& shaper) {
    ui::TextRun run;
    run.length = text.size();
    run.font = mono_font_at(font_size);
    run.color = palette().text;
    ui::ShapedLine line = shaper.shape(text, std::span(&run, 1), std::nullopt);
    float width = line.width();
    // An unusable width becomes none here, so each caller picks its own fallback.
    if (!std::isfinite(width) || width <= 0) return std::nullopt;
    return width;
}

constexpr std::string_view GLYPH_TEXTS[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

}  // namespace

// Keeps a 20 to 13 ratio in whole units: size 13 gives 20, size 14 gives 21.54 and so 22.
float line_height_for(float font_size) { return std::round(font_size * 20.0f / 13.0f); }

QFont mono_font_at(float font_size) {
    // Every line of a frame asks for one or two sizes: the fonts made last are handed out again, so that
    // a frame's runs share one font, which copies and compares at once. Kept for the thread's life.
    struct Made {
        int pixels = 0;
        QFont font;
    };
    // Only the pointer is thread-local, so no font destructor runs when the thread ends.
    thread_local auto* made = new std::array<std::optional<Made>, 2>();
    // Sizes that round to the same pixel count share a font, and the floor of 1 keeps the pixel
    // size positive.
    const int pixels = std::max(1, static_cast<int>(std::lround(font_size)));
    for (const auto& m : *made)
        if (m && m->pixels == pixels) return m->font;
    // A miss drops the font made earlier of the two. Hits don't reorder them, so three sizes asked
    // for in rotation would miss every time.
    QFont font = mono_font();
    font.setPixelSize(pixels);
    (*made)[1] = std::move((*made)[0]);
    (*made)[0] = Made{pixels, font};
    return font;
}

TextMetrics text_metrics(float font_size, const ui::Shaper& shaper) {
    TextMetrics metrics;
    metrics.font_size = font_size;
    metrics.line_height = line_height_for(font_size);
    metrics.char_width = advance_of("m", font_size, shaper).value_or(FALLBACK_CHAR_WIDTH);
    // A missing wide advance counts as 0, so the maximum falls back to the narrow width.
    metrics.wide_cell_width = std::max(metrics.char_width, advance_of("日", font_size, shaper).value_or(0));
    return metrics;
}

float cell_width(char32_t c, float char_width, float wide_cell_width) {
    auto code = static_cast<UChar32>(c);
    // Hidden characters are drawn as a one-cell picture (line_runs); the joiners left invisible take none.
    if (ui::is_hidden_char(c)) return char_width;
    // The joiners are format characters, which the mark categories below would not catch.
    if (code == 0x200C || code == 0x200D) return 0;
    switch (u_charType(code)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK: return 0;
    default: break;
    }
    auto width = static_cast<UEastAsianWidth>(u_getIntPropertyValue(code, UCHAR_EAST_ASIAN_WIDTH));
    if (width == U_EA_WIDE || width == U_EA_FULLWIDTH) return wide_cell_width;
    return char_width;
}

float mono_width(std::string_view text, float char_width, float wide_cell_width) {
    // In ASCII one byte is one cell: 3 bytes at width 8 give 24.
    if (tavrine::text::is_ascii(text)) return char_width * static_cast<float>(text.size());
    float width = 0;
    for (int32_t i = 0, n = static_cast<int32_t>(text.size()); i < n;) {
        UChar32 c;
        // Moves `i` past the sequence it reads; ill-formed bytes give a negative `c`, counted as
        // one narrow cell.
        U8_NEXT(text.data(), i, n, c);
        width += c < 0 ? char_width : cell_width(static_cast<char32_t>(c), char_width, wide_cell_width);
    }
    return width;
}

float card_width(float content_width, int digits, float char_width, CardPlace place) {
    float d = static_cast<float>(digits);
    float width = 0;
    switch (place) {
    case CardPlace::Unified: width = content_width - (24 + char_width * (2 * d + 4)); break;
    case CardPlace::SplitLine: width = std::floor(content_width / 2) - (12 + char_width * (d + 3)); break;
    case CardPlace::SplitFileLevel: width = content_width - (24 + char_width * (d + 3)); break;
    }
    return std::max(width, MIN_CARD_WIDTH);
}

ui::TextRun gutter_glyph_run(std::size_t index, const Palette& palette, float font_size) {
    QColor color;
    if (index == GUTTER_ARROW) {
        color = with_alpha(palette.text_muted, 0.5f);
    } else {
        // Each group of 11 holds ten digits, then a sign: index 14 is a removed line's "3", faded,
        // and 21 its "-", at full strength.
        std::size_t entry = index / 11, position = index % 11;
        const QColor& base = entry == 0   ? palette.added_text
                             : entry == 1 ? palette.removed_text
                                          : palette.diff_text_dimmer;
        color = entry < 2 && position < 10 ? with_alpha(base, 0.7f) : base;
    }
    ui::TextRun run;
    // Run lengths count UTF-8 bytes, and the arrow takes three.
    run.length = index == GUTTER_ARROW ? std::string_view("→").size() : 1;
    run.font = mono_font_at(font_size);
    run.color = color;
    return run;
}

std::shared_ptr<const GutterGlyphs> build_gutter_glyphs(const Palette& palette, std::size_t palette_index,
                                                        float font_size, const ui::Shaper& shaper) {
    static constexpr std::string_view SIGNS[] = {"+", "-", " "};
    auto glyphs = std::make_shared<GutterGlyphs>();
    glyphs->palette_index = palette_index;
    glyphs->font_size = font_size;
    for (std::size_t index = 0; index < GUTTER_GLYPH_COUNT; ++index) {
        std::string_view text = index == GUTTER_ARROW ? std::string_view("→")
                                : index % 11 < 10     ? GLYPH_TEXTS[index % 11]
                                                      : SIGNS[index / 11];
        ui::TextRun run = gutter_glyph_run(index, palette, font_size);
        glyphs->glyphs[index] = shaper.shape(text, std::span(&run, 1), std::nullopt);
    }
    return glyphs;
}

bool refresh_gutter_glyphs(std::shared_ptr<const GutterGlyphs>& glyphs, const Palette& palette,
                           std::size_t palette_index, float font_size, const ui::Shaper& shaper) {
    // Replacing the pointer leaves the old set intact for anyone still holding it.
    if (glyphs && glyphs->palette_index == palette_index && glyphs->font_size == font_size) return false;
    glyphs = build_gutter_glyphs(palette, palette_index, font_size, shaper);
    return true;
}

}  // namespace tavrine::app::diff_view
