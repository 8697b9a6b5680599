/*
 * Checks that work given to spawn runs on a pool thread, that its result is applied on the main
 * thread, and that a cancelled, replaced or dropped handle or a destroyed owner keeps the result
 * from arriving. The tests deliver posted events by hand, so they can act between the end of the
 * work and its delivery. Several hold workers at a gate or wait for a started flag, act on the
 * handle or the owner, open the gate and then settle. Streaming tasks take the same path, with
 * batches and progress before the result.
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
    // The order matters: deliveries are posted by the workers, so flushing first would miss those
    // of jobs still running. A gate has to be open before this is called, or the wait lasts until
    // the gate gives up after 10 s.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

// Blocks a worker until the test releases it (bounded, so a fault fails instead of hanging).
struct Gate {
    // Atomic because the test's thread writes it while workers poll it.
    std::atomic<bool> open{false};
    void wait() const {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!open && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

TEST(Spawn, AppliesTheResultOnTheMainThread) {
    QObject owner;
    // A plain pointer, written by the worker and read only after settle() has waited for the pool,
    // so the two accesses never overlap.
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
    // Holds however fast the worker is, since nothing is applied until settle() delivers it.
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
    // Both handles are kept in variables until after settle(), because a discarded one would
    // cancel its work.
    Task a = spawn(
        &owner, [] {}, [&] { applied_void = true; });
    Task b = spawn(
        &owner, [] { return std::make_unique<int>(42); },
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
            // The test waits for this flag, since work stopped before it starts never runs and
            // saw_stop would stay false.
            started = true;
            gate.wait();
            saw_stop = token.stop_requested();
            return 1;
        },
        [&](int) { applied = true; });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    owner.reset();  // the handle is still held: only the owner is gone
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
        // The handle lives only in this block. Leaving it once the work has started is the
        // cancellation, and the loop inside must end because of that and not by its 10 s limit.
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
    // One blocker for each thread the pool may use; one fewer would leave a free thread to run the
    // second task before cancel() is called.
    for (int i = 0; i < QThreadPool::globalInstance()->maxThreadCount(); ++i)
        blockers.push_back(spawn(
            &owner, [&] { gate.wait(); }, [] {}));
    Task second = spawn(
        &owner, [&] { ran_second = true; }, [] {});
    second.cancel();
    gate.open = true;
    settle();
    EXPECT_FALSE(ran_second);
}

TEST(Spawn, ReplacingAHandleCancelsTheEarlierTask) {
    QObject owner;
    Gate gate;
    std::string applied;
    Task task = spawn(
        &owner,
        [&] {
            gate.wait();
            return std::string("old");
        },
        [&](std::string r) { applied += r; });
    // Assigning over the handle cancels the first task, which cannot have passed the gate yet. The
    // results are appended, so a late "old" would show beside "new".
    task = spawn(
        &owner,
        [&] {
            gate.wait();
            return std::string("new");
        },
        [&](std::string r) { applied += r; });
    gate.open = true;
    settle();
    EXPECT_EQ(applied, "new");
    task.cancel();
    EXPECT_FALSE(task.is_live());
}

// Batches of a streaming task reach the owner on the main thread as they come, in order, and the
// final result after the last of them; progress is read through the handle meanwhile.
TEST(SpawnStreaming, BatchesInOrderThenTheResultWithProgress) {
    QObject owner;
    Gate halfway;
    std::atomic<bool> pushed_half{false};
    std::vector<std::string> events;
    bool on_main = true;
    Task task = spawn<std::vector<int>>(
        &owner,
        [&](Channel<std::vector<int>>& channel) {
            for (int batch = 0; batch < 4; ++batch) {
                channel.push({batch * 10, batch * 10 + 1});
                channel.set_progress(batch + 1, 4);
                // The flag is set after the second batch and its progress, so the main thread then
                // finds exactly two batches queued and a progress of 2 of 4.
                if (batch == 1) {
                    pushed_half = true;
                    halfway.wait();
                }
            }
            return std::string("done");
        },
        [&](std::vector<int> batch) {
            on_main = on_main && QThread::currentThread() == QCoreApplication::instance()->thread();
            events.push_back(std::to_string(batch.front()) + "," + std::to_string(batch.back()));
        },
        [&](std::string result) { events.push_back(result); });
    while (!pushed_half) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Partial results arrive while the work is still under way.
    QCoreApplication::sendPostedEvents();
    // settle() could not be used for this step, as the worker is still held at the gate and the
    // pool would not finish.
    EXPECT_EQ(events, (std::vector<std::string>{"0,1", "10,11"}));
    EXPECT_EQ(task.progress(), (Progress{2, 4}));
    halfway.open = true;
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"0,1", "10,11", "20,21", "30,31", "done"}));
    EXPECT_EQ(task.progress(), (Progress{4, 4}));
    EXPECT_TRUE(on_main);
}

// Cancelling through the handle or losing the owner stops the stream: the work sees the stop, and
// nothing more reaches the owner, batches already queued included.
TEST(SpawnStreaming, CancelOrADeadOwnerStopsTheStream) {
    for (bool by_owner : {false, true}) {
        auto owner = std::make_unique<QObject>();
        Gate gate;
        std::atomic<bool> first_pushed{false};
        std::atomic<bool> saw_stop{false};
        // Counts pushes made after the stop: push() must still return, so the worker reaches 3
        // even though no batch is delivered.
        std::atomic<int> pushed_after_stop{0};
        int batches = 0;
        bool applied = false;
        Task task = spawn<int>(
            owner.get(),
            [&](Channel<int>& channel) {
                channel.push(1);
                first_pushed = true;
                gate.wait();
                saw_stop = channel.stop_requested();
                for (int i = 0; i < 3; ++i, ++pushed_after_stop) channel.push(2);
            },
            [&](int) { ++batches; }, [&] { applied = true; });
        while (!first_pushed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Both ways act while the worker is held at the gate, so the stop is in place before it
        // looks.
        if (by_owner)
            owner.reset();
        else
            task.cancel();
        gate.open = true;
        settle();
        EXPECT_TRUE(saw_stop) << by_owner;
        EXPECT_EQ(pushed_after_stop, 3) << by_owner;
        EXPECT_EQ(batches, 0) << by_owner << ": the first batch was still queued when the stream stopped";
        EXPECT_FALSE(applied) << by_owner;
    }
}

}  // namespace
}  // namespace tavrine::app::ui
