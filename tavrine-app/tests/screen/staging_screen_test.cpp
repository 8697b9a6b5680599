// Staging and discarding as a person does it, on a real repository checked with git itself: a line
// picked by dragging over it and staged from the selection's bar, a hunk staged with its key, a file
// discarded through its header's button and the prompt, and the discard undone.
#include "diff_screen.h"

namespace tavrine::app::screen {
namespace {

class StagingScreen : public DiffScreenTest {
protected:
    void SetUp() override {
        std::string text;
        for (int i = 1; i <= 24; ++i) text += "old" + std::to_string(i) + "\n";
        repo.commit_file("a.txt", text, "first");
        // Two hunks far apart: line 3 and line 20 replaced.
        std::string changed = text;
        changed.replace(changed.find("old3\n"), 5, "new3\n");
        changed.replace(changed.find("old20\n"), 6, "new20\n");
        modified = changed;
        repo.write("a.txt", changed);
        launch(repo);
        ASSERT_NE(wait_for("diff-element"), nullptr);
    }
    std::string staged() const { return repo.git({"diff", "--cached", "--numstat"}); }

    TempRepo repo;
    std::string modified;
};

TEST_F(StagingScreen, AHunkByItsKeyThenALineByDragAndTheBar) {
    // The first hunk, the one in view, by its key.
    auto first = wait_for_line("new3");
    ASSERT_TRUE(first);
    click(at_column(*first, 1));
    key(Qt::Key_S);
    EXPECT_TRUE(wait_until([&] { return staged() == "1\t1\ta.txt\n"; }, 5000)) << staged();

    // One line of the other hunk, by dragging over it and the selection bar's button, once the diff
    // shows the staged file too.
    ASSERT_TRUE(wait_until([&] { return diff_view()->shown_model()->shared->files.size() == 2; }, 5000));
    settle(200);
    auto line = wait_for_line("new20");
    ASSERT_TRUE(line);
    drag(at_column(*line, 0), at_column(*line, 3));
    ASSERT_TRUE(
        wait_until([&] { return diff_widget()->last_frame().action_bar.find("stage-lines-button"); }, 2000))
        << "the selection shows no stage button";
    const QRectF button = diff_widget()->last_frame().action_bar.find("stage-lines-button")->rect;
    click(in_window(button).center());
    // Only the added line is staged: the removed one stays in the work tree.
    EXPECT_TRUE(wait_until([&] { return staged() == "2\t1\ta.txt\n"; }, 5000)) << staged();
    EXPECT_EQ(repo.git({"diff", "--numstat"}), "0\t1\ta.txt\n");
    EXPECT_EQ(repo.read("a.txt"), modified);  // staging leaves the file alone
}

TEST_F(StagingScreen, DiscardAFileThenUndoIt) {
    auto button = element("discard-file-0");
    ASSERT_TRUE(button) << "no discard button on the file's header";
    click(button->center());
    QWidget* answer = wait_for("prompt-answer-0", 3000);
    ASSERT_NE(answer, nullptr) << "no prompt asked";
    ASSERT_TRUE(click_answer(answer));
    EXPECT_TRUE(wait_until(
        [&] {
            return repo.git({"status", "--porcelain"}).empty();
        },
        5000))
        << repo.git({"status", "--porcelain"});
    EXPECT_NE(repo.read("a.txt"), modified);

    ASSERT_TRUE(wait_until([&] { return window_widget()->isActiveWindow(); }, 2000));
    click(center_of(diff_widget()));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(wait_until([&] { return repo.read("a.txt") == modified; }, 5000))
        << "the discard was not undone";
    EXPECT_TRUE(wait_until([&] { return find_line("new20").has_value(); }, 5000))
        << "the diff does not show it";
}

}  // namespace
}  // namespace tavrine::app::screen
