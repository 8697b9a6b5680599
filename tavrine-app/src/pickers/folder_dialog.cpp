/*
 * Each call of the returned callback opens a fresh save dialog, and its first `fileSelected` or
 * `finished` signal becomes the one call of `answer`.
 */
#include "pickers/folder_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

#include "services/qstring_utf8.h"

namespace tavrine::app {

FolderDialog folder_dialog(QWidget* parent, std::function<QFileDialog*(QWidget*)> make) {
    // The callback can outlive the window; this pointer then reads null and the dialog gets no
    // parent.
    QPointer<QWidget> owner(parent);
    return [owner, make = std::move(make)](const FolderDialogStart& start,
                                           std::function<void(std::optional<std::string>)> answer) {
        QFileDialog* dialog = make ? make(owner.data()) : new QFileDialog(owner.data());
        if (!dialog) {
            answer(std::nullopt);
            return;
        }
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // Accepts a path that does not exist yet.
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setDirectory(to_qstring(start.folder));
        if (!start.name.empty()) dialog->selectFile(to_qstring(start.name));
        // One answer whichever way the dialog ends.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer, answered](const QString& path) {
            if (std::exchange(*answered, true)) return;
            // An empty path counts as a cancel; otherwise "/a/b/../c/" is answered as "/a/c".
            answer(path.isEmpty() ? std::nullopt : std::optional(to_utf8(QDir::cleanPath(path))));
        });
        // A cancel raises no `fileSelected`, so the flag is still false here and the answer is
        // nothing.
        QObject::connect(dialog, &QDialog::finished, dialog, [answer, answered](int) {
            if (!std::exchange(*answered, true)) answer(std::nullopt);
        });
        // Returns at once, so the handlers hold copies of `answer` and never touch `start`.
        dialog->open();
    };
}

}  // namespace tavrine::app
