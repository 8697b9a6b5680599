// Committing from the commit box as a person does it, checked with git itself: the message typed in
// the box and sent with Ctrl+Enter, the last commit amended through the box's toggle, and the commit
// undone from the status bar's offer.
#include "diff_screen.h"
#include "sidebar/commit_box.h"
#include "ui/text_input.h"

namespace tavrine::app::screen {
namespace {

class CommitScreen : public DiffScreenTest {
protected:
    void SetUp() override {
        repo.commit_file("a.txt", "one\n", "first");
        repo.write("a.txt", "one\ntwo\n");
        launch(repo);
        ASSERT_NE(wait_for("diff-element"), nullptr);
    }
    std::string subject() const { return repo.git({"log", "-1", "--format=%s"}); }
    std::string count() const { return repo.git({"rev-list", "--count", "HEAD"}); }
    // The button at the foot of the Files pane that opens the commit box.
    void open_box() {
        QWidget* sidebar = wait_for("sidebar");
        ASSERT_NE(sidebar, nullptr);
        const QRect r = rect_of(sidebar);
        click(QPoint(r.center().x(), r.bottom() - 24));
        ASSERT_TRUE(wait_until([&] { return active_tab()->commit_box_open; }, 2000))
            << "the box did not open";
        ASSERT_NE(wait_for("commit-summary", 2000), nullptr);
    }
    void type_message(const QString& text) {
        auto* summary = find_as<TextInput>("commit-summary");
        ASSERT_NE(summary, nullptr);
        if (!summary->hasFocus()) click(center_of(summary));
        ASSERT_TRUE(wait_until([&] { return summary->hasFocus(); }, 2000));
        key(Qt::Key_A, Qt::ControlModifier);
        type(text);
        ASSERT_TRUE(wait_until([&] { return summary->text() == text.toStdString(); }, 2000))
            << summary->text();
    }
    // Ctrl+Enter, and the answer to the one-time question whether to commit everything when it comes
    // (on a loaded machine it may come late: it is waited for until the commit with `subject` is made).
    void send(const std::string& wanted) {
        key(Qt::Key_Return, Qt::ControlModifier);
        QWidget* all = nullptr;
        wait_until([&] { return (all = find("prompt-answer-0")) != nullptr || subject() == wanted; }, 5000);
        if (all) ASSERT_TRUE(click_answer(all)) << "the question never became the active window";
    }

    TempRepo repo;
};

TEST_F(CommitScreen, CommitAmendAndUndo) {
    open_box();
    type_message("Add two");
    send("Add two\n");
    ASSERT_TRUE(wait_until([&] { return subject() == "Add two\n"; }, 5000)) << subject();
    EXPECT_EQ(count(), "2\n");
    EXPECT_TRUE(repo.git({"status", "--porcelain"}).empty());

    // Amend: one more change, staged from its header, committed into the last commit under a new message.
    repo.write("a.txt", "one\ntwo\nthree\n");
    // Pressed once the diff shows it, as a person does: a press on the diff from before the commit
    // would be refused as made on a file that has changed since.
    ASSERT_TRUE(wait_for_line("three")) << "the new line does not show";
    auto stage = element("stage-file-0");
    ASSERT_TRUE(stage) << "the change does not show";
    click(stage->center());
    ASSERT_TRUE(wait_until([&] { return !repo.git({"diff", "--cached", "--name-only"}).empty(); }, 5000));
    if (!active_tab()->commit_box_open) open_box();
    auto* box = find_as<CommitBox>("commit-box");
    ASSERT_NE(box, nullptr);
    const QRect amend = box->element_rect("amend").toAlignedRect().translated(rect_of(box).topLeft());
    ASSERT_FALSE(amend.isEmpty());
    click(amend.center());
    ASSERT_TRUE(wait_until([&] { return active_tab()->amend; }, 2000)) << "the toggle did not turn amend on";
    type_message("Add two and three");
    send("Add two and three\n");
    ASSERT_TRUE(wait_until([&] { return subject() == "Add two and three\n"; }, 5000)) << subject();
    EXPECT_EQ(count(), "2\n");
    EXPECT_EQ(repo.git({"show", "HEAD:a.txt"}), "one\ntwo\nthree\n");

    // Undo from the status bar's offer: the commit goes, its changes stay staged.
    QWidget* undo = wait_for("status-undo", 3000);
    ASSERT_NE(undo, nullptr) << "the status bar offers no undo";
    click(center_of(undo));
    ASSERT_TRUE(wait_until([&] { return count() == "1\n"; }, 5000)) << count();
    EXPECT_EQ(subject(), "first\n");
    EXPECT_EQ(repo.git({"diff", "--cached", "--numstat"}), "2\t0\ta.txt\n");
    EXPECT_EQ(repo.read("a.txt"), "one\ntwo\nthree\n");
}

}  // namespace
}  // namespace tavrine::app::screen
