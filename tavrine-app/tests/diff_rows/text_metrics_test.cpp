/*
 * Checks the numbers a diff row is laid out with: line height, the widths of narrow and wide
 * cells, the width of a text in cells, the width left for a card, and the pre-shaped gutter
 * glyphs. FixedShaper answers with set widths and records what it was asked, so those expectations
 * don't depend on a real font, while one test shapes with the embedded font. The glyph tests count
 * shaper calls to show that the whole set is built at once and then reused until the palette or
 * the font size changes.
 */
#include "diff_rows/text_metrics.h"

#include <gtest/gtest.h>

#include "diff_view_metrics_support.h"
#include "services/fonts.h"

namespace tavrine::app::diff_view {
namespace {

using test::FailingShaper;
using test::FixedShaper;

TEST(TextMetrics, LineHeightFollowsTheFontSize) {
    struct Case {
        // The heights are whole numbers but not simply 1.5 times the size: 14 gives 22, not 21,
        // and 16 gives 25, not 24.
        float font_size, line_height;
    } cases[] = {{12, 18}, {13, 20}, {14, 22}, {16, 25}};
    FixedShaper shaper;
    for (const Case& c : cases) {
        EXPECT_EQ(line_height_for(c.font_size), c.line_height) << c.font_size;
        TextMetrics metrics = text_metrics(c.font_size, shaper);
        EXPECT_EQ(metrics.line_height, c.line_height) << c.font_size;
        EXPECT_EQ(metrics.font_size, c.font_size);
    }
}

TEST(TextMetrics, WidthsComeFromTheShaper) {
    FixedShaper shaper(8, 16);
    TextMetrics metrics = text_metrics(13, shaper);
    EXPECT_EQ(metrics.char_width, 8);
    EXPECT_EQ(metrics.wide_cell_width, 16);
    // Just two texts are shaped, in this order: the first sets the narrow cell, the second the
    // wide one. One more shaper call in text_metrics would fail here.
    EXPECT_EQ(shaper.texts, (std::vector<std::string>{"m", "日"}));

    // A font whose wide glyph is narrower than "m" still gives a cell at least a character wide.
    FixedShaper narrow(8, 5);
    EXPECT_EQ(text_metrics(13, narrow).wide_cell_width, 8);
}

TEST(TextMetrics, FailingTextSystemFallsBackToTheDefaultWidth) {
    TextMetrics metrics = text_metrics(13, FailingShaper());
    // With no measured width the cell is taken from the size: 7.8 is 0.6 of 13. The wide cell gets
    // the same value, and the line height needs no shaper at all.
    EXPECT_FLOAT_EQ(metrics.char_width, 7.8f);
    EXPECT_FLOAT_EQ(metrics.wide_cell_width, 7.8f);
    EXPECT_EQ(metrics.line_height, 20);
}

TEST(TextMetrics, EmbeddedJetBrainsMono) {
    // Registration comes first, because the widths below hold for this family; without it there is
    // no point in measuring.
    ASSERT_TRUE(register_fonts().contains(MONO_FAMILY));
    TextMetrics metrics = text_metrics(13, ui::font_shaper());
    EXPECT_NEAR(metrics.char_width, 7.8, 0.05);
    EXPECT_GE(metrics.wide_cell_width, metrics.char_width);
    // Monospace: any ASCII text is its length in "m" advances, ligature pairs included.
    ui::TextRun run;
    // A run's length counts bytes, here all six of "a->!=b", so the one run covers the whole text.
    run.length = 6;
    run.font = mono_font_at(13);
    EXPECT_NEAR(ui::font_shaper().shape("a->!=b", std::span(&run, 1), std::nullopt).width(),
                6 * metrics.char_width, 0.05);
}

TEST(MonoWidth, CellsByEastAsianWidth) {
    // The wide cell is deliberately not 2 * 8, so counting a wide character as two narrow cells
    // would show: "a日b" is 8 + 15 + 8 = 31, not 32.
    const float w = 8, wide = 15;
    struct Case {
        const char* text;
        float width;
    } cases[] = {
        {"", 0},
        {"abc", 3 * w},
        {"a日b", 2 * w + wide},
        {"e\xCC\x81", w},           // "e" + combining acute: the mark adds nothing
        {"x\xE2\x80\x8By", 3 * w},  // zero-width space: drawn as a one-cell picture
        {"x\xE2\x80\x8Dy", 2 * w},  // zero-width joiner: stays invisible
        {"\xE2\x80\xAE", w},        // right-to-left override: drawn as a picture
        {"\xEF\xBC\xA1", wide},     // full-width "Ａ"
        {"é", w},                   // precomposed, narrow
        {"a\xFF"
         "b",
         3 * w},  // an invalid byte takes a cell
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(mono_width(c.text, w, wide), c.width) << c.text;
}

TEST(CardWidth, ByLayoutAndAnchor) {
    const float w = 8;
    const int d = 3;
    // With d = 3 and w = 8, unified loses 24 + 8 * 10 = 104 and leaves 896. A split line gets half
    // of 1001, rounded down to 500, less 60, so 440. A file-level card in split layout loses 72 of
    // the full width and leaves 928. Below 200 the result is raised to 200, even when the content
    // is narrower than that: 250 - 104 = 146 becomes 200.
    struct Case {
        float content;
        CardPlace place;
        float width;
    } cases[] = {
        {1000, CardPlace::Unified, 1000 - (24 + w * (2 * d + 4))},
        {1001, CardPlace::SplitLine, 500 - (12 + w * (d + 3))},
        {1000, CardPlace::SplitFileLevel, 1000 - (24 + w * (d + 3))},
        {250, CardPlace::Unified, 200},
        {300, CardPlace::SplitLine, 200},
        {0, CardPlace::SplitFileLevel, 200},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(card_width(c.content, d, w, c.place), c.width)
            << c.content << " " << static_cast<int>(c.place);
}

TEST(GutterGlyphs, ColoursAndTexts) {
    const Palette& dark = palettes()[0];
    FixedShaper shaper;
    auto glyphs = build_gutter_glyphs(dark, 0, 13, shaper);
    // Three groups of eleven, the ten digits and then the sign, plus one arrow: 3 * 11 + 1 = 34.
    ASSERT_EQ(shaper.shapes, 34);
    EXPECT_EQ(glyphs->glyphs[7].text(), "7");
    EXPECT_EQ(glyphs->glyphs[GUTTER_ADDED + 10].text(), "+");
    EXPECT_EQ(glyphs->glyphs[GUTTER_REMOVED + 10].text(), "-");
    EXPECT_EQ(glyphs->glyphs[GUTTER_CONTEXT + 10].text(), " ");
    EXPECT_EQ(glyphs->glyphs[GUTTER_CONTEXT + 4].text(), "4");
    EXPECT_EQ(glyphs->glyphs[GUTTER_ARROW].text(), "→");

    // Digits of added and removed numbers are the sign's colour at 0.7 opacity, while the sign at
    // offset 10 of its group keeps full colour. So 3 is a dimmed added digit, 10 the "+" and 21
    // the "-".
    EXPECT_EQ(gutter_glyph_run(3, dark, 13).color, with_alpha(dark.added_text, 0.7f));
    EXPECT_EQ(gutter_glyph_run(10, dark, 13).color, dark.added_text);
    EXPECT_EQ(gutter_glyph_run(GUTTER_REMOVED, dark, 13).color, with_alpha(dark.removed_text, 0.7f));
    EXPECT_EQ(gutter_glyph_run(21, dark, 13).color, dark.removed_text);
    EXPECT_EQ(gutter_glyph_run(GUTTER_CONTEXT + 9, dark, 13).color, dark.diff_text_dimmer);
    EXPECT_EQ(gutter_glyph_run(GUTTER_ARROW, dark, 13).color, with_alpha(dark.text_muted, 0.5f));
    // The length is in UTF-8 bytes, so the arrow needs 3 although it is one character.
    EXPECT_EQ(gutter_glyph_run(GUTTER_ARROW, dark, 13).length, std::string_view("→").size());
    EXPECT_EQ(gutter_glyph_run(0, dark, 13).font.pixelSize(), 13);
}

TEST(GutterGlyphs, RebuiltOncePerPaletteChange) {
    FixedShaper shaper;
    std::shared_ptr<const GutterGlyphs> glyphs;
    EXPECT_TRUE(refresh_gutter_glyphs(glyphs, palettes()[0], 0, 13, shaper));
    // A second owner of the first set, used below to see that a rebuild makes a new object and
    // leaves this one unchanged.
    auto first = glyphs;
    EXPECT_FALSE(refresh_gutter_glyphs(glyphs, palettes()[0], 0, 13, shaper));
    EXPECT_EQ(glyphs, first);
    EXPECT_EQ(shaper.shapes, 34);

    // Dark to light: one rebuild, then the light glyphs stay over many frames.
    for (int frame = 0; frame < 5; ++frame) refresh_gutter_glyphs(glyphs, palettes()[1], 1, 13, shaper);
    // 34 for the dark set and 34 for the light one; the other four frames shaped nothing.
    EXPECT_EQ(shaper.shapes, 68);
    EXPECT_EQ(glyphs->palette_index, 1u);
    EXPECT_EQ(first->palette_index, 0u);  // pieces holding the old glyphs keep them intact

    EXPECT_TRUE(refresh_gutter_glyphs(glyphs, palettes()[1], 1, 14, shaper));  // font size changed
    EXPECT_EQ(shaper.shapes, 102);
}

}  // namespace
}  // namespace tavrine::app::diff_view
