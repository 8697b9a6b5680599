// A SIGTERM reaches the program as a call on the main thread, as Quit would, instead of ending it where
// it stands with its jobs' git and hooks left running.
#include "services/quit_signal.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace tavrine::app {
namespace {

TEST(QuitSignal, SigtermRunsTheQuitOnTheMainThread) {
    QObject context;
    int calls = 0;
    QThread* ran_on = nullptr;
    on_terminate_signal(&context, [&] {
        ++calls;
        ran_on = QThread::currentThread();
    });
    ASSERT_EQ(::raise(SIGTERM), 0) << "the process is still here: the signal was caught";
    QElapsedTimer timer;
    timer.start();
    while (calls == 0 && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ran_on, QCoreApplication::instance()->thread());
}

}  // namespace
}  // namespace tavrine::app
