// Folder services/: folders, the state file and settings, crash reports, the single instance, the git gate,
// localisation, theme and palettes, icons, fonts, Global<T>.
// It may include the core.
//
// Process-wide values with observers (the settings, the commit drafts, ...): `Global<T>` holds one `T`
// for the whole program, hands it out with `get()`, replaces it with `set()` and then emits `replaced`.
// Main thread only: workers get a copy of what they need instead of reading a global.
#pragma once

#include <QObject>

#include <utility>

namespace tavrine::app {

// The signal side of a `Global<T>` (a template cannot declare signals itself).
class GlobalNotifier : public QObject {
    Q_OBJECT
signals:
    // After every `set()`, also when the new value equals the old one.
    void replaced();
};

namespace detail {
// Aborts with a message when called off the main thread; a global is never touched by a worker.
void check_main_thread(const char* what);
}  // namespace detail

template <typename T>
class Global {
public:
    Global() = delete;

    // The current value; a default `T` until the first `set()`. The reference is valid until the next
    // `set()`.
    [[nodiscard]] static const T& get() {
        detail::check_main_thread("Global::get");
        return slot().value;
    }

    // Whether `set()` ran once: readers that must not see the stand-in default check this.
    [[nodiscard]] static bool has_value() { return slot().has_value; }

    static void set(T value) {
        detail::check_main_thread("Global::set");
        slot().value = std::move(value);
        slot().has_value = true;
        emit slot().notifier.replaced();
    }

    [[nodiscard]] static GlobalNotifier& notifier() { return slot().notifier; }

    // Calls `observer(get())` after every replacement, for as long as `context` lives.
    template <typename F>
    static QMetaObject::Connection observe(QObject* context, F observer) {
        return QObject::connect(&slot().notifier, &GlobalNotifier::replaced, context,
                                [observer = std::move(observer)] { observer(slot().value); });
    }

private:
    struct Slot {
        T value{};
        bool has_value = false;
        GlobalNotifier notifier;
    };
    static Slot& slot() {
        static Slot instance;
        return instance;
    }
};

}  // namespace tavrine::app
