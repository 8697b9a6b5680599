/*
 * Carries SIGTERM from the signal handler to the event loop through a non-blocking pipe, whose
 * read end a socket notifier watches; the pipe and the handler are set up once and shared by later
 * calls.
 */
#include "services/quit_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>

namespace tavrine::app {

namespace {

int wake_fds[2] = {-1, -1};

void on_sigterm(int) {
    int saved = errno;
    char byte = 1;
    // Async-signal-safe; a full pipe already holds a wake-up.
    (void)!::write(wake_fds[1], &byte, 1);
    errno = saved;
}

}  // namespace

void on_terminate_signal(QObject* context, std::function<void()> on_signal) {
    static QSocketNotifier* notifier = nullptr;
    if (wake_fds[0] < 0) {
        if (::pipe2(wake_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction action {};
        action.sa_handler = on_sigterm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
    }
    delete notifier;
    notifier = new QSocketNotifier(wake_fds[0], QSocketNotifier::Read, context);
    // The context owns the notifier and may delete it first; clearing the pointer keeps the next
    // call from deleting it twice.
    QObject::connect(notifier, &QObject::destroyed, [] { notifier = nullptr; });
    QObject::connect(notifier, &QSocketNotifier::activated, context, [on_signal = std::move(on_signal)] {
        char drained[64];
        // Emptied before the callback, so signals that piled up cause one call.
        while (::read(wake_fds[0], drained, sizeof drained) > 0) {}
        on_signal();
    });
}

}  // namespace tavrine::app
