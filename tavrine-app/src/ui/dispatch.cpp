#include "ui/dispatch.h"

#include "services/qstring_utf8.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tavrine::app::ui {
namespace {

constexpr const char* context_property = "tavrine_key_context";

// The handlers of one object, kept in a child so that they go with it.
class ActionHandlers : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::unordered_map<ActionId, std::function<bool()>> handlers;
};

ActionHandlers* handlers_of(const QObject* object) {
    return object ? object->findChild<ActionHandlers*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool run_handler(const QObject* object, ActionId action) {
    ActionHandlers* set = handlers_of(object);
    if (!set) return false;
    auto it = set->handlers.find(action);
    if (it == set->handlers.end()) return false;
    // A copy: the handler may replace itself or destroy its widget.
    auto handler = it->second;
    return handler();
}

// Named keys, as Qt reports them.
struct NamedKey {
    int qt_key;
    std::string_view name;
};
constexpr std::array<NamedKey, 16> qt_named_keys = {{
    {Qt::Key_Return, "enter"},
    {Qt::Key_Enter, "enter"},
    {Qt::Key_Tab, "tab"},
    {Qt::Key_Escape, "escape"},
    {Qt::Key_Space, "space"},
    {Qt::Key_Up, "up"},
    {Qt::Key_Down, "down"},
    {Qt::Key_Left, "left"},
    {Qt::Key_Right, "right"},
    {Qt::Key_PageUp, "pageup"},
    {Qt::Key_PageDown, "pagedown"},
    {Qt::Key_Home, "home"},
    {Qt::Key_End, "end"},
    {Qt::Key_Backspace, "backspace"},
    {Qt::Key_Delete, "delete"},
    {Qt::Key_Backtab, "tab"},
}};

// With Shift held Qt reports the shifted symbol ("}" for Shift+]); bindings name the key itself.
constexpr std::string_view shifted_symbols = "~!@#$%^&*()_+{}|:\"<>?";
constexpr std::string_view base_symbols = "`1234567890-=[]\\;',./";

}  // namespace

void set_key_context(QWidget* widget, QStringList context) { widget->setProperty(context_property, context); }

QStringList key_context(const QWidget* widget) { return widget->property(context_property).toStringList(); }

void on_action(QObject* target, ActionId action, std::function<void()> handler) {
    on_action_unless(target, action, [handler = std::move(handler)] {
        handler();
        return true;
    });
}

void on_action_unless(QObject* target, ActionId action, std::function<bool()> handler) {
    ActionHandlers* set = handlers_of(target);
    if (!set) set = new ActionHandlers(target);
    set->handlers[action] = std::move(handler);
}

bool dispatch_action(QWidget* from, ActionId action) {
    if (action.is_no_op()) return false;
    for (QWidget* w = from; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (run_handler(w, action)) return true;
    }
    return run_handler(QCoreApplication::instance(), action);
}

QWidget* dispatch_start(QWidget* window) {
    if (!window) return nullptr;
    QWidget* focus = window->focusWidget();
    return focus ? focus : window;
}

std::optional<Keystroke> keystroke_of(const QKeyEvent& event) {
    Qt::KeyboardModifiers mods = event.modifiers();
    if (mods & Qt::MetaModifier) return std::nullopt;
    Keystroke keystroke;
    if (mods & Qt::ControlModifier) keystroke.modifiers |= static_cast<std::uint8_t>(Modifier::ctrl);
    if (mods & Qt::AltModifier) keystroke.modifiers |= static_cast<std::uint8_t>(Modifier::alt);
    if (mods & Qt::ShiftModifier) keystroke.modifiers |= static_cast<std::uint8_t>(Modifier::shift);

    int key = event.key();
    if (key == Qt::Key_Backtab) keystroke.modifiers |= static_cast<std::uint8_t>(Modifier::shift);
    if (auto it = std::ranges::find(qt_named_keys, key, &NamedKey::qt_key); it != qt_named_keys.end()) {
        keystroke.key = std::string(it->name);
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        keystroke.key = "f" + std::to_string(key - Qt::Key_F1 + 1);
    } else if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        keystroke.key = std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
    } else if (key > ' ' && key < 0x7f) {
        char c = static_cast<char>(key);
        if (auto at = shifted_symbols.find(c); at != std::string_view::npos && keystroke.has(Modifier::shift))
            c = base_symbols[at];
        keystroke.key = std::string(1, c);
    } else {
        return std::nullopt;  // lone modifiers, keys outside ASCII and the rest
    }
    return keystroke;
}

std::vector<KeyContext> context_chain(const QWidget* widget) {
    std::vector<KeyContext> chain;
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        KeyContext context;
        for (const QString& name : key_context(w)) context.push_back(to_utf8(name));
        chain.push_back(std::move(context));
    }
    return chain;
}

KeyDispatcher::KeyDispatcher(const Keymap& keymap, QObject* parent) : QObject(parent), keymap_(&keymap) {
    QCoreApplication::instance()->installEventFilter(this);
}

KeyDispatcher::~KeyDispatcher() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

KeyDispatcher::Outcome KeyDispatcher::press(QWidget* focus, const Keystroke& keystroke) {
    auto chain = context_chain(focus);
    for (ActionId action : keymap_->resolve(keystroke, chain)) {
        // A no-op binding hands the key to the field and silences every binding further out.
        if (action.is_no_op()) return Outcome::PassThrough;
        if (dispatch_action(focus, action)) return Outcome::Handled;
    }
    return Outcome::PassThrough;
}

bool KeyDispatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // Keys inside an open menu belong to the menu.
    if (QApplication::activePopupWidget()) return false;
    // Qt hands a key the focused widget ignored on to its parents, each time through this filter; only
    // the first delivery is resolved, so that a key let through to a field never runs an outer binding.
    QWidget* focus = QApplication::focusWidget();
    if (focus ? widget != focus : !widget->isWindow()) return false;
    auto keystroke = keystroke_of(*static_cast<QKeyEvent*>(event));
    if (!keystroke) return false;
    return press(widget, *keystroke) == Outcome::Handled;
}

}  // namespace tavrine::app::ui

#include "dispatch.moc"
