/*
 * Builds tooltips, reads back their laid-out parts and box, and paints them into images to check
 * geometry, colours and lifetime. tooltip() returns a builder, and calling that builder makes the
 * view. The layout tests examine such a view directly, while the hover test attaches builders to a
 * widget with set_tooltip(), sends it Qt events and looks at shown_tooltip() after them.
 * shown_tooltip() takes no argument, so it reports state that lives outside the test's own
 * objects.
 */
#include "ui/tooltip.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>

#include "services/theme.h"

namespace tavrine::app::ui {
namespace {

// The pixel in `rect` whose colour is farthest from `background`: a glyph's core, where it is fully covered.
QColor strongest_pixel(const QImage& image, const QRectF& rect, const QColor& background) {
    QColor best = background;
    // Below zero, so the first pixel scanned is taken even at distance 0. An empty area leaves the
    // background itself as the answer.
    int best_distance = -1;
    // Rounding outward keeps pixels that the fractional rect covers only in part, and the
    // intersection keeps pixelColor() within the image. The rect is in widget coordinates, which
    // match image pixels at a device pixel ratio of 1.
    QRect area = rect.toAlignedRect().intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            QColor c = image.pixelColor(x, y);
            int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue());
            if (d > best_distance) {
                best_distance = d;
                best = c;
            }
        }
    }
    return best;
}

// Sums the channel differences, from 0 to 765, and ignores alpha: (10, 20, 30) against (12, 20,
// 25) gives 2 + 0 + 5 = 7.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(Tooltip, TextAloneOrFollowedByADimmerShortcut) {
    const Palette& colors = palette();
    std::unique_ptr<Tooltip> plain = tooltip("Stage this hunk")();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text(), "Stage this hunk");
    EXPECT_FALSE(plain->shortcut());
    std::vector<TextPart> parts = plain->parts();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].color, colors.text);
    QRectF box = plain->box();
    // 1 px border and 8 px padding at the sides, 4 px above and below; the gap of 6 px above the box.
    EXPECT_DOUBLE_EQ(parts[0].rect.left() - box.left(), 9);
    EXPECT_DOUBLE_EQ(box.right() - parts[0].rect.right(), 9);
    EXPECT_DOUBLE_EQ(parts[0].rect.top() - box.top(), 5);
    EXPECT_DOUBLE_EQ(box.bottom() - parts[0].rect.bottom(), 5);
    EXPECT_DOUBLE_EQ(box.top(), 6);

    std::unique_ptr<Tooltip> with_key = tooltip("Find a file's history", QStringLiteral("Ctrl+Shift+H"))();
    parts = with_key->parts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].text, "Ctrl+Shift+H");
    // The shortcut follows the text after a gap of 8 px, and the right-hand padding is then
    // measured from the shortcut.
    EXPECT_DOUBLE_EQ(parts[1].rect.left() - parts[0].rect.right(), 8);
    EXPECT_EQ(parts[1].color, colors.text_faint);
    EXPECT_DOUBLE_EQ(with_key->box().right() - parts[1].rect.right(), 9);

    // As drawn: the text in the text colour, the shortcut in the faint one, on the popover colour.
    with_key->resize(with_key->sizeHint());
    QImage image = with_key->grab().toImage();
    EXPECT_LE(distance(strongest_pixel(image, parts[0].rect, colors.popover), colors.text), 40);
    QColor shortcut = strongest_pixel(image, parts[1].rect, colors.popover);
    // Compared relatively, because thin glyphs may have no fully covered pixel and so never reach
    // the exact faint colour.
    EXPECT_LT(distance(shortcut, colors.text_faint), distance(shortcut, colors.text));
    QPoint inside = with_key->box().center().toPoint();
    // With the box top at 6 this samples y = 8: under the 1 px border and above the text, which
    // starts 5 px into the box at 11.
    inside.setY(int(with_key->box().top()) + 2);
    EXPECT_LE(distance(image.pixelColor(inside), colors.popover), 6);
}

TEST(Tooltip, ALineBreakStartsARowAndTheWidestRowSetsTheWidth) {
    std::unique_ptr<Tooltip> tip = tooltip("/home/u/src/a-rather-long-folder-name\nClick to copy")();
    std::vector<TextPart> parts = tip->parts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].text, "/home/u/src/a-rather-long-folder-name");
    EXPECT_EQ(parts[1].text, "Click to copy");
    EXPECT_DOUBLE_EQ(parts[1].rect.left(), parts[0].rect.left());
    // Rows stack without a gap, and both start at the same left edge.
    EXPECT_DOUBLE_EQ(parts[1].rect.top(), parts[0].rect.bottom());
    EXPECT_DOUBLE_EQ(tip->box().right() - parts[0].rect.right(), 9) << "the wider first row";
    EXPECT_DOUBLE_EQ(tip->box().bottom() - parts[1].rect.bottom(), 5);
}

TEST(Tooltip, AsWideAsItsTextWithoutACap) {
    QString long_text(400, QChar('w'));
    std::unique_ptr<Tooltip> tip = tooltip(long_text)();
    EXPECT_GT(tip->sizeHint().width(), 2000);
    // 400 letters are compared with 300 single widths, which leaves room for rounding but still
    // fails if the text is cut or wrapped.
    EXPECT_GT(tip->parts()[0].rect.width(), tooltip("w")()->parts()[0].rect.width() * 300);
}

TEST(Tooltip, TheBuilderMakesANewViewEachTime) {
    TooltipBuilder build = tooltip("Fetch", QStringLiteral("Ctrl+Shift+F"));
    std::unique_ptr<Tooltip> first = build(), second = build();
    // Both views are alive here, so different addresses prove two separate objects.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(second->text(), "Fetch");
    EXPECT_EQ(second->shortcut(), QStringLiteral("Ctrl+Shift+F"));
}

void hover(QWidget* element) {
    QPoint local(5, 5);
    // Qt sends this event itself after its hover delay; sending it directly is synchronous, so the
    // caller can check the result at once.
    QHelpEvent event(QEvent::ToolTip, local, element->mapToGlobal(local));
    QApplication::sendEvent(element, &event);
}

TEST(Tooltip, ShownWhileTheElementIsHoveredAndGoneWhenLeft) {
    QWidget window;
    auto* button = new QWidget(&window);
    button->setObjectName("stage-hunk-0");
    button->setGeometry(0, 0, 40, 20);
    set_tooltip(button, tooltip("Stage hunk", QStringLiteral("S")));
    window.show();

    hover(button);
    Tooltip* shown = shown_tooltip();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), "Stage hunk");
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->isWindow());
    EXPECT_TRUE(shown->testAttribute(Qt::WA_TransparentForMouseEvents)) << "it cannot be hovered itself";

    for (QEvent::Type gone : {QEvent::Leave, QEvent::MouseButtonPress, QEvent::Wheel}) {
        // Hovers anew in each round, since the event of the round before took the tooltip away.
        hover(button);
        ASSERT_TRUE(shown_tooltip());
        if (gone == QEvent::Leave) {
            QEvent event(gone);
            QApplication::sendEvent(button, &event);
        } else if (gone == QEvent::MouseButtonPress) {
            QMouseEvent event(gone, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(button, &event);
        } else {
            // An angle delta of 120 is one notch of an ordinary mouse wheel.
            QWheelEvent event(QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(button, &event);
        }
        EXPECT_FALSE(shown_tooltip()) << int(gone);
    }

    // A new text replaces the old; none takes it away.
    set_tooltip(button, tooltip("Unstage hunk"));
    hover(button);
    ASSERT_TRUE(shown_tooltip());
    EXPECT_EQ(shown_tooltip()->text(), "Unstage hunk");
    // Cleared while the tooltip is on screen, so it has to vanish at once, and the next hover must
    // not bring it back.
    set_tooltip(button, nullptr);
    EXPECT_FALSE(shown_tooltip());
    hover(button);
    EXPECT_FALSE(shown_tooltip());

    // The element going away takes its tooltip with it.
    set_tooltip(button, tooltip("Discard"));
    hover(button);
    ASSERT_TRUE(shown_tooltip());
    // Deleting a child also removes it from its parent, so the window does not delete it a second
    // time.
    delete button;
    EXPECT_FALSE(shown_tooltip());
}

TEST(Tooltip, WithoutACompositorAnOpaqueCardShapedByAMask) {
    // The surface is passed in explicitly, so both kinds are tested whatever floating_surface()
    // picks on this platform.
    Tooltip translucent("Stage this hunk", std::nullopt, nullptr, Surface::Translucent);
    EXPECT_TRUE(translucent.testAttribute(Qt::WA_TranslucentBackground));
    // An empty region from mask() means that no mask is set.
    EXPECT_TRUE(translucent.mask().isEmpty());

    Tooltip opaque("Stage this hunk", std::nullopt, nullptr, Surface::Opaque);
    // Sized before the mask and the box are read, so both describe the card at its size hint.
    opaque.resize(opaque.sizeHint());
    EXPECT_FALSE(opaque.testAttribute(Qt::WA_TranslucentBackground));
    const QRegion shape = opaque.mask();
    const QRectF box = opaque.box();
    EXPECT_TRUE(shape.contains(box.center().toPoint()));
    EXPECT_FALSE(shape.contains(QPoint(1, 1)));             // the gap above and the shadow's room
    EXPECT_FALSE(shape.contains(box.topLeft().toPoint()));  // the rounded corner
    EXPECT_FALSE(shape.contains(QPoint(int(box.center().x()), int(box.bottom()) + 2)));
    // What the card paints inside the mask is the popover colour, never a see-through pixel.
    QImage image = opaque.grab().toImage();
    // 3 px from the left edge is past the 1 px border and before the text at 9 px, so the plain
    // fill must match exactly.
    EXPECT_EQ(image.pixelColor(QPointF(box.left() + 3, box.center().y()).toPoint()), palette().popover);
    // On the offscreen platform the backing store keeps alpha.
    EXPECT_EQ(floating_surface(), Surface::Translucent);
}

}  // namespace
}  // namespace tavrine::app::ui
