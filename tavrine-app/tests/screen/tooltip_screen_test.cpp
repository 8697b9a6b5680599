// Tooltips as the pointer finds them: a tooltip of two lines with a shortcut draws both lines whole and
// the shortcut beside them, and a tooltip goes when its control goes or the pointer leaves.
#include "screen_support.h"

#include "diff_view/diff_widget.h"
#include "ui/hits.h"
#include "ui/tooltip.h"
#include "workspace/title_bar.h"
#include "workspace/workspace.h"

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

class TooltipGoes : public TooltipScreen {
protected:
    bool rest_at(QPoint at) {
        move_to(at + QPoint(-2, 0));
        move_to(at);
        return wait_until([] { return ui::shown_tooltip() != nullptr; }, 4000);
    }
    static QString shown_text() { return ui::shown_tooltip() ? ui::shown_tooltip()->text() : QString(); }
};

TEST_F(TooltipGoes, AStagedHunksButtonTakesItsTooltipWithIt) {
    TempRepo repo;
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\n";
    repo.commit_file("a.txt", text, "first");
    std::string changed = text;
    changed.replace(changed.find("line 2\n"), 7, "line two\n");
    changed.replace(changed.find("line 38\n"), 8, "line thirty-eight\n");
    repo.write("a.txt", changed);
    launch(repo);
    auto* diff = find_as<DiffWidget>("diff-element");
    ASSERT_NE(diff, nullptr);
    const ui::Hit* button = nullptr;
    ASSERT_TRUE(wait_until([&] {
        button = nullptr;
        for (const auto& hit : diff->hits().regions())
            if (hit.id.starts_with("stage-hunk-") && !hit.tooltip.empty()) {
                button = &hit;
                break;
            }
        return button != nullptr;
    }));
    const QPoint at = diff->viewport()->mapTo(window_widget(), button->rect.center().toPoint());
    ASSERT_TRUE(rest_at(at)) << "no tooltip on the hunk's Stage button";
    EXPECT_EQ(shown_text(), "Stage this hunk");
    click(at);
    ASSERT_TRUE(wait_until([&] { return !repo.git({"diff", "--cached", "--name-only"}).empty(); }, 5000));
    settle(800);
    save_grab("tooltip-after-staging");
    EXPECT_NE(shown_text(), "Stage this hunk") << "the tooltip of the staged hunk's button stayed";
}

TEST_F(TooltipGoes, TheTabsCloseTooltipGoesWhenThePointerMovesOntoTheScopeBar) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    launch(repo);
    auto* bar = find_as<TitleBar>("titlebar");
    ASSERT_NE(bar, nullptr);
    // The × shows while the pointer is on the tab.
    const QRectF tab_close = bar->close_rect(0);
    ASSERT_FALSE(tab_close.isEmpty());
    const QPoint close_at = bar->mapTo(window_widget(), tab_close.center().toPoint());
    move_to(close_at + QPoint(-20, 0));
    ASSERT_TRUE(rest_at(close_at)) << "no tooltip on the close button";
    EXPECT_TRUE(shown_text().startsWith("Close"));
    // Down onto the scope bar, below the title bar, and rest there.
    move_to(QPoint(close_at.x(), rect_of(bar).bottom() + 20));
    settle(700);
    save_grab("tooltip-after-leaving-tab");
    EXPECT_FALSE(shown_text().startsWith("Close")) << "the close button's tooltip stayed over the scope bar";
}

}  // namespace
}  // namespace tavrine::app::screen
