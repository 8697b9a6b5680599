// Opening a folder from the running window: Ctrl+O asks for it, and a folder that is no repository
// opens no tab but a toast that names it, drawn over the window.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>

#include "diff_screen.h"
#include "workspace/workspace.h"

namespace tavrine::app::screen {
namespace {

class OpenScreen : public DiffScreenTest {};

TEST_F(OpenScreen, AFolderThatIsNoRepositoryGivesAToast) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    launch(repo);
    ASSERT_NE(wait_for("diff-element"), nullptr);
    TempDir plain;
    const size_t tabs = workspace().tabs.size();

    key(Qt::Key_O, Qt::ControlModifier);
    QPointer<QFileDialog> dialog;
    ASSERT_TRUE(wait_until(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) dialog = d;
            return dialog != nullptr;
        },
        3000))
        << "Ctrl+O opened no dialog";
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(wait_until([&] { return name->hasFocus(); }, 2000));
    type(QString::fromStdString(plain.path()));
    key(Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return !dialog || !dialog->isVisible(); }, 3000)) << "the dialog stayed";

    ASSERT_TRUE(wait_until([&] { return !workspace().toasts.list().empty(); }, 5000))
        << "no toast was raised";
    EXPECT_EQ(workspace().tabs.size(), tabs);
    const uint64_t id = workspace().toasts.list().front().id;
    const bool shown = wait_until([&] { return toast_drawn(id); }, 3000);
    save_grab("open-not-a-repository-toast");
    EXPECT_TRUE(shown) << "the toast was never drawn";
}

}  // namespace
}  // namespace tavrine::app::screen
