// A SIGTERM (a logout, `kill`, a service manager) ends the program as Quit does: the signal only wakes
// the event loop, which then runs `on_signal` on the main thread, so that the quit path ends the
// running jobs' git and hooks and saves what Quit saves.
#pragma once

#include <QObject>

#include <functional>

namespace tavrine::app {

// Installs the handler once per process; a later call replaces what runs. Main thread only.
void on_terminate_signal(QObject* context, std::function<void()> on_signal);

}  // namespace tavrine::app
