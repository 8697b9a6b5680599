/*
 * Checks what is shown while a tab is dragged: a ghost that is empty and fully transparent, and a
 * chip carrying a monogram and the tab's name. The chip is tested first as geometry and text parts
 * taken from the view, then as pixels of the rendered drag image. Both steps use one tab value, so
 * positions from the view serve to pick pixels in the image.
 */
#include "ui/drag_views.h"
#include "services/qstring_utf8.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>

#include "services/theme.h"

namespace tavrine::app::ui {
namespace {

// Sums the differences of the three channels, so it runs from 0 for equal colours to 765 for black
// against white. Alpha is left out.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(DragGhost, DrawsNothingAndTakesNoRoom) {
    DragGhost ghost;
    EXPECT_EQ(ghost.sizeHint(), QSize(0, 0));
    EXPECT_EQ(ghost.size(), QSize(0, 0));
    QImage image = DragGhost::image().toImage();
    // A null image would have no pixels, and the loop below would then pass without testing
    // anything.
    ASSERT_FALSE(image.isNull());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) EXPECT_EQ(qAlpha(image.pixel(x, y)), 0);
    }
}

TEST(DraggedTab, MonogramIsTheFirstCharacterInUpperCase) {
    struct Case {
        QString name, monogram;
    } cases[] = {
        {"alpha", "A"},
        {"éclair", "É"},
        {"ßx", "SS"},  // full upper-casing: one letter becomes two
        {"ÿ", QString(QChar(0x178))},
        {"", ""},
        {"e\u0301clair", "E\u0301"},  // an accent typed as a combining mark stays on its letter
        {"😀 party", "😀"},             // a character outside the basic plane is not split
        {"1-fix", "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(tab_monogram(c.name), c.monogram) << to_utf8(c.name);
}

TEST(DraggedTab, ChipShowsTheMonogramInTheTabColourAndTheName) {
    const Palette& colors = palette();
    DraggedTab tab{"alpha", {1, 2}, QColor::fromRgbF(0.2f, 0.6f, 1.0f, 1.0f)};
    DraggedTabView view(tab);
    QRectF chip = view.chip();
    EXPECT_DOUBLE_EQ(chip.height(), 26);
    QRectF mono = view.monogram_box();
    EXPECT_EQ(mono.size(), QSizeF(16, 16));
    // The square is 16 px high in a 26 px chip, so equal centres leave 5 px above and below it.
    EXPECT_DOUBLE_EQ(mono.left() - chip.left(), 7);  // border and 6 px padding
    EXPECT_DOUBLE_EQ(mono.center().y(), chip.center().y());

    std::vector<TextPart> parts = view.parts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].text, "A");
    EXPECT_EQ(parts[0].color, tab.color);
    EXPECT_EQ(parts[0].font.weight(), 600);
    EXPECT_EQ(parts[1].text, "alpha");
    EXPECT_EQ(parts[1].color, colors.text);
    EXPECT_DOUBLE_EQ(parts[1].rect.left() - mono.right(), 7);
    EXPECT_DOUBLE_EQ(chip.right() - parts[1].rect.right(), 13);  // 12 px padding and the border

    // Drawn: the monogram's square is the tab colour at 0.28 over the popover colour.
    QImage image = drag_image(tab, 1).toImage();
    // At scale 1 the image has the size of the view's hint, which lets view coordinates index its
    // pixels directly.
    ASSERT_EQ(image.size(), view.sizeHint());
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "transparent around the chip";
    // For the red channel the tab's 0.2 adds 0.2 * 0.28 = 0.056, and the popover colour supplies
    // the other 0.72 share.
    QColor expected = QColor::fromRgbF(colors.popover.redF() * 0.72f + tab.color.redF() * 0.28f,
                                       colors.popover.greenF() * 0.72f + tab.color.greenF() * 0.28f,
                                       colors.popover.blueF() * 0.72f + tab.color.blueF() * 0.28f);
    // The sample lies just inside the square's top left, clear of its outermost pixels and of the
    // centred letter.
    QColor corner = image.pixelColor(int(mono.left()) + 2, int(mono.top()) + 3);
    EXPECT_LE(distance(corner, expected), 8);

    // An empty name still yields a monogram part, with empty text, and the chip keeps its height.
    DraggedTabView unnamed(DraggedTab{"", {}, tab.color});
    EXPECT_EQ(unnamed.parts()[0].text, "");
    EXPECT_DOUBLE_EQ(unnamed.chip().height(), 26);
}

}  // namespace
}  // namespace tavrine::app::ui
