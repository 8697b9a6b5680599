#include "ui/task.h"

#include "services/global.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>

namespace tavrine::app::ui {

bool wait_for_pool(std::chrono::milliseconds limit) {
    return QThreadPool::globalInstance()->waitForDone(static_cast<int>(limit.count()));
}

}  // namespace tavrine::app::ui

namespace tavrine::app::ui::detail {

void run_on_pool(std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); }

void post_to_main(std::function<void()> call) {
    // The application object outlives every view, so the queued call always has a receiver.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

void check_spawn(const QObject* owner) {
    app::detail::check_main_thread("spawn");
    if (!owner) {
        std::fprintf(stderr, "spawn called without an owner\n");
        std::abort();
    }
}

}  // namespace tavrine::app::ui::detail
