// The resolve menu of a conflicted file opens at the pointer: its top-right corner 24 px right of and
// 16 px below where the Resolve button was clicked, so it opens to the left of and below it.
#include "screen_support.h"

#include "diff_view/diff_widget.h"
#include "diff_view/resolve_menu.h"
#include "ui/hits.h"

namespace tavrine::app::screen {
namespace {

class ResolveMenuScreen : public ScreenTest {};

TEST_F(ResolveMenuScreen, OpensAtThePointerNotAtTheButtonsCorner) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.branch("other");
    repo.commit_file("a.txt", "mine\n", "mine");
    repo.checkout("other");
    repo.commit_file("a.txt", "theirs\n", "theirs");
    repo.checkout("main");
    ASSERT_FALSE(repo.merge("other"));
    launch(repo);
    auto* diff = find_as<DiffWidget>("diff-element");
    ASSERT_NE(diff, nullptr);
    const ui::Hit* button = nullptr;
    ASSERT_TRUE(wait_until([&] { return (button = diff->hits().find("resolve-file-0")) != nullptr; }));
    const QRect at =
        button->rect.toAlignedRect().translated(diff->viewport()->mapTo(window_widget(), QPoint()));
    // Right of the button's middle, well away from its bottom-left corner.
    const QPoint pointer(at.left() + at.width() * 3 / 4, at.top() + 4);
    click(pointer);
    QWidget* menu = wait_for("resolve-menu", 3000);
    ASSERT_NE(menu, nullptr) << "no resolve menu";
    settle(100);
    save_grab("resolve-menu-at-pointer");
    const QRect box = rect_of(menu);
    const QPoint corner = pointer + QPoint(24, 16);
    // The box may stand inside a shadow margin of its own; its right and top edges are what count.
    EXPECT_NEAR(box.right() + 1, corner.x(), 12) << "menu at " << box.x() << "," << box.y();
    EXPECT_NEAR(box.top(), corner.y(), 12) << "menu at " << box.x() << "," << box.y();
}

}  // namespace
}  // namespace tavrine::app::screen
