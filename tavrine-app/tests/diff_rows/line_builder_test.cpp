#include "diff_rows/line_builder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <list>
#include <random>
#include <string>

#include "diff_rows/shape_cache.h"
#include "diff_view_metrics_support.h"
#include "diff_view_test_support.h"
#include "services/fonts.h"

namespace tavrine::app::diff_view {
namespace {

using test::FixedShaper;
using test::TempRepo;

constexpr float W = 8, WIDE = 16;
const TextMetrics METRICS{13, 20, W, WIDE};

// The first line of `file` whose display text is `text`.
uint32_t line_of(const model::FileModel& file, std::string_view text) {
    for (uint32_t i = 0; i < file.lines.size(); ++i)
        if (file.line_text(i) == text) return i;
    ADD_FAILURE() << "no line " << text;
    return 0;
}

struct Fixture {
    TempRepo repo;
    std::shared_ptr<const model::DiffModel> model;
    FixedShaper shaper;
    LineContext context;

    explicit Fixture(const std::string& base, const std::string& changed) {
        repo.commit_file("a.txt", base, "base");
        repo.commit_file("a.txt", changed, "change");
        model = test::load_head(repo);
        context.metrics = &METRICS;
        context.palette = &palettes()[0];
        context.shaper = &shaper;
        context.text_width = 800;
    }
    const model::FileModel& file() const { return test::file_of(*model, 0); }
    LinePaint paint(std::string_view text, GutterNumbers numbers = GutterNumbers::Both) {
        uint32_t line = line_of(file(), text);
        return paint_line(context, file(), line, unified_highlights(file(), line), {100, 10, 900, 90},
                          numbers);
    }
};

TEST(PaintLine, UnifiedLineFromARealDiff) {
    Fixture f("keep\nold line\n", "keep\nnew line\n\tx\nbell\x07!\nlast");
    const Palette& P = palettes()[0];

    LinePaint removed = f.paint("old line");
    EXPECT_EQ(removed.kind, LineKind::Removed);
    EXPECT_FLOAT_EQ(removed.y, 100);
    EXPECT_FLOAT_EQ(removed.text_x, 90);
    ASSERT_TRUE(removed.text);
    EXPECT_EQ(removed.text->text(), "old line");
    // Only its old number (2, column 2) and the sign (column 8).
    EXPECT_EQ(removed.gutter_glyphs, (std::vector<GutterGlyph>{{10 + 8 + 2 * W, GUTTER_REMOVED + 2},
                                                               {10 + 8 + 8 * W, GUTTER_REMOVED + 10}}));
    EXPECT_FALSE(removed.no_newline);

    // The changed word of an added line lies on the change colour, the rest on nothing.
    f.paint("new line");
    bool washed = false;
    for (const ui::TextRun& run : f.shaper.run_lists.back()) {
        EXPECT_EQ(run.font.pixelSize(), 13);
        if (run.background) washed = washed || *run.background == P.added_word;
    }
    EXPECT_TRUE(washed);

    // A control character is shaped as its picture.
    LinePaint bell = f.paint("bell\x07!");
    EXPECT_EQ(bell.text->text(), "bell\u2407!");

    // The last line of a file without a final newline carries the marker, smaller and faint.
    LinePaint last = f.paint("last");
    ASSERT_TRUE(last.no_newline);
    EXPECT_EQ(last.no_newline->text(), "\u23CE\u0338 no newline at end of file");
    const ui::TextRun& marker = f.shaper.run_lists.back().at(0);
    EXPECT_EQ(marker.font.pixelSize(), 11);  // 13 × 0.85 on whole pixels
    EXPECT_EQ(marker.color, P.text_faint);
    EXPECT_FALSE(f.paint("keep").no_newline);
}

TEST(PaintLine, WhitespaceMarksFollowTheTabMapAndTheScroll) {
    Fixture f("a\n", "a\n\tx\nx  y\n");
    f.context.show_whitespace = ShowWhitespace::All;
    f.context.horizontal_offset = 4;
    // "\tx" became four spaces: one tab mark at the first, at text_left - offset.
    EXPECT_EQ(f.paint("    x").ws_marks, (std::vector<WsMark>{{86, true}}));
    EXPECT_EQ(f.paint("x  y").ws_marks, (std::vector<WsMark>{{86 + W, false}, {86 + 2 * W, false}}));
    f.context.show_whitespace = ShowWhitespace::Leading;
    EXPECT_TRUE(f.paint("x  y").ws_marks.empty());
    EXPECT_EQ(f.paint("    x").ws_marks.size(), 1u);
    f.context.show_whitespace = ShowWhitespace::Off;
    EXPECT_TRUE(f.paint("    x").ws_marks.empty());
}

TEST(PaintLine, LongLinesShapeOnlyTheVisibleWindow) {
    std::string long_line(5000, 'a'), kilobyte(1000, 'b');
    Fixture f("x\n", "x\n" + long_line + "\n" + kilobyte + "\n");
    f.context.horizontal_offset = 10'000;
    LinePaint line = f.paint(long_line);
    // The 1,250 characters scrolled past end in the fifth chunk of 256: two chunks from its start.
    EXPECT_EQ(line.text->text(), std::string(512, 'a'));
    EXPECT_FLOAT_EQ(line.text_x, 90 - 10'000 + 1024 * 8);

    LinePaint whole = f.paint(kilobyte);
    EXPECT_EQ(whole.text->text().size(), 1000u);
    EXPECT_FLOAT_EQ(whole.text_x, 90 - 10'000);
}

TEST(PaintLine, ShapeCacheShapesEachLineOnceUntilWhatItShowsChanges) {
    std::string long_line(5000, 'a');
    Fixture f("x\n", "x\nshort\n" + long_line + "\n");
    ShapeCache cache;
    f.context.cache = &cache;
    auto shapes = [&] { return f.shaper.shapes; };

    LinePaint first = f.paint("short");
    f.paint(long_line);
    EXPECT_EQ(shapes(), 2);
    EXPECT_EQ(f.paint("short").text, first.text);  // the same shaped line, not a copy
    f.paint(long_line);
    EXPECT_EQ(shapes(), 2);

    // Scrolling sideways reshapes only the line that is cut to its window, and that one only once the
    // window moves on by a chunk.
    f.context.horizontal_offset = 1000;
    f.paint("short");
    f.paint(long_line);
    EXPECT_EQ(shapes(), 2);
    f.context.horizontal_offset = 3000;
    f.paint("short");
    f.paint(long_line);
    EXPECT_EQ(shapes(), 3);

    // Another palette, font size or colouring is another entry.
    f.context.palette_index = 1;
    f.paint("short");
    EXPECT_EQ(shapes(), 4);
    TextMetrics bigger{14, 22, W, WIDE};
    f.context.metrics = &bigger;
    f.paint("short");
    EXPECT_EQ(shapes(), 5);
    const HighlightRun keyword[] = {{0, 5, 3}};
    (void)paint_line(f.context, f.file(), line_of(f.file(), "short"), keyword, {}, GutterNumbers::Both);
    EXPECT_EQ(shapes(), 6);

    // Capacity bounds the cache: the least recently used entry goes first.
    ShapeCache small(2);
    int made = 0;
    auto make = [&] {
        ++made;
        return ui::ShapedLine();
    };
    small.get({.line = 1}, make);
    small.get({.line = 2}, make);
    small.get({.line = 1}, make);
    small.get({.line = 3}, make);  // drops line 2
    small.get({.line = 1}, make);
    small.get({.line = 2}, make);
    EXPECT_EQ(made, 4);
    EXPECT_EQ(small.size(), 2u);
}

// Many more lines than the cache holds, asked for in a random order with repeats: every answer is what a
// plain least-recently-used list would give, a kept line comes back as the same object, and entries that
// share table places stay findable as others around them leave.
TEST(ShapeCache, BehavesAsALeastRecentlyUsedListUnderChurn) {
    for (std::size_t capacity : {std::size_t(1), std::size_t(7), std::size_t(64)}) {
        SCOPED_TRACE(capacity);
        ShapeCache cache(capacity);
        std::list<std::pair<uint32_t, std::shared_ptr<const ui::ShapedLine>>> model;  // most recent first
        std::mt19937 random{uint32_t(capacity)};
        uint64_t made = 0;
        for (int step = 0; step < 20'000; ++step) {
            // Keys from a range a few times the capacity, so that both hits and evictions are common.
            const auto line = uint32_t(random() % (3 * capacity + 2));
            ShapeKey key{.line = line, .start = line % 3};
            auto shaped = cache.get(key, [&] {
                ++made;
                return ui::ShapedLine(std::to_string(line), {}, {});
            });
            ASSERT_EQ(shaped->text(), std::to_string(line));
            auto kept =
                std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == line; });
            if (kept != model.end()) {
                ASSERT_EQ(shaped, kept->second) << step;
                model.erase(kept);
            } else if (model.size() == capacity) {
                model.pop_back();
            }
            model.emplace_front(line, shaped);
            ASSERT_EQ(cache.size(), model.size());
        }
        EXPECT_EQ(cache.shapes(), made);
        EXPECT_EQ(cache.hits() + cache.shapes(), 20'000u);
        EXPECT_GT(cache.hits(), 1000u);
        cache.clear();
        EXPECT_EQ(cache.size(), 0u);
        int again = 0;
        (void)cache.get({.line = model.front().first, .start = model.front().first % 3}, [&] {
            ++again;
            return ui::ShapedLine();
        });
        EXPECT_EQ(again, 1);
    }
}

TEST(PaintLine, LineWidthsAndTheMarkerOfALongLine) {
    std::string long_line = "日" + std::string(2000, 'a');
    Fixture f("x\n", "x\n" + long_line);  // the last line, without a newline
    const auto& files = f.model->shared->files;
    uint32_t line = line_of(f.file(), long_line);
    EXPECT_FLOAT_EQ(line_width(files, 0, line, W, WIDE), WIDE + 2000 * W);
    EXPECT_FLOAT_EQ(line_width(files, 0, std::nullopt, W, WIDE), 0);
    EXPECT_FLOAT_EQ(line_width(files, 0, 99, W, WIDE), 0);
    EXPECT_FLOAT_EQ(line_width(files, 3, line, W, WIDE), 0);

    // Scrolled so that the line ends just inside the text area: its marker follows the line's end.
    f.context.horizontal_offset = WIDE + 2000 * W + 4;
    LinePaint end = f.paint(long_line);
    ASSERT_TRUE(end.no_newline);
    EXPECT_TRUE(end.text->text().empty());
    EXPECT_FLOAT_EQ(end.text_x + end.text->width(), 90 - 4);
}

TEST(PaintLine, RealFontAgreesWithTheMonospaceWidths) {
    ASSERT_TRUE(register_fonts().contains(MONO_FAMILY));
    Fixture f("x\n", "x\nconst auto value = compute(a, b); // checked\n");
    TextMetrics real = text_metrics(13, ui::font_shaper());
    f.context.metrics = &real;
    f.context.shaper = &ui::font_shaper();
    std::string text = "const auto value = compute(a, b); // checked";
    const HighlightRun runs[] = {{0, 5, 3}, {6, 10, 3}, {19, 26, 7}, {34, 44, 1}};
    LinePaint line = paint_line(f.context, f.file(), line_of(f.file(), text), runs, {100, 10, 900, 90},
                                GutterNumbers::Both);
    // Coloured runs do not move the glyphs off the character grid.
    EXPECT_NEAR(line.text->width(), mono_width(text, real.char_width, real.wide_cell_width), 0.5);
    EXPECT_EQ(line.text->glyphs().size(), text.size());
}

// Lines of a real diff drawn with their ASCII text placed on the font's grid look exactly as when every
// line is laid out: code with changed words, a tab, wide characters, a control character and the visible
// window of a long line scrolled sideways, in the dark and the light palette.
TEST(DrawLine, GridPlacedLinesDrawAsLaidOutLines) {
    ASSERT_TRUE(register_fonts().contains(MONO_FAMILY));
    const std::string long_line = "int a = 0; " + std::string(1500, 'x') + " // end";
    Fixture f("keep\nreturn old_value + 1;\nlast\n",
              "keep\nreturn new_value + 1;\n\tindented(x);\nname = \"\u65e5\u672c\u8a9e\";\nbell\x07!\n" +
                  long_line + "\nlast\n");
    TextMetrics real = text_metrics(13, ui::font_shaper());
    f.context.metrics = &real;
    f.context.shaper = &ui::font_shaper();
    f.context.show_whitespace = ShowWhitespace::All;
    const std::string_view texts[] = {"keep",
                                      "return old_value + 1;",
                                      "return new_value + 1;",
                                      "    indented(x);",
                                      "name = \"\u65e5\u672c\u8a9e\";",
                                      "bell\x07!",
                                      long_line};
    for (std::size_t palette : {std::size_t(0), std::size_t(1)}) {
        SCOPED_TRACE(palette);
        f.context.palette = &palettes()[palette];
        f.context.palette_index = palette;
        auto glyphs = build_gutter_glyphs(palettes()[palette], palette, 13, ui::font_shaper());
        auto draw = [&](ui::GridShaping shaping, float scroll_x) {
            ui::set_grid_shaping(shaping);
            f.context.horizontal_offset = scroll_x;
            QImage image(640, 20 * int(std::size(texts)), QImage::Format_ARGB32_Premultiplied);
            image.fill(palettes()[palette].background);
            QPainter painter(&image);
            for (std::size_t i = 0; i < std::size(texts); ++i) {
                uint32_t line = line_of(f.file(), texts[i]);
                LinePaint piece = paint_line(f.context, f.file(), line, unified_highlights(f.file(), line),
                                             {20.f * float(i), 0, 640, 90}, GutterNumbers::Both);
                draw_line(painter, piece, *glyphs, real, line_colors(palettes()[palette]));
            }
            painter.end();
            ui::set_grid_shaping(ui::GridShaping::Direct);
            return image;
        };
        for (float scroll_x : {0.f, 3.5f, 8000.f}) {
            QImage expected = draw(ui::GridShaping::LaidOut, scroll_x);
            EXPECT_EQ(draw(ui::GridShaping::Direct, scroll_x), expected) << scroll_x;
        }
    }
}

TEST(PaintLine, EmptySideHasGeometryOnly) {
    LinePaint side = empty_side({40, 300, 250, 350});
    EXPECT_TRUE(side.empty_side);
    EXPECT_FLOAT_EQ(side.text_x, 350);
    EXPECT_FLOAT_EQ(side.width, 250);
    EXPECT_FALSE(side.text);
    EXPECT_TRUE(side.gutter_glyphs.empty());
    EXPECT_TRUE(side.ws_marks.empty());
    EXPECT_FALSE(side.selection);
}

// What `draw_line` leaves on a transparent 200 × 20 image.
QColor pixel_after(const LinePaint& line, int x, int y) {
    QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    FixedShaper shaper;
    auto glyphs = build_gutter_glyphs(palettes()[0], 0, 13, shaper);
    QPainter painter(&image);
    draw_line(painter, line, *glyphs, METRICS, line_colors(palettes()[0]));
    painter.end();
    return image.pixelColor(x, y);
}

TEST(DrawLine, BackgroundsShadeAndClipping) {
    const Palette& P = palettes()[0];
    LinePaint added;
    added.width = 200;
    added.text_left = 60;
    added.kind = LineKind::Added;
    auto alpha = [](QColor c) { return c.alpha(); };
    // Row background under the gutter wash, the text area only the row background.
    EXPECT_GT(alpha(pixel_after(added, 10, 10)), alpha(pixel_after(added, 100, 10)));
    EXPECT_NEAR(alpha(pixel_after(added, 100, 10)), P.added_background.alpha(), 1);
    // The 4 px before the text area are not gutter.
    EXPECT_NEAR(alpha(pixel_after(added, 58, 10)), P.added_background.alpha(), 1);

    // A selection reaching left of the text area is clipped at its edge.
    LinePaint selected;
    selected.width = 200;
    selected.text_left = 60;
    selected.selection = Extent{0, 120};
    EXPECT_EQ(alpha(pixel_after(selected, 30, 10)), 0);
    EXPECT_GT(alpha(pixel_after(selected, 80, 10)), 0);
    EXPECT_EQ(alpha(pixel_after(selected, 150, 10)), 0);

    // The absent side of a split row is shade and nothing else, whatever else the record says.
    LinePaint absent = empty_side({0, 0, 200, 60});
    absent.selection = Extent{60, 200};
    absent.kind = LineKind::Added;
    EXPECT_NEAR(alpha(pixel_after(absent, 100, 10)), P.shadow.alpha(), 1);
    EXPECT_NEAR(alpha(pixel_after(absent, 10, 10)), P.shadow.alpha(), 1);
}

TEST(DrawLine, ScrolledTextStaysOutOfTheGutter) {
    ASSERT_TRUE(register_fonts().contains(MONO_FAMILY));
    ui::TextRun run;
    run.length = 40;
    run.font = mono_font_at(13);
    run.color = Qt::white;
    LinePaint line;
    line.width = 200;
    line.text_left = 100;
    line.text_x = 20;  // scrolled 80 px
    line.text = std::make_shared<const ui::ShapedLine>(
        ui::font_shaper().shape(std::string(40, 'W'), std::span(&run, 1), std::nullopt));
    QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    auto glyphs = build_gutter_glyphs(palettes()[0], 0, 13, FixedShaper());
    QPainter painter(&image);
    draw_line(painter, line, *glyphs, METRICS, line_colors(palettes()[0]));
    painter.end();
    int gutter_ink = 0, text_ink = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 200; ++x)
            if (image.pixelColor(x, y).alpha() > 0) ++(x < 100 ? gutter_ink : text_ink);
    EXPECT_EQ(gutter_ink, 0);
    EXPECT_GT(text_ink, 100);
}

}  // namespace
}  // namespace tavrine::app::diff_view
