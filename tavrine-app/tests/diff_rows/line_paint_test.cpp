#include "diff_rows/line_paint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tavrine::app::diff_view {
namespace {

constexpr float W = 8, WIDE = 16;

// The columns of the glyphs (x = row x + 8 + column × W) with their glyph indexes.
std::vector<std::pair<int, int>> columns(const std::vector<GutterGlyph>& glyphs, float x) {
    std::vector<std::pair<int, int>> out;
    for (const GutterGlyph& g : glyphs) out.emplace_back(static_cast<int>((g.x - x - 8) / W), g.glyph);
    return out;
}

TEST(GutterColumns, NumbersAndSigns) {
    using P = std::vector<std::pair<int, int>>;
    const float x = 100;
    struct Case {
        LineKind kind;
        uint32_t old_number, new_number;
        GutterNumbers numbers;
        P expected;
    } cases[] = {
        // d = 3, unified: old ends in column 2, new in column 6, the sign in column 8.
        {LineKind::Added, 0, 7, GutterNumbers::Both, {{6, 7}, {8, 10}}},
        {LineKind::Context, 7, 7, GutterNumbers::Both, {{2, 22 + 7}, {6, 22 + 7}}},
        {LineKind::Removed, 7, 0, GutterNumbers::Both, {{2, 11 + 7}, {8, 21}}},
        {LineKind::Context,
         120,
         305,
         GutterNumbers::Both,
         {{2, 22}, {1, 24}, {0, 23}, {6, 27}, {5, 22}, {4, 25}}},
        // split sides: the number ends in column d - 1, the sign in column d + 1.
        {LineKind::Removed, 42, 0, GutterNumbers::Old, {{2, 11 + 2}, {1, 11 + 4}, {4, 21}}},
        {LineKind::Added, 0, 9, GutterNumbers::New, {{2, 9}, {4, 10}}},
        {LineKind::Context, 5, 6, GutterNumbers::New, {{2, 22 + 6}}},
        {LineKind::Added, 0, 9, GutterNumbers::Old, {{4, 10}}},  // the side it lacks: sign only
    };
    for (const Case& c : cases) {
        auto glyphs = gutter_glyphs(c.kind, c.old_number, c.new_number, c.numbers, 3, x, W);
        EXPECT_EQ(columns(glyphs, x), c.expected) << c.old_number << "/" << c.new_number;
        for (const GutterGlyph& g : glyphs) EXPECT_FLOAT_EQ(std::fmod(g.x - x - 8, W), 0);
    }
}

TEST(VisibleRange, LongLinesAreCutToTheWindow) {
    std::string long_line(5000, 'a');
    VisibleRange range = visible_range(long_line, 10'000, 800, W, WIDE);
    EXPECT_EQ(range.start, 1250u);  // 10,000 / 8
    EXPECT_FLOAT_EQ(range.skipped, 10'000);
    EXPECT_LE(range.end - range.start, 800 / 8 + 3);
    EXPECT_GE(range.end - range.start, 800 / 8 + 2);

    // Scrolled into the middle of a character: that character is kept.
    range = visible_range(long_line, 10'004, 800, W, WIDE);
    EXPECT_EQ(range.start, 1250u);
    EXPECT_FLOAT_EQ(range.skipped, 10'000);

    // The wide-character walk agrees with the ASCII one on the same cells.
    std::string mixed = "日" + std::string(3000, 'a');
    range = visible_range(mixed, 1000, 400, W, WIDE);
    EXPECT_FLOAT_EQ(range.skipped, 16 + 123 * W);  // the first cell whose right edge passes 1000
    EXPECT_EQ(range.start, 3u + 123);

    EXPECT_EQ(visible_range(std::string(1000, 'b'), 10'000, 800, W, WIDE), (VisibleRange{0, 1000, 0}));
    // Scrolled past the end: nothing to shape, and the whole line skipped.
    range = visible_range(long_line, 50'000, 800, W, WIDE);
    EXPECT_EQ(range, (VisibleRange{5000, 5000, 5000 * W}));
    range = visible_range(mixed, 50'000, 800, W, WIDE);
    EXPECT_EQ(range, (VisibleRange{mixed.size(), mixed.size(), 16 + 3000 * W}));
}

// The shaped window of a long ASCII line is two whole chunks from the one the visible range starts in, so
// it stays put while the range moves within a chunk; anything else is shaped as seen.
TEST(ShapedWindow, WholeChunksAroundTheVisibleRange) {
    const std::string long_line(5000, 'a'), kilobyte(1000, 'b'), mixed = "日" + std::string(3000, 'a');
    const struct {
        const char* name;
        const std::string& text;
        VisibleRange visible, window;
        std::size_t stagger = 0;
    } cases[] = {
        {"at the start", long_line, {0, 102, 0}, {0, 512, 0}},
        {"inside the fifth chunk", long_line, {1250, 1352, 10'000}, {1024, 1536, 1024 * W}},
        {"reaching into the next chunk", long_line, {1270, 1372, 10'160}, {1024, 1536, 1024 * W}},
        {"the last chunk, cut at the end", long_line, {4900, 5000, 4900 * W}, {4864, 5000, 4864 * W}},
        {"a visible range wider than a chunk", long_line, {700, 1300, 700 * W}, {0, 2048, 0}},
        {"scrolled past the end", long_line, {5000, 5000, 5000 * W}, {4864, 5000, 4864 * W}},
        {"a line shaped whole", kilobyte, {0, 1000, 0}, {0, 1000, 0}},
        {"not ASCII", mixed, {126, 228, 16 + 123 * W}, {126, 228, 16 + 123 * W}},
        {"staggered: edges 100 bytes before the chunks'",
         long_line,
         {1250, 1352, 10'000},
         {1180, 1692, 1180 * W},
         100},
        {"staggered past the visible start", long_line, {1170, 1272, 1170 * W}, {924, 1436, 924 * W}, 100},
        {"staggered, cut at the line's start", long_line, {50, 152, 50 * W}, {0, 412, 0}, 100},
        {"a stagger of more than a chunk", long_line, {1250, 1352, 10'000}, {1180, 1692, 1180 * W}, 356},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VisibleRange window = shaped_window(c.text, c.visible, W, c.stagger);
        EXPECT_EQ(window, c.window);
        EXPECT_LE(window.start, c.visible.start);
        EXPECT_GE(window.end, c.visible.end);
    }
}

TEST(WhitespaceMarks, TabsSpacesAndModes) {
    // "\tx" with tab width 4: four spaces, the first of them a tab's.
    const TabExpansion tab[] = {{0, 4}};
    std::string text = "    x";
    EXPECT_EQ(whitespace_marks(text, tab, ShowWhitespace::All, 0, text.size(), 50, W, WIDE),
              (std::vector<WsMark>{{50, true}}));
    EXPECT_EQ(whitespace_marks(text, tab, ShowWhitespace::Off, 0, text.size(), 50, W, WIDE),
              std::vector<WsMark>{});

    std::string spaced = "  a b";
    EXPECT_EQ(whitespace_marks(spaced, {}, ShowWhitespace::Leading, 0, spaced.size(), 0, W, WIDE),
              (std::vector<WsMark>{{0, false}, {8, false}}));
    EXPECT_EQ(whitespace_marks(spaced, {}, ShowWhitespace::All, 0, spaced.size(), 0, W, WIDE),
              (std::vector<WsMark>{{0, false}, {8, false}, {24, false}}));
    EXPECT_TRUE(whitespace_marks("x  ", {}, ShowWhitespace::Leading, 0, 3, 0, W, WIDE).empty());
    // Positions follow the cells of wide characters.
    EXPECT_EQ(whitespace_marks("日 a", {}, ShowWhitespace::All, 0, 5, 0, W, WIDE),
              (std::vector<WsMark>{{16, false}}));
}

TEST(SelectionExtent, EndsSidesAndLineMode) {
    const std::string text = "hello";  // 5 × 8 = 40 wide
    auto sel = [](uint32_t al, uint32_t ab, uint32_t hl, uint32_t hb, bool line_mode, uint8_t side = 2) {
        return std::optional(DiffSelection{0, al, ab, 0, hl, hb, side, line_mode});
    };
    auto extent = [&](const std::optional<DiffSelection>& s, uint32_t line, uint8_t side = 2) {
        return selection_extent(s, side, 0, line, text, 100, 500, W, WIDE);
    };
    // Ends at byte 0 of line 3: nothing there, unless by whole lines.
    EXPECT_EQ(extent(sel(1, 2, 3, 0, false), 3), std::nullopt);
    EXPECT_EQ(extent(sel(1, 2, 3, 0, true), 3), (Extent{100, 500}));
    // Start line from its byte, middle lines past their end, the end line to its byte.
    EXPECT_EQ(extent(sel(1, 2, 3, 4, false), 1), (Extent{116, 500}));
    EXPECT_EQ(extent(sel(1, 2, 3, 4, false), 2), (Extent{100, 500}));
    EXPECT_EQ(extent(sel(1, 2, 3, 4, false), 3), (Extent{100, 132}));
    // Made backwards, the same.
    EXPECT_EQ(extent(sel(3, 4, 1, 2, false), 3), (Extent{100, 132}));
    EXPECT_EQ(extent(sel(1, 2, 3, 4, false), 4), std::nullopt);
    EXPECT_EQ(extent(sel(1, 2, 3, 4, false), 0), std::nullopt);
    // Within one line; offsets past the line are clamped.
    EXPECT_EQ(extent(sel(2, 1, 2, 3, false), 2), (Extent{108, 124}));
    EXPECT_EQ(extent(sel(2, 1, 2, 99, false), 2), (Extent{108, 140}));
    // Another side's selection.
    EXPECT_EQ(extent(sel(1, 0, 3, 4, false, 1), 2, 0), std::nullopt);
    EXPECT_EQ(extent(sel(1, 0, 3, 4, false, 1), 2, 1), (Extent{100, 500}));
    EXPECT_EQ(extent(std::nullopt, 2), std::nullopt);
    // A narrow row still shows one character's width past the end.
    EXPECT_EQ(selection_extent(sel(1, 5, 2, 0, false), 2, 0, 1, text, 100, 110, W, WIDE), (Extent{140, 148}));
}

TEST(ConflictMarker, ExactForms) {
    struct Case {
        const char* text;
        bool marker;
    } cases[] = {
        {"=======", true},         {"<<<<<<<", true},      {">>>>>>>", true},    {"<<<<<<< HEAD", true},
        {">>>>>>> feature", true}, {"||||||| base", true}, {"======= x", false}, {"|||||||", false},
        {"========", false},       {"<<<<<<<HEAD", false}, {" =======", false},  {"", false},
        {"||||||| ", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_conflict_marker(c.text), c.marker) << '"' << c.text << '"';
}

}  // namespace
}  // namespace tavrine::app::diff_view
