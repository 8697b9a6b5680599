// Action dispatch: views declare key contexts and register action handlers on their widgets; an action
// starts at the focused widget and walks up its parents to its window, then to the application's own
// handlers (quit). `KeyDispatcher` is the one application event filter that turns keystrokes into
// actions through the key map, nearest context first; menu items and buttons use `dispatch_action`.
#pragma once

#include "ui/actions.h"
#include "ui/keymap.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace tavrine::app::ui {

// The identifiers a widget declares for key bindings ("DiffView"; "TextInput", "multiline").
void set_key_context(QWidget* widget, QStringList context);
[[nodiscard]] QStringList key_context(const QWidget* widget);

// Runs `handler` when `action` is dispatched at `target` or below it. A later registration of the same
// action on the same object replaces the earlier one. Handlers on the application object run last,
// wherever focus is. Handlers end with their object.
void on_action(QObject* target, ActionId action, std::function<void()> handler);
// The same, for a handler that may decline: when it returns false the action goes on outwards as if
// this handler were not there (a copy with nothing selected leaves the copy to an enclosing field).
void on_action_unless(QObject* target, ActionId action, std::function<bool()> handler);

// Runs the nearest handler of `action` from `from` (the focused widget, or a window) outwards; false
// when none took it. `from` may be null: then only the application's handlers are asked.
bool dispatch_action(QWidget* from, ActionId action);

// The widget an action from outside the key path (a menu item) starts at: the focused widget of
// `window`, else the window itself.
[[nodiscard]] QWidget* dispatch_start(QWidget* window);

// The keystroke a key event stands for, in the key map's terms; none for a lone modifier or a key
// no binding can name (also while the Super key is held).
[[nodiscard]] std::optional<Keystroke> keystroke_of(const QKeyEvent& event);

// The contexts from `widget` up to its window, nearest first.
[[nodiscard]] std::vector<KeyContext> context_chain(const QWidget* widget);

class KeyDispatcher : public QObject {
    Q_OBJECT
public:
    // Installs itself as an event filter of the application; `keymap` must outlive it.
    explicit KeyDispatcher(const Keymap& keymap, QObject* parent = nullptr);
    ~KeyDispatcher() override;

    [[nodiscard]] const Keymap& keymap() const { return *keymap_; }

    enum class Outcome {
        Handled,      // an action ran; the key goes no further
        PassThrough,  // nothing ran; the widget gets the key as ordinary input
    };
    // What a keystroke does when `focus` has focus, running the action it resolves to.
    Outcome press(QWidget* focus, const Keystroke& keystroke);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const Keymap* keymap_;
};

}  // namespace tavrine::app::ui
