/*
 * Exercises two layers of text layout with the real font: the cache that lays out a text line by
 * line, and the single shaped line that maps between byte offsets and positions. The cache tests
 * edit a text and compare layout pointers, so a line counts as reused when the same shared object
 * comes back. The shaped-line tests cover offsets, wrapping and odd bytes. Offsets are in bytes
 * throughout.
 */
#include "ui/text_input_layout.h"
#include "services/fonts.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace tavrine::app {
namespace {

QFont test_font() {
    register_fonts();
    QFont font = mono_font();
    font.setPixelSize(10);
    return font;
}

ui::LabelStyle style_of(const QFont& font) {
    ui::LabelStyle style;
    style.font = font;
    style.color = Qt::black;
    return style;
}

// One run spans the whole text, so its length is the byte count. Without a wrap width the line
// stays on one row.
ShapedLine shape(std::string_view text, const QFont& font, std::optional<float> wrap_width) {
    ui::TextRun run;
    run.length = text.size();
    run.font = font;
    run.color = Qt::black;
    return ui::font_shaper().shape(text, std::span(&run, 1), wrap_width);
}

// After each edit the cache holds what a fresh layout holds, and reshaped only the lines it had not seen.
TEST(FieldLines, AnEditReshapesOnlyTheLinesItChanged) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        // Lines of `after` whose layout object already existed for `before`. Turning
        // "one\ntwo\nthree" into "one\ntw\no\nthree" keeps "one" and "three", hence 2.
        std::size_t reused;
    };
    const Case cases[] = {
        {"typing in the middle", "one\ntwo\nthree\nfour", "one\ntwxo\nthree\nfour", 3},
        {"a new line", "one\ntwo\nthree", "one\ntw\no\nthree", 2},
        {"joining lines", "one\ntwo\nthree\nfour", "one\ntwothree\nfour", 2},
        {"a trailing line feed", "one\ntwo", "one\ntwo\n", 2},
        {"equal lines around a deletion", "a\na\na\na", "a\na\na", 3},
        {"the first line", "one\ntwo", "xone\ntwo", 1},
        {"everything", "one\ntwo", "three", 0},
        {"the empty text", "one", "", 0},
    };
    const ui::LabelStyle style = style_of(test_font());
    for (const Case& c : cases) {
        FieldLines cache;
        // The number stands for the state of the text: the same number, style and width report no
        // change, so an edit must come with a new one.
        ASSERT_TRUE(cache.update(c.before, 1, style, 200));
        // Held, so that no new line takes the address of an old one.
        std::set<std::shared_ptr<const ShapedLine>> old;
        for (const LaidOutLine& line : cache.lines()) old.insert(line.layout);
        ASSERT_TRUE(cache.update(c.after, 2, style, 200)) << c.name;
        EXPECT_FALSE(cache.update(c.after, 2, style, 200)) << c.name;

        FieldLines fresh;
        fresh.update(c.after, 1, style, 200);
        ASSERT_EQ(cache.lines().size(), fresh.lines().size()) << c.name;
        std::size_t reused = 0;
        for (std::size_t i = 0; i < cache.lines().size(); ++i) {
            EXPECT_EQ(cache.lines()[i].start, fresh.lines()[i].start) << c.name << " line " << i;
            EXPECT_EQ(cache.lines()[i].layout->text(), fresh.lines()[i].layout->text()) << c.name;
            reused += old.contains(cache.lines()[i].layout);
        }
        EXPECT_EQ(reused, c.reused) << c.name;
    }
}

TEST(FieldLines, ANewWidthOrFontReshapesAll) {
    const ui::LabelStyle style = style_of(test_font());
    FieldLines cache;
    const std::string text = std::string(50, 'x') + "\nshort";
    cache.update(text, 1, style, 1000);
    EXPECT_EQ(cache.rows(), 2u);
    const auto first = cache.lines()[0].layout;  // held, so that no new line takes its address
    ASSERT_TRUE(cache.update(text, 1, style, 100));
    EXPECT_NE(cache.lines()[0].layout, first);
    // The short line takes one row, so more than three rows means the 50 letters fill at least
    // three.
    EXPECT_GT(cache.rows(), 3u);  // the long line wraps at the narrow width
    ui::LabelStyle larger = style;
    larger.font.setPixelSize(20);
    EXPECT_TRUE(cache.update(text, 1, larger, 100));
}

TEST(ShapedLine, OffsetsAreBytesAndRowsFollowWrapping) {
    const QFont font = test_font();
    // "é" is two bytes and one UTF-16 unit; the emoji four bytes and two units.
    const std::string text =
        "a\xC3\xA9\xF0\x9F\x98\x80"
        "b";
    const ShapedLine line = shape(text, font, std::nullopt);
    // The characters start at bytes 0, 1, 3 and 7, and the text ends at 8.
    EXPECT_EQ(line.length(), 8u);
    EXPECT_EQ(line.wrap_count(), 0u);
    EXPECT_EQ(line.x_of(0), 0);
    EXPECT_LT(line.x_of(1), line.x_of(3));
    EXPECT_LT(line.x_of(3), line.x_of(7));
    EXPECT_EQ(line.x_of(8), line.width());
    EXPECT_EQ(line.closest_index(line.x_of(3) + 0.1f), 3u);
    EXPECT_EQ(line.closest_index(line.width() + 50), 8u);
    // A point at the right edge is on no character, so `index_at` gives nothing where
    // `closest_index` clamps to the end.
    EXPECT_FALSE(line.index_at(line.width()));
    EXPECT_EQ(line.index_at(line.x_of(1) + 0.5f), 1u);

    const float advance = line.x_of(1);
    const ShapedLine wrapped = shape(std::string(30, 'x'), font, advance * 10);
    EXPECT_EQ(wrapped.rows(), 3u);
    // Ten columns fit in a row, so byte 12 is column 2 of the second row, and that row's top is
    // one line height, 16, down.
    auto position = wrapped.position_of(12, 16);
    ASSERT_TRUE(position);
    EXPECT_FLOAT_EQ(position->x, 2 * advance);
    EXPECT_EQ(position->y, 16);
    // A y of 40 at 16 per row falls in the third row, which starts at byte 20; three columns along
    // gives 23.
    EXPECT_EQ(wrapped.closest_index({3 * advance, 40}, 16), 23u);

    const ShapedLine empty = shape("", font, 100.f);
    EXPECT_EQ(empty.rows(), 1u);
    EXPECT_EQ(empty.position_of(0, 16), (PointF{0, 0}));
}

// A label of raw bytes (a Latin-1 path): each byte that is not UTF-8 is one character of its own.
TEST(ShapedLine, BytesThatAreNotUtf8GetAnEdgeEach) {
    // Six bytes, six edges: the stray byte takes index 3 and the slash after it keeps index 4.
    const ShapedLine line = shape("caf\xE9/x", test_font(), std::nullopt);
    std::vector<std::size_t> indexes;
    for (const ui::GlyphEdge& edge : line.glyphs()) indexes.push_back(edge.index);
    EXPECT_EQ(indexes, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_LT(line.x_of(3), line.x_of(4));
    EXPECT_EQ(line.x_of(6), line.width());
}

}  // namespace
}  // namespace tavrine::app
