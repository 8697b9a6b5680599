// The window's toasts as a person sees them: a folder that is no repository, handed over by a later
// launch, gives a failure card; a second one stacks on the first; both are drawn over the status bar
// and leave on the real clock.
#include "screen_support.h"

#include <chrono>

#include "services/theme.h"
#include "workspace/workspace.h"

namespace tavrine::app::screen {
namespace {

class ToastScreen : public ScreenTest {};

TEST_F(ToastScreen, AFolderThatIsNoRepositoryIsToldAndASecondToastStacksOnTheFirst) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    TempDir plain_one, plain_two;
    launch(repo);

    workspace().discover_repositories({plain_one.path()});
    ASSERT_TRUE(wait_until([&] { return toast_drawn(0); }, 4000))
        << "the first failure toast was never drawn";

    workspace().discover_repositories({plain_two.path()});
    ASSERT_TRUE(wait_until([&] { return toast_drawn(1); }, 4000))
        << "the toast added over another was never drawn";
    EXPECT_TRUE(toast_drawn(0));
    // Oldest first, the newer one below it.
    EXPECT_LT(rect_of(find("toast-0")).top(), rect_of(find("toast-1")).top());
    // The stack stands clear of the status bar: 36 px above the window's bottom, 16 px from its right.
    const QRect stack = rect_of(find("toasts"));
    const QRect content = rect_of(&workspace());
    EXPECT_EQ(content.bottom() - stack.bottom(), 36);
    EXPECT_EQ(content.right() - stack.right(), 16);
    save_grab("toast-over-toast");

    // Each leaves 8 s after it came, on the real clock.
    EXPECT_TRUE(wait_until([&] { return workspace().toasts.list().empty() && !find("toasts"); }, 12000));
}

// The card stays on screen until just before its 8 s are up and is gone right after, on the real clock.
TEST_F(ToastScreen, AToastStaysItsEightSecondsAndThenLeaves) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    TempDir plain;
    launch(repo);
    at_second_fraction(100);
    const auto added_at = std::chrono::steady_clock::now();
    workspace().discover_repositories({plain.path()});
    ASSERT_TRUE(wait_until([&] { return toast_drawn(0); }, 2000)) << "the toast was never drawn";
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - added_at; };
    // Drawn throughout, looked at every few hundred milliseconds up to 7.4 s.
    while (elapsed() < std::chrono::milliseconds(7400)) {
        ASSERT_TRUE(toast_drawn(0)) << "gone after " << elapsed() / std::chrono::milliseconds(1) << " ms";
        settle(300);
    }
    EXPECT_TRUE(wait_until([&] { return find("toast-0") == nullptr; }, 2100))
        << "still shown after " << elapsed() / std::chrono::milliseconds(1) << " ms";
    EXPECT_GE(elapsed(), std::chrono::milliseconds(7950));
    EXPECT_FALSE(has_color(grab(),
                           QRect(rect_of(&workspace()).bottomRight() - QPoint(460, 140), QSize(440, 100)),
                           app::palette().danger, 24))
        << "the card's border is still drawn";
}

}  // namespace
}  // namespace tavrine::app::screen
