// The window opened by the program's own launch on a real X server: the diff of a repository is drawn,
// and a click lands where the pointer is.
#include "diff_screen.h"

#include <QApplication>

#include "diff_view/diff_widget.h"

namespace tavrine::app::screen {
namespace {

class WindowScreen : public OneChangeScreenTest {};

TEST_F(WindowScreen, OpensARepositoryAndDrawsItsDiff) {
    QWidget* diff = wait_for("diff-element");
    ASSERT_NE(diff, nullptr);
    const QImage shot = grab();
    save_grab("window-opens");
    // Something is drawn in the diff's area: the file's header and its lines.
    EXPECT_GT(ink(shot, rect_of(diff)), 0.01);
}

TEST_F(WindowScreen, AClickOnTheDiffGivesItFocus) {
    QWidget* diff = wait_for("diff-element");
    ASSERT_NE(diff, nullptr);
    click(center_of(diff));
    EXPECT_TRUE(
        wait_until([&] { return diff->hasFocus() || diff->isAncestorOf(QApplication::focusWidget()); }));
}

}  // namespace
}  // namespace tavrine::app::screen
