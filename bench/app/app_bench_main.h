// What every benchmark of the application starts from: a Qt application (offscreen unless a platform
// is named), the code font registered and the settings in place; then the benchmarks run.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <string>

#include "../fixture.h"

namespace tavrine::app {

// Runs the benchmarks named on the command line; `after` runs once they ended, inside the application.
int run_app_benchmarks(int argc, char** argv, const std::function<void()>& after = {});

// Seconds from `start` to now.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the event loop until `done` holds; a tab that never gets there within `limit_ms` stops the program
// with `what`.
template <typename F>
void pump_until(F done, qint64 limit_ms = 600'000,
                const std::string& what = "the tab did not settle in time") {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit_ms) bench::setup_failed(what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

}  // namespace tavrine::app
