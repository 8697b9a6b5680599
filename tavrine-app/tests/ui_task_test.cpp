/*
 * Runs small jobs through spawn, which calls a work function on a pool thread and then hands its
 * result to an apply function on the main thread. Results reach the main thread as posted events,
 * and no event loop runs during a test, so nothing is applied until settle() delivers them. Gate
 * and the atomic flags fix the order of worker and main thread where a test depends on it. A
 * result is applied if both the owner object and the Task handle are still there, and dropped if
 * either is gone or the task was cancelled.
 */
#include "ui/task.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavrine::app::ui {
namespace {

// Waits for every pool job, then delivers what they queued to the main thread.
void settle() {
    // The wait comes first: events delivered before the last worker had finished would miss the
    // result it posts afterwards.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

// Blocks a worker until the test releases it (bounded, so a fault fails instead of hanging).
struct Gate {
    std::atomic<bool> open{false};
    void wait() const {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!open && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

TEST(Spawn, AppliesTheResultOnTheMainThread) {
    QObject owner;
    // Plain pointers are enough, as they are read after settle() has waited for the worker that
    // writes them.
    QThread* worker_thread = nullptr;
    QThread* apply_thread = nullptr;
    std::string applied;
    Task task = spawn(
        &owner,
        [&worker_thread] {
            worker_thread = QThread::currentThread();
            return std::string("loaded");
        },
        [&](std::string result) {
            apply_thread = QThread::currentThread();
            applied = std::move(result);
        });
    // Live however fast the worker was, since this thread has delivered no events yet.
    EXPECT_TRUE(task.is_live());
    settle();
    EXPECT_EQ(applied, "loaded");
    EXPECT_EQ(apply_thread, QCoreApplication::instance()->thread());
    EXPECT_NE(worker_thread, apply_thread);
}

TEST(Spawn, VoidWorkAndMoveOnlyResults) {
    QObject owner;
    bool applied_void = false;
    int applied_value = 0;
    Task a = spawn(&owner, [] {}, [&] { applied_void = true; });
    // The pointer has to be moved all the way from worker to apply function; a copy on the way
    // would not compile.
    Task b = spawn(&owner, [] { return std::make_unique<int>(42); },
                   [&](std::unique_ptr<int> value) { applied_value = *value; });
    settle();
    EXPECT_TRUE(applied_void);
    EXPECT_EQ(applied_value, 42);
}

TEST(Spawn, ResultOfADestroyedOwnerIsDropped) {
    auto owner = std::make_unique<QObject>();
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<bool> saw_stop{false};
    bool applied = false;
    Task task = spawn(
        owner.get(),
        [&](std::stop_token token) {
            // Tells the main thread that the work is running, so that the owner dies in the middle
            // of it. Cancelled while still queued, the work might never run and saw_stop would
            // stay false.
            started = true;
            gate.wait();
            saw_stop = token.stop_requested();
            return 1;
        },
        [&](int) { applied = true; });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    owner.reset();  // the handle is still held: only the owner is gone
    // Opened after the owner is gone, so that the worker reads its token when the stop has already
    // been requested.
    gate.open = true;
    settle();
    EXPECT_FALSE(applied);
    EXPECT_TRUE(saw_stop);
}

TEST(Spawn, DroppedHandleCancelsItsWork) {
    QObject owner;
    std::atomic<bool> started{false};
    std::atomic<bool> saw_stop{false};
    bool applied = false;
    {
        // The inner scope ends while the work is running and the owner lives on, so the stop
        // request can come from the handle alone.
        Task task = spawn(
            &owner,
            [&](std::stop_token token) {
                started = true;
                auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!token.stop_requested() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                saw_stop = token.stop_requested();
            },
            [&] { applied = true; });
        while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    settle();
    EXPECT_TRUE(saw_stop);
    EXPECT_FALSE(applied);
}

TEST(Spawn, WorkCancelledBeforeItStartsNeverRuns) {
    QObject owner;
    Gate gate;
    std::atomic<bool> ran_second{false};
    // Keep every pool thread busy so that the second task is still queued when it is cancelled.
    std::vector<Task> blockers;
    // The handles stay in the vector because dropping one would cancel its blocker. With 4 pool
    // threads, four jobs wait at the gate and the next one has to queue.
    for (int i = 0; i < QThreadPool::globalInstance()->maxThreadCount(); ++i)
        blockers.push_back(spawn(&owner, [&] { gate.wait(); }, [] {}));
    Task second = spawn(&owner, [&] { ran_second = true; }, [] {});
    second.cancel();
    gate.open = true;
    settle();
    EXPECT_FALSE(ran_second);
}

TEST(Spawn, ReplacingAHandleCancelsTheEarlierTask) {
    QObject owner;
    Gate gate;
    std::string applied;
    Task task = spawn(&owner, [&] { gate.wait(); return std::string("old"); },
                      [&](std::string r) { applied += r; });
    // Both apply functions append, so an old result that got through would show as "oldnew" or
    // "newold" instead of being overwritten.
    task = spawn(&owner, [&] { gate.wait(); return std::string("new"); }, [&](std::string r) { applied += r; });
    gate.open = true;
    settle();
    EXPECT_EQ(applied, "new");
    task.cancel();
    EXPECT_FALSE(task.is_live());
}

}  // namespace
}  // namespace tavrine::app::ui
