// The window's popovers as a person meets them: a press beside the card (where only its shadow is)
// closes it and reaches the control that is there, the button that opened one closes it again, and a
// menu asked for at the window's right edge opens wholly inside the window.
#include <QClipboard>
#include <QGuiApplication>

#include "diff_screen.h"
#include "repo_view/choosers.h"

namespace tavrine::app::screen {
namespace {

class PopoverScreen : public OneChangeScreenTest {
protected:
    bool gone(const char* name) const {
        return wait_until([&] { return find(name) == nullptr; }, 2000);
    }
    // A point of the button on the side of the card (the card's shadow lies over it once the popover is
    // open): its lower half when the card opens below it, its middle when the card opens above.
    QPoint towards_card(QWidget* button, QWidget* popover) const {
        const QRect r = rect_of(button);
        return rect_of(popover).top() > r.center().y() ? QPoint(r.center().x(), r.bottom() - 2) : r.center();
    }
    // The popover's card in window coordinates.
    QRect card_of(QWidget* popover) const {
        return static_cast<Popover*>(popover)->card().translated(rect_of(popover).topLeft());
    }
};

// Each popover opened from its button, then the button pressed again at its lower half: it closes.
struct Opener {
    const char* button;
    const char* popover;
};
class ButtonCloses : public PopoverScreen, public ::testing::WithParamInterface<Opener> {};

TEST_P(ButtonCloses, ThePopoverItOpened) {
    QWidget* button = wait_for(GetParam().button);
    ASSERT_NE(button, nullptr);
    const QImage closed = grab();
    click(center_of(button));
    QWidget* popover = wait_for(GetParam().popover, 3000);
    ASSERT_NE(popover, nullptr) << "the button opened nothing";
    const QRect card = card_of(popover);
    ASSERT_GT(ink(grab(), card), 0.01);

    click(towards_card(button, popover));
    EXPECT_TRUE(gone(GetParam().popover)) << "a press on the button again kept the popover open";
    settle(300);  // a click that reopened it would show by now
    EXPECT_EQ(find(GetParam().popover), nullptr);
    // The card is no longer drawn: its place looks as it did before the popover opened.
    const QImage after = grab();
    int differing = 0;
    for (int y = card.top(); y <= card.bottom(); y += 3)
        for (int x = card.left(); x <= card.right(); x += 3)
            if (after.rect().contains(x, y) && after.pixel(x, y) != closed.pixel(x, y)) ++differing;
    EXPECT_LT(differing, card.width() * card.height() / 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Popovers, ButtonCloses,
                         ::testing::Values(Opener{"status-whitespace", "status-menu"},
                                           Opener{"status-context", "status-menu"},
                                           Opener{"scope-branch", "picker-switch-popover"},
                                           Opener{"scope-changes", "changes-menu"}),
                         [](const auto& info) {
                             std::string name = info.param.button;
                             std::erase(name, '-');
                             return name;
                         });

TEST_F(PopoverScreen, APressBesideTheCardReachesTheControlThere) {
    // The two status buttons sit side by side: with one menu open, a press on the other, under the
    // card's shadow, closes the first and opens the other's.
    QWidget* whitespace = wait_for("status-whitespace");
    QWidget* context = wait_for("status-context");
    ASSERT_TRUE(whitespace && context);
    click(center_of(whitespace));
    QWidget* menu = wait_for("status-menu", 3000);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(active_tab()->status_menu, StatusMenu::Whitespace);

    // Its left end, which is nearest the open card.
    click(QPoint(rect_of(context).left() + 3, towards_card(context, menu).y()));
    EXPECT_TRUE(wait_until([&] { return active_tab()->status_menu == StatusMenu::Context; }, 2000));
    EXPECT_TRUE(active_tab()->status_menu_open);
    EXPECT_NE(wait_for("status-menu", 2000), nullptr);
}

TEST_F(PopoverScreen, TheFileMenuFromTheHeaderOpensInsideTheWindow) {
    auto more = element("file-more-0");
    ASSERT_TRUE(more) << "no file menu button on the header";
    // The button stands at the diff's right edge, less than the menu's width from the window's.
    ASSERT_GT(more->center().x() + 240, window_widget()->width());
    click(more->center());
    QWidget* menu = wait_for("file-menu", 3000);
    ASSERT_NE(menu, nullptr);
    const QRect card = card_of(menu);
    EXPECT_TRUE(window_widget()->rect().contains(card)) << card.x() << "," << card.y() << " " << card.width();
    // Every entry is on screen and drawn in full.
    const QImage shot = grab();
    for (const char* id : {"file-menu-history", "file-menu-copy-path", "file-menu-collapse-all"}) {
        QWidget* entry = wait_for(id, 1000);
        ASSERT_NE(entry, nullptr) << id;
        EXPECT_TRUE(window_widget()->rect().contains(rect_of(entry))) << id;
        EXPECT_GT(ink(shot, rect_of(entry)), 0.02) << id << " is not drawn";
    }
    save_grab("file-menu-at-right-edge");
    // And it works where it is: its entry copies the path.
    click(center_of(find("file-menu-copy-path")));
    EXPECT_TRUE(wait_until([&] { return QGuiApplication::clipboard()->text() == "a.txt"; }, 2000));
    EXPECT_TRUE(gone("file-menu"));
}

}  // namespace
}  // namespace tavrine::app::screen
