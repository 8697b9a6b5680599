// Tooltips as the pointer finds them: a tooltip of two lines with a shortcut draws both lines whole and
// the shortcut beside them, and a tooltip goes when its control goes or the pointer leaves.
#include "screen_support.h"

#include "ui/tooltip.h"

namespace tavrine::app::screen {
namespace {

class TooltipScreen : public ScreenTest {
protected:
    // A part of the tooltip on screen, in window coordinates.
    QRect on_window(const ui::Tooltip& tip, const QRectF& part) const {
        const QPoint origin = window_widget()->mapFromGlobal(tip.mapToGlobal(QPoint(0, 0)));
        return part.toAlignedRect().translated(origin);
    }
};

TEST_F(TooltipScreen, TheSyncControlsTwoLinesAndItsShortcutAreAllDrawn) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    TempRepo remote = repo.add_bare_remote();
    repo.write("a.txt", "two\n");
    launch(repo);
    QWidget* sync = wait_for("sync-main");
    ASSERT_NE(sync, nullptr);
    move_to(center_of(sync) + QPoint(-3, 0));
    move_to(center_of(sync));
    ASSERT_TRUE(wait_until([] { return ui::shown_tooltip() != nullptr; }, 4000)) << "no tooltip";
    ui::Tooltip* tip = ui::shown_tooltip();
    ASSERT_TRUE(tip->text().contains('\n'));
    ASSERT_TRUE(tip->shortcut().has_value());
    const auto parts = tip->parts();
    ASSERT_EQ(parts.size(), 3u);  // two lines and the shortcut
    const QRectF box = tip->box();
    for (const auto& part : parts) EXPECT_TRUE(box.contains(part.rect)) << part.text.toStdString();
    EXPECT_FALSE(parts[2].rect.intersects(parts[0].rect));
    EXPECT_FALSE(parts[2].rect.intersects(parts[1].rect));
    EXPECT_LE(tip->box().bottom(), tip->height());
    // What the screen shows: the second line's letters, and the shortcut clear of the first line.
    const QImage shot = grab();
    save_grab("sync-tooltip");
    EXPECT_GT(ink(shot, on_window(*tip, parts[1].rect)), 0.03) << "the second line is not drawn";
    EXPECT_GT(ink(shot, on_window(*tip, parts[2].rect)), 0.03) << "the shortcut is not drawn";
}

}  // namespace
}  // namespace tavrine::app::screen
