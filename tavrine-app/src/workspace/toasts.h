// The window's notices: a list of toasts, oldest first, each with a number that is never reused. Most
// leave by themselves 8 s after they came; the watch-limit warning stays until it is closed. Timers
// remove by number, so a late one never takes another toast with it.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "loading/clock.h"

namespace tavrine::app {

inline constexpr std::chrono::seconds TOAST_TIME{8};

struct Toast {
    std::string message;
    std::optional<std::string> detail;  // an error's full text, or an explanation
    std::optional<std::string> path;    // shown under the detail in the code font
    uint64_t id = 0;
    bool success = false;  // the accent border; else the danger border
    bool operator==(const Toast&) const = default;
};

class Toasts : public QObject {
    Q_OBJECT
public:
    // `clock` runs the removal timers; the views' clock unless a test hands in its own.
    explicit Toasts(QObject* parent = nullptr, Clock* clock = nullptr);

    [[nodiscard]] const std::vector<Toast>& list() const { return toasts_; }

    // Adds a toast that stays until closed and gives its number. Message and detail are shown as given,
    // less the user names and passwords of any URLs in them (an error text may quote a remote's URL).
    uint64_t push(std::string message, std::optional<std::string> detail = std::nullopt);
    // The same, leaving TOAST_TIME after it came; gives the new toast, for a path or the success flag.
    Toast& show(std::string message, std::optional<std::string> detail = std::nullopt);
    // Removes the toast with that number, if it is still there.
    void close(uint64_t id);
    // Tells the views that a toast changed after `show` handed it out.
    void touched() { emit changed(); }

signals:
    void changed();

private:
    Clock* clock_;
    std::vector<Toast> toasts_;
    uint64_t next_id_ = 0;
};

}  // namespace tavrine::app
