// The hunk keys on the real window: a jump to a hunk makes it the one that `s`, Shift+S and `d` act on,
// a bar in its gutter shows which one that is, and the discard prompt names its file and lines.
#include "screen_support.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <string>

#include "diff_view/diff_view.h"
#include "repo_view/repo_view.h"
#include "services/theme.h"

namespace tavrine::app::screen {
namespace {

// Sixty numbered lines, with the ones named changed.
std::string numbered(std::initializer_list<int> changed) {
    std::string out;
    for (int i = 1; i <= 60; ++i) {
        bool is_changed = std::find(changed.begin(), changed.end(), i) != changed.end();
        out += (is_changed ? "changed " : "line ") + std::to_string(i) + "\n";
    }
    return out;
}

class HunkKeysScreen : public ScreenTest {
protected:
    // a.txt with two hunks far apart (lines 5 and 58, the second reaching the end of the file), then b.txt
    // with one (line 30), then enough files with a hunk each for the diff to scroll well past them.
    void open_two_files() {
        repo_.commit_file("a.txt", numbered({}), "first");
        repo_.commit_file("b.txt", numbered({}), "second");
        for (int i = 0; i < 8; ++i) repo_.commit_file("c" + std::to_string(i) + ".txt", numbered({}), "more");
        repo_.write("a.txt", numbered({5, 58}));
        repo_.write("b.txt", numbered({30}));
        for (int i = 0; i < 8; ++i) repo_.write("c" + std::to_string(i) + ".txt", numbered({10, 40}));
        launch(repo_);
        diff_ = wait_for("diff-element");
        ASSERT_NE(diff_, nullptr);
        ASSERT_TRUE(wait_until([&] { return view().rows()->hunk_rows.size() == 3 + 16; }));
        click(center_of(diff_));
        settle(200);
    }
    DiffView& view() const { return *active_tab()->diff_view; }
    // `n` pressed `times`: from the top of the diff the first press lands on a.txt's first hunk.
    void next_hunk(int times) {
        for (int i = 0; i < times; ++i) {
            key(Qt::Key_N);
            rest();
        }
    }
    std::string staged() const { return repo_.git({"diff", "--cached", "--no-color"}); }
    // Waits for the scroll to come to rest, so the grab shows where the jump landed.
    void rest() {
        wait_until([&] { return !view().animating(); }, 3000);
        settle(150);
    }
    // The current hunk's bar in window coordinates, from where its rows stand: 3 px wide at the left.
    std::optional<QRect> mark_rect() const {
        auto rows = view().current_hunk_rows();
        if (!rows) return std::nullopt;
        const auto& layout = *view().rows();
        const float top = layout.top(rows->first) - view().scroll_offset();
        const float bottom = layout.top(rows->second) - view().scroll_offset();
        return QRect(rect_of(diff_).topLeft() + QPoint(0, int(top)), QSize(3, int(bottom - top)));
    }

    TempRepo repo_;
    QWidget* diff_ = nullptr;
};

TEST_F(HunkKeysScreen, NextHunkThenStageTakesTheHunkJumpedTo) {
    open_two_files();
    // To a.txt's second hunk: the jump stops a few lines above it, with the first hunk's last lines
    // still at the top.
    next_hunk(2);
    key(Qt::Key_S);
    ASSERT_TRUE(wait_until([&] { return !staged().empty(); })) << "nothing was staged";
    const std::string diff = staged();
    EXPECT_NE(diff.find("+changed 58"), std::string::npos) << diff;
    EXPECT_EQ(diff.find("+changed 5\n"), std::string::npos) << diff;
}

TEST_F(HunkKeysScreen, AJumpIntoTheNextFileStagesThatFilesHunk) {
    open_two_files();
    next_hunk(3);
    key(Qt::Key_S);
    ASSERT_TRUE(wait_until([&] { return !staged().empty(); })) << "nothing was staged";
    const std::string diff = staged();
    EXPECT_NE(diff.find("+changed 30"), std::string::npos) << diff;
    EXPECT_EQ(diff.find("a.txt"), std::string::npos) << diff;
    EXPECT_EQ(diff.find("c0.txt"), std::string::npos) << diff;
}

TEST_F(HunkKeysScreen, TheCurrentHunkWearsAMarkUntilItIsScrolledAway) {
    open_two_files();
    const QColor accent = app::palette().accent;
    next_hunk(2);
    auto mark = mark_rect();
    ASSERT_TRUE(mark) << "the jump made no hunk current";
    QImage shot = grab();
    save_grab("hunk-current-mark");
    EXPECT_TRUE(has_color(shot, mark->adjusted(0, 4, 0, -4), accent));
    // The hunk above it, its last lines still on screen, has none.
    const QRect above(mark->left(), rect_of(diff_).top() + 40, 3,
                      mark->top() - 2 - (rect_of(diff_).top() + 40));
    ASSERT_GT(above.height(), 0);
    EXPECT_FALSE(has_color(shot, above, accent));

    // Scrolled far away, it is no longer the current one, and the keys fall back to what is at the top.
    key(Qt::Key_End);
    rest();
    EXPECT_FALSE(view().current_hunk());
}

TEST_F(HunkKeysScreen, DiscardAsksAboutTheHunkJumpedToByFileAndLines) {
    open_two_files();
    next_hunk(2);
    key(Qt::Key_D);
    auto* box = dynamic_cast<QMessageBox*>(wait_for("discard-prompt", 5000));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Discard 2 changed lines?");
    EXPECT_TRUE(box->informativeText().startsWith("They'll be taken out of a.txt, at line 58."))
        << box->informativeText().toStdString();
    ASSERT_TRUE(click_answer(box->findChild<QAbstractButton*>("prompt-answer-0")));
    // Only the hunk at line 58 goes: git rewrites the file, so it is read until it holds what is left.
    const std::string left = numbered({5});
    EXPECT_TRUE(wait_until([&] { return repo_.read("a.txt") == left; })) << repo_.read("a.txt");
}

}  // namespace
}  // namespace tavrine::app::screen
