/*
 * Checks two helpers for cards that float over a window: one shifts a rectangle back inside a
 * room, the other is a shadow widget that tracks a card. The shadow is driven solely through its
 * card, which is shown, moved, hidden and deleted in turn, and the shadow's state is read after
 * each step.
 */
#include "ui/floating_card.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace tavrine::app::ui {
namespace {

struct FitCase {
    const char* name;
    QRect box;
    QRect fitted;
};

TEST(FitInto, MovesABoxBackIntoTheRoomWithoutResizingIt) {
    const QRect room(0, 0, 1000, 600);
    // A box ending at 900 + 240 = 1140 is 140 past the room, so it moves left to 760. When the box
    // is larger than the room, the left or top edge wins and the far side overhangs.
    const FitCase cases[] = {
        {"inside stays", QRect(100, 100, 240, 90), QRect(100, 100, 240, 90)},
        {"past the right edge", QRect(900, 100, 240, 90), QRect(760, 100, 240, 90)},
        {"past the bottom edge", QRect(100, 560, 240, 90), QRect(100, 510, 240, 90)},
        {"past both, at the corner", QRect(990, 590, 240, 90), QRect(760, 510, 240, 90)},
        {"above and left of it", QRect(-30, -8, 240, 90), QRect(0, 0, 240, 90)},
        {"wider than the room keeps its left edge", QRect(50, 10, 1200, 90), QRect(0, 10, 1200, 90)},
        {"taller than the room keeps its top", QRect(10, 50, 240, 700), QRect(10, 0, 240, 700)},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_into(c.box, room), c.fitted) << c.name;
}

TEST(CardShadow, FollowsItsCardAndTakesNoInput) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    auto* card = new QWidget(&window);
    card->setGeometry(50, 40, 100, 60);
    auto* shadow = new CardShadow(card, 8, {BoxShadow{QPointF(0, 4), 6, -4, QColor(0, 0, 0, 26)}}, 18);
    EXPECT_TRUE(shadow->isHidden());
    card->show();
    EXPECT_TRUE(shadow->isVisible());
    // The margin of 18 is added on each side: 50 - 18 = 32, 40 - 18 = 22, 100 + 36 = 136 and 60 +
    // 36 = 96.
    EXPECT_EQ(shadow->geometry(), QRect(32, 22, 136, 96));
    EXPECT_TRUE(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A press beside the card, on its shadow, finds what lies under the shadow.
    EXPECT_EQ(window.childAt(40, 30), nullptr);
    EXPECT_EQ(window.childAt(60, 50), card);
    card->move(200, 100);
    EXPECT_EQ(shadow->geometry().topLeft(), QPoint(182, 82));
    card->hide();
    EXPECT_TRUE(shadow->isHidden());
    QPointer<CardShadow> alive(shadow);
    delete card;
    // No event loop runs here, so a shadow that was released with deleteLater would stay alive
    // until these events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

}  // namespace
}  // namespace tavrine::app::ui
