// Hover as the pointer shows it: a file's header card lights up under the pointer.
#include "screen_support.h"

#include "diff_view/diff_widget.h"
#include "services/theme.h"
#include "ui/hits.h"
#include "workspace/title_bar.h"
#include "workspace/workspace.h"

#include <filesystem>

namespace tavrine::app::screen {
namespace {

class HoverScreen : public ScreenTest {};

TEST_F(HoverScreen, AFileHeaderTakesTheRaisedBackgroundUnderThePointer) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    launch(repo);
    auto* diff = find_as<DiffWidget>("diff-element");
    ASSERT_NE(diff, nullptr);
    const ui::Hit* header = nullptr;
    ASSERT_TRUE(wait_until([&] { return (header = diff->hits().find("file-header-0")) != nullptr; }));
    const QRect card =
        header->rect.toAlignedRect().translated(diff->viewport()->mapTo(window_widget(), QPoint()));
    // An empty stretch of the card, right of the file's name and left of its counts.
    const QPoint empty(card.left() + card.width() / 2, card.center().y());
    const Palette& p = app::palette();
    ASSERT_NE(p.file_header_background.rgb(), p.popover.rgb()) << "the hover would not show";

    move_to(QPoint(empty.x(), card.bottom() + 200));
    settle(150);
    EXPECT_EQ(pixel(empty).rgb(), p.file_header_background.rgb());
    move_to(empty + QPoint(-2, 0));
    move_to(empty);
    EXPECT_TRUE(wait_until([&] { return pixel(empty).rgb() == p.popover.rgb(); }, 2000))
        << "the header shows no hover: " << pixel(empty).name().toStdString() << " hovered "
        << diff->hits().hovered();
    save_grab("file-header-hover");
    move_to(QPoint(empty.x(), card.bottom() + 200));
    EXPECT_TRUE(wait_until([&] { return pixel(empty).rgb() == p.file_header_background.rgb(); }, 2000));
}

}  // namespace
}  // namespace tavrine::app::screen

namespace tavrine::app::screen {
namespace {

class TabDragHover : public ScreenTest {};

TEST_F(TabDragHover, AfterADragTheTabLeftAtTheOldPlaceShowsNoHover) {
    TempRepo one, two;
    one.commit_file("a.txt", "one\n", "first");
    two.commit_file("b.txt", "two\n", "first");
    launch(std::vector<std::string>{one.path(), two.path()});
    auto* bar = find_as<TitleBar>("titlebar");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(wait_until([&] { return bar->tabs().size() == 2; }));
    workspace().activate_tab(1);
    settle(200);
    const QRectF first = bar->close_rect(0), second = bar->close_rect(1);
    ASSERT_FALSE(second.isEmpty());
    // Drag the first tab (by its middle) over the second one and let go there.
    const QPoint from = bar->mapTo(window_widget(), QPoint(int(first.left()) - 60, int(first.center().y())));
    const QPoint to = bar->mapTo(window_widget(), QPoint(int(second.left()) - 20, int(second.center().y())));
    drag(from, to, 12);
    settle(200);
    ASSERT_EQ(Workspace::display_name(*workspace().tabs[1]).toStdString(),
              std::filesystem::path(one.path()).filename().string())
        << "the tab did not move";
    save_grab("tab-drag-hover");
    // The pointer rests on the moved tab, now second; the first place holds the other tab.
    EXPECT_EQ(bar->hovered_tab(), std::optional<size_t>(1));
    EXPECT_FALSE(bar->hovered_tab() == std::optional<size_t>(0)) << "the tab at the old place shows hover";
}

}  // namespace
}  // namespace tavrine::app::screen
