// Messages that leave by themselves, on the real clock: the status bar's flash after 4 s, the Undo
// offers of a commit and of a discard after 12 s, and the flash that carries the remote's link after
// 15 s. The system's coarse timers may wake a few per cent early; the message has to go all the same,
// so each test raises its message just after a whole second of the monotonic clock, where such a timer
// is rounded down to that second and fires early.
#include <chrono>

#include "diff_screen.h"
#include "repo_view/frame_item.h"

namespace tavrine::app::screen {
namespace {

class TimerScreen : public DiffScreenTest {
protected:
    // Once `shown` holds: it still holds `life` less 600 ms later, and no longer 1.5 s after `life`.
    void expect_lifetime(const std::function<bool()>& shown, std::chrono::milliseconds life) {
        ASSERT_TRUE(wait_until(shown, 5000)) << "never shown";
        const auto shown_at = std::chrono::steady_clock::now();
        const auto early = life - std::chrono::milliseconds(600);
        EXPECT_FALSE(wait_until([&] { return !shown(); }, static_cast<int>(early.count())))
            << "gone after " << (std::chrono::steady_clock::now() - shown_at) / std::chrono::milliseconds(1)
            << " ms";
        EXPECT_TRUE(wait_until([&] { return !shown(); }, 2100))
            << "still shown after "
            << (std::chrono::steady_clock::now() - shown_at) / std::chrono::milliseconds(1) << " ms";
    }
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

TEST_F(TimerScreen, TheDiscardsUndoOfferLeavesAfterTwelveSeconds) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    launch(repo);
    auto button = element("discard-file-0");
    ASSERT_TRUE(button) << "no discard button on the file's header";
    click(button->center());
    QWidget* answer = wait_for("prompt-answer-0", 3000);
    ASSERT_NE(answer, nullptr) << "no prompt asked";
    ASSERT_TRUE(wait_until([&] { return answer->window()->isActiveWindow(); }, 2000));
    at_second_fraction(100);
    click(center_of(answer));
    expect_lifetime([&] { return status_item("status-undo-discard").has_value(); }, std::chrono::seconds(12));
    EXPECT_EQ(repo.read("a.txt"), "one\n");
}

// A push whose remote prints the page for a pull request: the flash names the push and links the page
// for 15 s.
TEST_F(TimerScreen, TheFlashWithTheRemotesLinkLeavesAfterFifteenSeconds) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    TempRepo origin = repo.add_bare_remote("origin");
    origin.write_executable("hooks/post-receive",
                            "#!/bin/sh\necho 'Create a pull request for main:'\n"
                            "echo '  https://example.com/team/project/pull/new/main'\n");
    repo.commit_file("a.txt", "two\n", "second");
    launch(repo);
    RepoView* tab = active_tab();
    ASSERT_TRUE(wait_until([&] { return tab->meta.meta_loaded && tab->meta.ahead == 1; }, 5000));
    click(center_of(find("diff-element")));
    at_second_fraction(100);
    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(wait_for("status-link", 8000) != nullptr) << "the push shows no link";
    EXPECT_TRUE(
        find_as<FrameItem>("status-link")->text().endsWith(QString::fromUtf8("Create a pull request \u2197")))
        << find_as<FrameItem>("status-link")->text().toStdString();
    expect_lifetime([&] { return status_item("status-link").has_value(); }, std::chrono::seconds(15));
    EXPECT_EQ(repo.git({"rev-parse", "origin/main"}), repo.git({"rev-parse", "main"}));
}

}  // namespace
}  // namespace tavrine::app::screen
