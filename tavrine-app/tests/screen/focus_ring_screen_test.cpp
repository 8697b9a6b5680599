// The focus as a person sees it: Tab walks the places that take focus, each drawn with the accent
// ring round it in the dark and in the light theme, and the ring goes with the focus. A click on the
// diff focuses it without a ring; a text field shows its ring however it was focused.
#include "screen_support.h"

#include <QApplication>

#include "services/theme.h"
#include "ui/focus_ring.h"

namespace tavrine::app::screen {
namespace {

class FocusRingScreen : public StagedChangeScreenTest {
protected:
    void SetUp() override {
        StagedChangeScreenTest::SetUp();
        open_commit_box();
    }
    void use_theme(Theme theme) {
        apply_theme(window_widget(), theme, SystemAppearance::Dark);
        for (QWidget* widget : window_widget()->findChildren<QWidget*>()) widget->update();
        settle(100);
    }
    std::optional<QRect> ring() const { return ui::focus_ring_rect(window_widget()); }
    // The middle half of the ring's top and left edges, two pixels deep: where its stroke lies.
    static std::vector<QRect> bands(QRect at) {
        return {QRect(at.left() + at.width() / 4, at.top(), at.width() / 2, 2),
                QRect(at.left(), at.top() + at.height() / 4, 2, std::max(1, at.height() / 2))};
    }
    static bool accent_on(const QImage& shot, QRect at) {
        for (const QRect& band : bands(at))
            if (!has_color(shot, band, app::palette().accent, 40)) return false;
        return true;
    }
    static bool accent_in_any(const QImage& shot, QRect at) {
        for (const QRect& band : bands(at))
            if (has_color(shot, band, app::palette().accent, 40)) return true;
        return false;
    }
};

TEST_F(FocusRingScreen, EachPlaceTabReachesShowsTheRingUntilTheFocusLeaves) {
    // In Tab order from the diff.
    const std::vector<std::string> places = {"files-filter", "commit-summary", "commit-description",
                                             "diff-view"};
    for (Theme theme : {Theme::Dark, Theme::Light}) {
        SCOPED_TRACE(theme == Theme::Dark ? "dark" : "light");
        use_theme(theme);
        click(center_of(wait_for("diff-element")));
        ASSERT_TRUE(wait_until([&] { return focused_name() == "diff-view"; }, 2000)) << focused_name();
        EXPECT_FALSE(ring()) << "a click on the diff drew a ring";

        std::optional<QRect> previous;
        for (const std::string& place : places) {
            SCOPED_TRACE(place);
            key(Qt::Key_Tab);
            ASSERT_TRUE(wait_until([&] { return focused_name() == place; }, 2000)) << focused_name();
            ASSERT_TRUE(wait_until([&] { return ring().has_value(); }, 1000)) << "no ring";
            const QRect at = *ring();
            const QRect control = rect_of(QApplication::focusWidget());
            // Round the control: its box holds the control, or lies along the inside of its edges.
            EXPECT_TRUE(at.intersects(control) && (at.contains(control) || control.contains(at)))
                << "ring at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
            const QImage shot = grab();
            EXPECT_TRUE(accent_on(shot, at)) << "the ring's colour is not drawn round it";
            if (theme == Theme::Dark && place == "commit-summary")
                save_grab("focus-ring-commit-summary-dark");
            if (theme == Theme::Light && place == "files-filter") save_grab("focus-ring-files-filter-light");
            if (theme == Theme::Light && place == "diff-view") save_grab("focus-ring-diff-light");
            // The place before has lost its ring.
            if (previous && !previous->intersects(at)) {
                EXPECT_FALSE(accent_in_any(shot, *previous)) << "the ring stayed where the focus was";
            }
            previous = at;
        }
    }
}

TEST_F(FocusRingScreen, AClickedFieldShowsItsRingAndLosesItWithTheFocus) {
    use_theme(Theme::Light);
    click(center_of(find("commit-summary")));
    ASSERT_TRUE(wait_until([&] { return focused_name() == "commit-summary"; }, 2000));
    ASSERT_TRUE(wait_until([&] { return ring().has_value(); }, 1000)) << "the clicked field shows no ring";
    const QRect at = *ring();
    EXPECT_TRUE(accent_on(grab(), at));
    click(center_of(find("diff-element")));
    ASSERT_TRUE(wait_until([&] { return focused_name() == "diff-view"; }, 2000));
    EXPECT_FALSE(ring());
    EXPECT_FALSE(accent_in_any(grab(), at)) << "the field kept its ring";
}

// The ring's overlay keeps only the pixels its stroke touches: with the whole overlay its own, the ring
// and everything round it look the same, for the frames of each place and of the palette's query.
TEST_F(FocusRingScreen, TheRingLooksAsItsWholeStrokeWould) {
    use_theme(Theme::Light);
    auto same_as_whole = [&](const std::string& place) {
        SCOPED_TRACE(place);
        ASSERT_TRUE(wait_until([&] { return ring().has_value(); }, 1000)) << "no ring";
        const QRect at = *ring();
        QWidget* overlay = window_widget()->findChild<QWidget*>("focus-ring");
        ASSERT_NE(overlay, nullptr);
        // Round the field, not over it.
        if (place != "diff-view")
            EXPECT_FALSE(
                overlay->mask().translated(at.topLeft()).intersects(rect_of(QApplication::focusWidget())));
        const QImage kept = grab().copy(at);
        overlay->clearMask();
        overlay->update();
        const QImage whole = grab().copy(at);
        ASSERT_EQ(kept.size(), whole.size());
        int differ = 0;
        for (int y = 0; y < kept.height(); ++y)
            for (int x = 0; x < kept.width(); ++x) differ += kept.pixel(x, y) != whole.pixel(x, y);
        EXPECT_EQ(differ, 0) << "pixels of the ring differ";
        EXPECT_TRUE(accent_on(kept, at.translated(-at.topLeft())));
    };
    click(center_of(wait_for("diff-element")));
    ASSERT_TRUE(wait_until([&] { return focused_name() == "diff-view"; }, 2000));
    for (const std::string& place : {"files-filter", "commit-summary", "commit-description", "diff-view"}) {
        key(Qt::Key_Tab);
        ASSERT_TRUE(wait_until([&] { return focused_name() == place; }, 2000)) << focused_name();
        same_as_whole(place);
    }
    key(Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(wait_until([&] { return focused_name() == "palette-query"; }, 2000)) << focused_name();
    same_as_whole("palette-query");
}

// With no tab open the empty state's button is where Tab goes; its ring is drawn outside it.
class FocusRingEmptyScreen : public ScreenTest {};

TEST_F(FocusRingEmptyScreen, TheEmptyStatesButtonShowsTheRingFromTheKeyboard) {
    launch();
    QWidget* button = wait_for("open-empty", 3000);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(ui::focus_ring_rect(window_widget()));
    key(Qt::Key_Tab);
    ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == button; }, 2000));
    ASSERT_TRUE(wait_until([&] { return ui::focus_ring_rect(window_widget()).has_value(); }, 1000));
    const QRect at = *ui::focus_ring_rect(window_widget());
    // Round the button, clear of its own accent fill.
    EXPECT_TRUE(at.contains(rect_of(button).adjusted(-2, -2, 2, 2)));
    EXPECT_TRUE(has_color(grab(), QRect(at.left() + at.width() / 4, at.top(), at.width() / 2, 2),
                          app::palette().accent, 40));
    save_grab("focus-ring-empty-state");
}

}  // namespace
}  // namespace tavrine::app::screen
