// Messages that leave by themselves, on the real clock: the status bar's flash after 4 s and the
// commit's "Undo" offer after 12 s. The system's coarse timers may wake a few per cent early; the
// message has to go all the same, so each test raises its message just after a whole second of the
// monotonic clock, where such a timer is rounded down to that second and fires early.
#include "screen_support.h"

#include <chrono>

namespace tavrine::app::screen {
namespace {

// Waits, with events running, until the monotonic clock stands `ms` past a whole second.
void at_second_fraction(int ms) {
    wait_until(
        [ms] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            const auto fraction = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000;
            return fraction >= ms && fraction < ms + 8;
        },
        3000);
}

class TimerScreen : public ScreenTest {
protected:
    // The centre of a status bar item, in window coordinates; none when it is not shown.
    std::optional<QPoint> status_item(std::string_view id) {
        QWidget* item = find(QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));
        if (!item) return std::nullopt;
        return center_of(item);
    }
};

TEST_F(TimerScreen, TheCopiedFlashLeavesAfterFourSeconds) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    launch(repo);
    auto path = status_item("workdir");
    ASSERT_TRUE(path);
    move_to(*path);
    at_second_fraction(60);
    click(*path);
    ASSERT_TRUE(wait_until([&] { return status_item("status-message").has_value(); }, 1000));
    const auto shown_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_until([&] { return !status_item("status-message"); }, 6000))
        << "the flash stayed on screen";
    EXPECT_GE(std::chrono::steady_clock::now() - shown_at, std::chrono::milliseconds(3500));
}

TEST_F(TimerScreen, TheCommitsUndoOfferLeavesAfterTwelveSeconds) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    repo.git({"add", "a.txt"});
    launch(repo);
    // The sidebar's "Commit 1 changed file" button, along its bottom.
    QWidget* sidebar = wait_for("sidebar");
    ASSERT_NE(sidebar, nullptr);
    const QRect side = rect_of(sidebar);
    click(QPoint(side.center().x(), side.bottom() - 24));
    QWidget* summary = wait_for("commit-summary", 3000);
    ASSERT_NE(summary, nullptr);
    click(center_of(summary));
    type("Second");
    at_second_fraction(100);
    key(Qt::Key_Return, Qt::ControlModifier);
    const bool offered = wait_until([&] { return status_item("status-undo").has_value(); }, 3000);
    save_grab("commit-undo-offer");
    ASSERT_TRUE(offered) << "no Undo after the commit";
    const auto shown_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_until([&] { return !status_item("status-undo"); }, 14000)) << "the Undo offer stayed";
    EXPECT_GE(std::chrono::steady_clock::now() - shown_at, std::chrono::milliseconds(10500));
}

}  // namespace
}  // namespace tavrine::app::screen
