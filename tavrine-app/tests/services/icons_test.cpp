/*
 * Checks the embedded icons from file to pixels. The SVG text of each file is compared with a
 * table of expected attributes and given to Qt's renderer, then icons are drawn as pixmaps and
 * through a painter and their pixels examined. Drawing checks count covered pixels against a low
 * minimum instead of comparing images, so they show that something was drawn in the right colour
 * and place, not its exact shape.
 */
#include "services/icons.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace tavrine::app {
namespace {

// Covered pixels of an icon image, failing the test on any pixel of another colour than `color`. Read
// premultiplied, as drawn: each channel is the colour's times the pixel's coverage.
int covered_pixels(const QImage& drawn, const QColor& color) {
    QImage image = drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            QRgb pixel = line[x];
            int alpha = qAlpha(pixel);
            if (alpha == 0) continue;
            ++covered;
            // A channel of 155 at alpha 128 should read about 77.8. The tolerance of 1.5 absorbs
            // rounding to whole 8-bit values, which premultiplying makes unavoidable at partly
            // covered edges.
            EXPECT_NEAR(qRed(pixel), color.red() * alpha / 255.0, 1.5) << x << "," << y;
            EXPECT_NEAR(qGreen(pixel), color.green() * alpha / 255.0, 1.5) << x << "," << y;
            EXPECT_NEAR(qBlue(pixel), color.blue() * alpha / 255.0, 1.5) << x << "," << y;
        }
    }
    return covered;
}

TEST(IconFiles, EveryFileIsALineDrawingOnItsViewBox) {
    struct Case {
        std::string_view path;
        int box;
        std::string_view stroke;
    } cases[] = {
        {"icons/diff-unified.svg", 16, "1.3"},  {"icons/diff-split.svg", 16, "1.3"},
        {"icons/settings.svg", 16, "1.3"},      {"icons/plus.svg", 16, "1.3"},
        {"icons/sidebar.svg", 16, "1.3"},       {"icons/close.svg", 16, "1.4"},
        {"icons/chevron-down.svg", 16, "1.4"},  {"icons/unfold.svg", 16, "1.4"},
        {"icons/unfold-up.svg", 16, "1.4"},     {"icons/unfold-down.svg", 16, "1.4"},
        {"icons/sync.svg", 16, "1.4"},          {"icons/arrow-down.svg", 16, "1.4"},
        {"icons/arrow-up.svg", 16, "1.4"},      {"icons/tag.svg", 16, "1.4"},
        {"icons/branch.svg", 16, "1.4"},        {"icons/expand-all.svg", 16, "1.4"},
        {"icons/collapse-all.svg", 16, "1.4"},  {"icons/window-close.svg", 12, "1"},
        {"icons/window-restore.svg", 12, "1"},  {"icons/window-minimize.svg", 12, "1"},
        {"icons/window-maximize.svg", 12, "1"},
    };
    // An icon file added without a row in the table fails here, before any file is looked at.
    ASSERT_EQ(IconAssets::paths().size(), std::size(cases));
    for (const auto& c : cases) {
        auto bytes = IconAssets::load(c.path);
        ASSERT_TRUE(bytes.has_value()) << c.path;
        std::string svg(*bytes);
        std::string box = std::to_string(c.box);
        // The view box and the nominal size must agree, so a file drawn at its own size is not
        // scaled.
        EXPECT_NE(svg.find("viewBox=\"0 0 " + box + " " + box + "\""), std::string::npos) << c.path;
        EXPECT_NE(svg.find("width=\"" + box + "\" height=\"" + box + "\""), std::string::npos) << c.path;
        EXPECT_NE(svg.find("stroke-width=\"" + std::string(c.stroke) + "\""), std::string::npos) << c.path;
        for (const char* attr :
             {"fill=\"none\"", "stroke=\"#000\"", "stroke-linecap=\"round\"", "stroke-linejoin=\"round\""}) {
            EXPECT_NE(svg.find(attr), std::string::npos) << c.path << " " << attr;
        }
        QSvgRenderer renderer(QByteArray(bytes->data(), qsizetype(bytes->size())));
        EXPECT_TRUE(renderer.isValid()) << c.path;
    }
    // The drawn icons' paths in enumeration order.
    EXPECT_EQ(icon_path(Icon::DiffUnified), "icons/diff-unified.svg");
    EXPECT_EQ(icon_path(Icon::Tag), "icons/tag.svg");
    EXPECT_EQ(icon_path(Icon::Branch), "icons/branch.svg");
}

TEST(IconFiles, LoadTakesExactPathsOnly) {
    EXPECT_TRUE(IconAssets::load("icons/tag.svg").has_value());
    // Paths are compared as they stand: no case folding, trimming, or resolving of doubled slashes
    // and "..".
    for (std::string_view path : {"icons/Tag.svg", "/icons/tag.svg", "icons/tag.svg ", "icons/",
                                  "icons//tag.svg", "icons/../icons/tag.svg", ""}) {
        EXPECT_FALSE(IconAssets::load(path).has_value()) << path;
    }
    // Listing gives nothing even for the folder whose files load by path.
    EXPECT_TRUE(IconAssets::list("icons/").empty());
    EXPECT_TRUE(IconAssets::list("").empty());
}

TEST(IconDrawing, IconsAreMasksInTheGivenColour) {
    QColor red(255, 0, 0);
    QPixmap sync = icon(Icon::Sync, red);
    EXPECT_EQ(sync.size(), QSize(16, 16));
    EXPECT_GT(covered_pixels(sync.toImage(), red), 20);

    // Every drawn icon has a shape, at any size and pixel ratio.
    QColor blue(0x5b, 0x9b, 0xff);
    EXPECT_GT(covered_pixels(icon(Icon::Sync, blue).toImage(), blue), 20);  // drawn anew, not the red one
    // Counts by enumerator value up to Branch, so Branch has to stay last: an icon added after it
    // would not be drawn here.
    for (int i = 0; i <= static_cast<int>(Icon::Branch); ++i) {
        // The size is in logical pixels: 10 by 10 at a ratio of 2 gives a pixmap of 20 by 20
        // device pixels, which is what size() reports.
        QPixmap small = icon(static_cast<Icon>(i), blue, QSize(10, 10), 2.0);
        EXPECT_EQ(small.size(), QSize(20, 20));
        EXPECT_EQ(small.devicePixelRatio(), 2.0);
        EXPECT_GT(covered_pixels(small.toImage(), blue), 10) << icon_path(static_cast<Icon>(i));
    }
}

TEST(IconDrawing, PaintIconDrawsCentredInTheRectangle) {
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without this fill, leftovers could count as drawn.
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter painter(&canvas);
        paint_icon(painter, QRectF(10, 10, 9, 9), Icon::Plus, Qt::green);
    }
    int inside = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (canvas.pixelColor(x, y).alpha() == 0) continue;
            // A 9-wide rectangle starting at 10 covers pixels 10 to 18, so even a faint
            // antialiased edge at 9 or 19 fails.
            EXPECT_TRUE(x >= 10 && x < 19 && y >= 10 && y < 19) << x << "," << y;
            ++inside;
        }
    }
    // Without a minimum, drawing nothing at all would pass the bounds check above.
    EXPECT_GT(inside, 5);
}

}  // namespace
}  // namespace tavrine::app
