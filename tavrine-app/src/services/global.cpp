/*
 * Stops the program when main-thread state is touched elsewhere; before the application object
 * exists, every thread passes the check.
 */
#include "services/global.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace tavrine::app::detail {

void check_main_thread(const char* what) {
    auto* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        std::fprintf(stderr, "%s called off the main thread\n", what);
        std::abort();
    }
}

}  // namespace tavrine::app::detail
