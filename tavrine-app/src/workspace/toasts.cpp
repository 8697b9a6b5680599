/*
 * Keeps the toasts in order of arrival and emits changed() after a push or close.
 */
#include "workspace/toasts.h"

#include <algorithm>

#include "git/remote.h"

namespace tavrine::app {

Toasts::Toasts(QObject* parent, Clock* clock) : QObject(parent), clock_(clock) {}

uint64_t Toasts::push(std::string message, std::optional<std::string> detail) {
    uint64_t id = next_id_++;
    if (detail) detail = remote::redact_urls(*detail);
    toasts_.push_back(Toast{remote::redact_urls(message), std::move(detail), std::nullopt, id, false});
    emit changed();
    return id;
}

Toast& Toasts::show(std::string message, std::optional<std::string> detail) {
    uint64_t id = push(std::move(message), std::move(detail));
    Clock& clock = clock_ ? *clock_ : view_clock();
    clock.after(TOAST_TIME, this, [this, id] { close(id); });
    // Points into the list, so it holds only until the list next changes. push() has already
    // emitted changed(), so fields set through it need touched() to be seen.
    return toasts_.back();
}

void Toasts::close(uint64_t id) {
    std::erase_if(toasts_, [id](const Toast& toast) { return toast.id == id; });
    emit changed();
}

}  // namespace tavrine::app
