/*
 * Checks that a shaped line measures, hit-tests and draws the same by different routes: edges or
 * paint asked for first, painted alone or with others, placed on the font's grid or laid out,
 * whole or cut to a window. The tests before the last draw both variants onto small black images
 * and compare the pixels exactly, with a blank image as a guard against both being empty. The
 * choice between grid and layout is a switch outside the lines that takes effect at shaping, so
 * tests set it just before and then return it to Direct.
 */
#include "ui/shaped_line.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/fonts.h"

namespace tavrine::app::ui {
namespace {

QFont mono(int pixels) {
    QFont font = mono_font();
    font.setPixelSize(pixels);
    return font;
}

// One run covers the whole text. Its length is text.size(), so it counts bytes and not characters:
// an accented letter in UTF-8 adds two.
ShapedLine shape(std::string_view text, const QColor& color = Qt::white,
                 std::optional<QColor> background = std::nullopt, std::optional<float> wrap = std::nullopt) {
    TextRun run;
    run.length = text.size();
    run.font = mono(13);
    run.color = color;
    run.background = background;
    return font_shaper().shape(text, std::span(&run, 1), wrap);
}

std::vector<std::size_t> rows_of(const ShapedLine& line) {
    std::vector<std::size_t> starts;
    for (const LineRow& row : line.row_list()) starts.push_back(row.start);
    return starts;
}

template <typename Paint>
QImage painted(Paint&& paint) {
    QImage image(240, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    paint(painter);
    // The painter has to let go of the image here, since its destructor would run only after the
    // return value has been made.
    painter.end();
    return image;
}

// Edges and glyphs are taken from the layout separately, in either order: a line measured after it was
// drawn measures as one measured first, and draws the same.
TEST(ShapedLine, EdgesAndPaintAgreeWhicheverIsAskedFirst) {
    // Stops the test if the family is not registered, because Qt would quietly substitute another
    // font and the results would say nothing about this one.
    ASSERT_TRUE(register_fonts().contains(MONO_FAMILY));
    const struct {
        std::string_view text;
        std::optional<float> wrap;
    } cases[] = {
        {"int value = compute(a, b);", std::nullopt},
        {"caf\u00e9 \u65e5\u672c x\u0301y", std::nullopt},
        {"several words wrapped onto rows of their own", 90.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        // Two equal lines, so that each can be asked in a different order: edges are read from one
        // before anything is painted, and from the other only after it was drawn.
        ShapedLine measured_first = shape(c.text, Qt::white, QColor(0, 80, 0), c.wrap);
        ShapedLine drawn_first = shape(c.text, Qt::white, QColor(0, 80, 0), c.wrap);
        std::vector<GlyphEdge> edges(measured_first.glyphs().begin(), measured_first.glyphs().end());
        ASSERT_FALSE(edges.empty());

        QImage first_drawn = painted([&](QPainter& p) { paint_shaped_line(p, {4, 4}, drawn_first, 16); });
        std::vector<GlyphEdge> later(drawn_first.glyphs().begin(), drawn_first.glyphs().end());
        EXPECT_EQ(later, edges);
        EXPECT_EQ(rows_of(drawn_first), rows_of(measured_first));
        // The middle is a byte position and may fall inside a character: the second text has 17
        // bytes in UTF-8, and 17 / 2 = 8 is the last byte of the first wide character. Both lines
        // must still give the same x.
        for (std::size_t at : {std::size_t(0), c.text.size() / 2, c.text.size()})
            EXPECT_FLOAT_EQ(drawn_first.x_of(at), measured_first.x_of(at)) << at;
        EXPECT_EQ(drawn_first.index_at(20), measured_first.index_at(20));

        QImage first_measured = painted([&](QPainter& p) {
            paint_shaped_line(p, {4, 4}, measured_first, 16);
        });
        EXPECT_EQ(first_drawn, first_measured);
        EXPECT_NE(first_drawn, painted([](QPainter&) {}));  // something was drawn
    }
}

// Merged glyph runs put every glyph where painting each line alone puts it, and a line that cannot be
// merged (a background) still paints as itself between merged neighbours.
TEST(ShapedLine, PaintingManyLinesAtOnceMatchesPaintingEach) {
    ASSERT_TRUE(register_fonts().contains(MONO_FAMILY));
    std::vector<ShapedLine> lines;
    // Three lines share a translucent colour; then come the same colour opaque, a line with a
    // background, the first colour again and an empty line, so the painter meets changes of
    // colour, a line that paints alone and one without glyphs.
    for (std::string_view digit : {"1", "2", "3"}) lines.push_back(shape(digit, QColor(90, 200, 90, 180)));
    lines.push_back(shape("+", QColor(90, 200, 90)));
    lines.push_back(shape("7", QColor(200, 90, 90, 180), QColor(60, 0, 0)));
    lines.push_back(shape("8", QColor(90, 200, 90, 180)));
    lines.push_back(shape("", Qt::white));

    std::vector<PlacedLine> placed;
    // Origins are fractional and y alternates between 10.25 and 11.25, so a merged run must keep
    // each glyph's own place. The pointers into the vector stay valid because nothing is added to
    // it after this.
    for (std::size_t i = 0; i < lines.size(); ++i)
        placed.push_back({QPointF(3.4 + 7.8 * double(i), 10.25 + double(i % 2)), &lines[i]});

    QImage each = painted([&](QPainter& p) {
        for (const PlacedLine& at : placed) paint_shaped_line(p, at.origin, *at.line);
    });
    QImage merged = painted([&](QPainter& p) { paint_shaped_lines(p, placed); });
    EXPECT_EQ(merged, each);
    EXPECT_NE(merged, painted([](QPainter&) {}));
}

// Printable ASCII in the mono font is placed on the font's grid instead of laid out: it must measure,
// hit-test and draw exactly as the layout would, across sizes, runs, backgrounds and sub-pixel origins,
// while anything else (a tab, a wide or combining character) is still laid out.
TEST(ShapedLine, GridPlacedTextMatchesItsLayoutPixelForPixel) {
    ASSERT_TRUE(register_fonts().contains(MONO_FAMILY));
    struct Piece {
        std::string_view text;
        QColor color;
        std::optional<QColor> background;
    };
    const QColor green(90, 200, 90), grey(150, 150, 150, 200), wash(40, 90, 40, 120);
    const struct {
        const char* name;
        std::vector<Piece> pieces;
        // Whether Direct shaping is expected to take the grid. Where this is false both lines are
        // laid out, and the comparisons show that falling back changes nothing.
        bool on_grid;
    } cases[] = {
        {"code", {{"for (int i = 0; i < n; ++i) total += v[i];", Qt::white, {}}}, true},
        {"would-be ligatures", {{"a -> b != c == d >= e <= f // => |> ::", Qt::white, {}}}, true},
        {"leading and trailing spaces", {{"    indented   ", Qt::white, {}}}, true},
        {"runs and a changed word",
         {{"    return ", green, {}}, {"value", Qt::white, wash}, {";  // done", grey, {}}},
         true},
        {"every printable character",
         {{" !\"#$%&'()*+,-./"
           "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~",
           Qt::white,
           {}}},
         true},
        {"a tab", {{"a\tb", Qt::white, {}}}, false},
        {"wide characters", {{"x = \"\u65e5\u672c\";", Qt::white, {}}}, false},
        {"a combining mark", {{"cafe\u0301", Qt::white, {}}}, false},
    };
    for (int pixels : {13, 11, 17}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(pixels));
            std::string text;
            std::vector<TextRun> runs;
            for (const Piece& piece : c.pieces) {
                text += piece.text;
                TextRun& run = runs.emplace_back();
                run.length = piece.text.size();
                run.font = mono(pixels);
                run.color = piece.color;
                run.background = piece.background;
            }
            // The switch takes effect during shaping, so each line keeps its own placement, and
            // Direct is set again before the next case or test.
            set_grid_shaping(GridShaping::LaidOut);
            ShapedLine laid_out = font_shaper().shape(text, runs, std::nullopt);
            set_grid_shaping(GridShaping::Direct);
            ShapedLine direct = font_shaper().shape(text, runs, std::nullopt);
            EXPECT_FALSE(laid_out.placed_on_grid());
            EXPECT_EQ(direct.placed_on_grid(), c.on_grid);

            EXPECT_EQ(direct.width(), laid_out.width());
            EXPECT_EQ(direct.ascent(), laid_out.ascent());
            EXPECT_EQ(direct.descent(), laid_out.descent());
            EXPECT_EQ(direct.height(), laid_out.height());
            std::vector<GlyphEdge> a(direct.glyphs().begin(), direct.glyphs().end());
            std::vector<GlyphEdge> b(laid_out.glyphs().begin(), laid_out.glyphs().end());
            EXPECT_EQ(a, b);
            EXPECT_EQ(direct.closest_index(33.3f), laid_out.closest_index(33.3f));
            EXPECT_EQ(direct.index_at(51), laid_out.index_at(51));
            for (QPointF origin : {QPointF(4, 4), QPointF(-3.6, 17.25), QPointF(0.4, 30.5)}) {
                auto draw = [&](const ShapedLine& line) {
                    return painted([&](QPainter& p) { paint_shaped_line(p, origin, line); });
                };
                QImage expected = draw(laid_out);
                EXPECT_EQ(draw(direct), expected) << origin.x() << ", " << origin.y();
                EXPECT_NE(expected, painted([](QPainter&) {}));
            }
        }
    }
}

// A long line drawn only where a window of it can be seen looks, inside that window, as the whole line
// drawn under the same clip: runs and a background cut by the window's edges, sub-pixel origins, a
// window left of, right of and narrower than a glyph, on the grid and laid out.
TEST(ShapedLine, PaintingWithinAWindowMatchesPaintingTheWholeLine) {
    ASSERT_TRUE(register_fonts().contains(MONO_FAMILY));
    std::string text;
    // Cycles through the 90 characters from '!' to 'z', all printable, so the line qualifies for
    // the grid. The pieces cover it exactly: 100 + 80 + 120 = 300 bytes.
    for (int i = 0; i < 300; ++i) text += char('!' + i % 90);
    const struct {
        std::size_t length;
        QColor color;
        std::optional<QColor> background;
    } pieces[] = {
        {100, Qt::white, {}}, {80, QColor(90, 200, 90), QColor(40, 90, 40, 120)}, {120, Qt::gray, {}}};
    std::vector<TextRun> runs;
    for (const auto& piece : pieces) {
        TextRun& run = runs.emplace_back();
        run.length = piece.length;
        run.font = mono(13);
        run.color = piece.color;
        run.background = piece.background;
    }
    const QImage blank = painted([](QPainter&) {});
    for (GridShaping shaping : {GridShaping::Direct, GridShaping::LaidOut}) {
        set_grid_shaping(shaping);
        ShapedLine line = font_shaper().shape(text, runs, std::nullopt);
        set_grid_shaping(GridShaping::Direct);
        EXPECT_EQ(line.placed_on_grid(), shaping == GridShaping::Direct);
        for (QPointF origin : {QPointF(-700.3, 20.25), QPointF(2.6, 5), QPointF(-2200, 30)}) {
            // A window may reach beyond the image or lie wholly outside it, as -30 to -10 does;
            // both images then stay blank. 100 to 100.5 is half a pixel wide, so a glyph that
            // starts before the window still has to be drawn.
            for (auto [left, right] : {std::pair(0.f, 240.f),
                                       {37.5f, 121.3f},
                                       {-50.f, 10.f},
                                       {230.f, 240.f},
                                       {100.f, 100.5f},
                                       {-30.f, -10.f}}) {
                SCOPED_TRACE(std::to_string(origin.x()) + " within " + std::to_string(left) + ", " +
                             std::to_string(right));
                // The same clip is set for both, because the windowed call may draw glyphs that
                // reach past its edges, and only the pixels inside are to be compared.
                const QRectF clip(left, 0, right - left, 60);
                QImage whole = painted([&](QPainter& p) {
                    p.setClipRect(clip);
                    paint_shaped_line(p, origin, line);
                });
                QImage within = painted([&](QPainter& p) {
                    p.setClipRect(clip);
                    paint_shaped_line_within(p, origin, line, left, right);
                });
                EXPECT_EQ(within, whole);
                // Asked only where text is sure to show: the origin -700.3 with windows wider than
                // 50 px, which are 240, 83.8 and 60 px wide. The last of these still has 10 px
                // inside the image.
                if (origin.x() < 0 && origin.x() > -1000 && right - left > 50) {
                    EXPECT_NE(whole, blank);
                }
            }
        }
    }
}

// Fonts that shape or are not monospace never take the grid: their glyphs could join or kern.
TEST(ShapedLine, OnlyUnshapedMonospaceTextTakesTheGrid) {
    ASSERT_TRUE(register_fonts().contains(MONO_FAMILY));
    QFont shaped_mono = mono(13);
    // Replaces the style strategy that mono() brings, which lets the font shape again, so that
    // pairs such as -> could join.
    shaped_mono.setStyleStrategy(QFont::PreferDefault);
    QFont spaced = mono(13);
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    QFont proportional = interface_font(13, 400);
    // Shaping is off here, so the refusal has to come from the unequal widths alone.
    proportional.setStyleStrategy(QFont::PreferNoShaping);
    for (const QFont& font : {shaped_mono, spaced, proportional}) {
        SCOPED_TRACE(font.key().toStdString());
        TextRun run;
        run.length = 10;
        run.font = font;
        run.color = Qt::white;
        ShapedLine line = font_shaper().shape("Wavy -> !=", std::span(&run, 1), std::nullopt);
        EXPECT_FALSE(line.placed_on_grid());
    }
    // The same run is tried three times, changing one thing at a time: an underline refuses the
    // grid, removing it brings the grid back, and a wrap width of 20 refuses it again.
    TextRun run;
    run.length = 4;
    run.font = mono(13);
    run.underline = Underline{};
    EXPECT_FALSE(font_shaper().shape("link", std::span(&run, 1), std::nullopt).placed_on_grid());
    run.underline.reset();
    EXPECT_TRUE(font_shaper().shape("link", std::span(&run, 1), std::nullopt).placed_on_grid());
    EXPECT_FALSE(font_shaper().shape("link", std::span(&run, 1), 20.f).placed_on_grid());  // wraps
}

}  // namespace
}  // namespace tavrine::app::ui
