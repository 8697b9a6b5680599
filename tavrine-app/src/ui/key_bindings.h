// The application's key bindings, written as modifiers and one key joined by "-" ("cmd-shift-p"): the
// text field's own, the views' and the window-wide ones, and the no-op twins that let plain keys reach
// text fields. The key map is fixed in the program; `bind_keys` registers it once at start-up.
#pragma once

#include "ui/keymap.h"

#include "error.h"

#include <string_view>
#include <vector>

namespace tavrine::app::ui {

// The text field's bindings, their word motions formed with `word_modifier` ("alt" in the notation).
[[nodiscard]] std::vector<KeyBinding> text_input_bindings(std::string_view word_modifier);

// The additions of the views, in registration order: commit box, commit list, branch picker,
// file-history finder, command palette, and last the main list.
[[nodiscard]] std::vector<std::vector<KeyBinding>> view_bindings();

// For every binding of `main_list` that a text field must not lose to (a keystroke without ctrl, alt,
// cmd or fn whose key is one character or "space", and every binding of `tavrine::UndoDiscard`), a
// binding of the same keystroke to the no-op action in context "TextInput", in the order found.
[[nodiscard]] std::vector<KeyBinding> derive_text_input_bindings(std::span<const KeyBinding> main_list);

// Registers the text field's bindings, then each view addition, then the derived ones.
Status bind_text_input_keys(Keymap& keymap);
Status bind_keys(Keymap& keymap);

}  // namespace tavrine::app::ui
