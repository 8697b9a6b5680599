// The file-history finder takes the keyboard the moment it opens, from its shortcut and from the
// History pane's button: typing goes into its field, arrows and Enter pick a file, Escape closes it.
#include <QApplication>

#include "diff_screen.h"
#include "sidebar/history_pane.h"
#include "ui/text_input.h"

namespace tavrine::app::screen {
namespace {

class FinderScreen : public DiffScreenTest {
protected:
    void SetUp() override {
        repo.commit_file("a.txt", "one\n", "first");
        repo.commit_file("src/b.txt", "two\n", "second");
        repo.write("a.txt", "one\nmore\n");
        launch(repo);
        ASSERT_NE(wait_for("diff-element"), nullptr);
    }
    TextInput* field() const { return find_as<TextInput>("history-find"); }
    const scope::FileHistory* history() const {
        return std::get_if<scope::FileHistory>(&active_tab()->scope);
    }

    TempRepo repo;
};

TEST_F(FinderScreen, TheShortcutOpensItWithTheKeyboardInItsField) {
    key(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(wait_for("history-find", 3000), nullptr) << "the finder did not open";
    TextInput* input = field();
    EXPECT_TRUE(wait_until([&] { return input->hasFocus(); }, 2000)) << "the field is not focused";
    const QRect box = rect_of(input);
    const double empty_ink = ink(grab(), box);

    type("b.t");
    EXPECT_TRUE(wait_until([&] { return input->text() == "b.t"; }, 2000)) << "typed: " << input->text();
    // The typed text is drawn in the field (over its placeholder).
    EXPECT_NE(ink(grab(), box), empty_ink);
    save_grab("finder-typed");

    key(Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return history() != nullptr; }, 3000)) << "Enter chose no file";
    EXPECT_EQ(history()->path, "src/b.txt");
    EXPECT_TRUE(wait_until([&] { return find("history-find") == nullptr; }, 2000));
}

TEST_F(FinderScreen, ThePaneButtonOpensItAndEscapeClosesIt) {
    // The History pane shows once the finder has been open; its own button opens the finder again.
    key(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(wait_for("history-find", 3000), nullptr);
    key(Qt::Key_Escape);
    ASSERT_TRUE(wait_until([&] { return find("history-find") == nullptr; }, 2000));
    auto* pane = find_as<HistoryPane>("history-pane");
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(wait_until([&] { return pane->hits().find("find-history") != nullptr; }, 2000));
    const QRect button =
        pane->hits().find("find-history")->rect.toAlignedRect().translated(rect_of(pane).topLeft());

    // The diff has the keyboard before the click.
    click(center_of(diff_widget()));
    click(button.center());
    ASSERT_NE(wait_for("history-find", 3000), nullptr) << "the button did not open the finder";
    TextInput* input = field();
    type("a");
    EXPECT_TRUE(wait_until([&] { return input->text() == "a"; }, 2000)) << "typed: " << input->text();
    key(Qt::Key_Down);  // the arrows move the finder's selection, not the diff
    key(Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return find("history-find") == nullptr; }, 2000))
        << "Escape did not close it";
    EXPECT_EQ(history(), nullptr);
    EXPECT_TRUE(wait_until([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == diff_view() || diff_view()->isAncestorOf(focus));
    })) << "the diff did not get the keyboard back";
}

}  // namespace
}  // namespace tavrine::app::screen
