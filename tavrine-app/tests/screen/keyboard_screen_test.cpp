// The keyboard as a person uses it: Tab walks through the places that take focus and never stays
// caught in the last field, Escape leaves a text field for the diff, and the window's shortcuts work
// wherever the focus is.
#include "screen_support.h"

#include <QApplication>
#include <QFileDialog>

#include "ui/text_input.h"

namespace tavrine::app::screen {
namespace {

class KeyboardScreen : public ScreenTest {
protected:
    void SetUp() override {
        repo_.commit_file("a.txt", "one\n", "first");
        repo_.write("a.txt", "two\n");
        repo_.git({"add", "a.txt"});
        launch(repo_);
    }
    // The sidebar's "Commit …" button opens the box with the summary focused.
    void open_commit_box() {
        QWidget* sidebar = wait_for("sidebar");
        ASSERT_NE(sidebar, nullptr);
        const QRect side = rect_of(sidebar);
        click(QPoint(side.center().x(), side.bottom() - 24));
        ASSERT_TRUE(wait_until([&] { return focused_name() == "commit-summary"; }, 3000)) << focused_name();
    }
    static std::string focused_name() {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName().toStdString() : std::string("(none)");
    }
    // Whether the focus is in the diff: the diff's view or a part of it.
    bool diff_focused() const {
        QWidget* diff = find("diff-view");
        QWidget* focus = QApplication::focusWidget();
        return diff && focus && (focus == diff || diff->isAncestorOf(focus));
    }
    TempRepo repo_;
};

TEST_F(KeyboardScreen, TabWalksFromTheDiffThroughTheFieldsAndOnOutOfTheCommitBox) {
    open_commit_box();
    click(center_of(find("diff-element")));
    ASSERT_TRUE(wait_until([&] { return diff_focused(); }, 2000)) << focused_name();
    std::vector<std::string> walked;
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Tab);
        settle(60);
        walked.push_back(focused_name());
    }
    ASSERT_GE(walked.size(), 4u);
    EXPECT_EQ(walked[0], "files-filter");
    EXPECT_EQ(walked[1], "commit-summary");
    EXPECT_EQ(walked[2], "commit-description");
    // The last field hands the focus on instead of keeping it, and types no tab into itself.
    EXPECT_NE(walked[3], "commit-description") << "Tab is caught in the description";
    EXPECT_EQ(find_as<TextInput>("commit-description")->text(), "");
    save_grab("focus-left-commit-box-by-tab");
}

TEST_F(KeyboardScreen, EscapeLeavesTheSummaryForTheDiffAndTheNextKeyGoesThere) {
    open_commit_box();
    type("Fix");
    key(Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return diff_focused(); }, 2000)) << "focus stayed on " << focused_name();
    key(Qt::Key_BracketRight);
    settle(100);
    EXPECT_EQ(find_as<TextInput>("commit-summary")->text(), "Fix") << "the ] went into the summary";
    save_grab("focus-left-commit-box-by-escape");
}

TEST_F(KeyboardScreen, EscapeLeavesTheFilesFilterToo) {
    click(center_of(wait_for("files-filter")));
    ASSERT_TRUE(wait_until([&] { return focused_name() == "files-filter"; }, 2000));
    key(Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return diff_focused(); }, 2000)) << "focus stayed on " << focused_name();
}

TEST_F(KeyboardScreen, CtrlOOpensTheFolderPickerAfterAClickOnTheHistoryTab) {
    QWidget* sidebar = wait_for("sidebar");
    ASSERT_NE(sidebar, nullptr);
    // The pane tabs along the sidebar's top: Files, Comments, History.
    const QRect side = rect_of(sidebar);
    click(QPoint(side.left() + 200, side.top() + 18));
    ASSERT_TRUE(wait_until([&] { return find("history-pane") != nullptr; }, 3000)) << "History did not open";
    // The list of commits is loaded and shown.
    ASSERT_TRUE(wait_for("commit-list", 3000) != nullptr);
    settle(300);
    key(Qt::Key_O, Qt::ControlModifier);
    QFileDialog* dialog = nullptr;
    EXPECT_TRUE(wait_until(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) dialog = d;
            return dialog != nullptr;
        },
        3000))
        << "Ctrl+O did nothing; focus on " << focused_name();
    if (dialog) dialog->reject();
}

}  // namespace
}  // namespace tavrine::app::screen
