// The window's folder dialog for the worktree form: a save-path dialog opened over the window, whose answer
// comes back through the picker's FolderDialog callback once the user chose or cancelled.
#pragma once

#include <functional>

#include "pickers/branch_picker.h"

class QFileDialog;
class QWidget;

namespace tavrine::app {

// A FolderDialog showing a QFileDialog over `parent`. `make` builds the dialog (tests hand in their own to
// answer it); by default a new QFileDialog of `parent`. The dialog deletes itself once answered.
[[nodiscard]] FolderDialog folder_dialog(QWidget* parent, std::function<QFileDialog*(QWidget*)> make = {});

}  // namespace tavrine::app
