// Hover as the pointer shows it: a file's header card lights up under the pointer.
#include "screen_support.h"

#include "diff_view/diff_widget.h"
#include "services/theme.h"
#include "ui/hits.h"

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
