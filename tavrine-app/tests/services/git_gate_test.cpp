#include "services/git_gate.h"

#include <gtest/gtest.h>

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tavrine::app {
namespace {

TEST(GitGate, BackgroundJobsHoldingTheGateNeverOverlap) {
    std::atomic<int> inside{0}, most{0}, finished{0};
    constexpr int JOBS = 8;
    QThreadPool pool;
    pool.setMaxThreadCount(JOBS);
    std::vector<std::thread> askers;
    for (int i = 0; i < JOBS; ++i) {
        askers.emplace_back([&] {
            acquire_git_gate({}, [&](GitGuard guard) {
                // The job hands its guard to a pool thread and holds it while its "git work" runs.
                auto held = std::make_shared<GitGuard>(std::move(guard));
                pool.start([&, held] {
                    int now = ++inside;
                    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {}
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    --inside;
                    ++finished;
                    held->release();
                });
            });
        });
    }
    for (auto& t : askers) t.join();
    pool.waitForDone();
    EXPECT_EQ(finished, JOBS);
    EXPECT_EQ(most, 1);
}

TEST(GitGate, AbandonedWaitersDoNotStrandTheNext) {
    std::optional<GitGuard> first;
    acquire_git_gate({}, [&](GitGuard g) { first = std::move(g); });
    ASSERT_TRUE(first && first->holds()) << "a free gate is taken at once";

    std::stop_source cancelled;
    bool cancelled_ran = false;
    auto captured = std::make_shared<int>(0);
    acquire_git_gate(cancelled.get_token(), [&, captured](GitGuard) { cancelled_ran = true; });

    // The next waiter gets its turn but gives the guard up at once, as a task stopped after being woken.
    bool woken_dropped = false;
    acquire_git_gate({}, [&](GitGuard) { woken_dropped = true; });

    std::optional<GitGuard> last;
    acquire_git_gate({}, [&](GitGuard g) { last = std::move(g); });

    cancelled.request_stop();
    first.reset();
    EXPECT_FALSE(cancelled_ran) << "a waiter stopped while queued never runs";
    EXPECT_EQ(captured.use_count(), 1) << "and what it held is let go";
    EXPECT_TRUE(woken_dropped);
    ASSERT_TRUE(last && last->holds()) << "the gate went on past both";

    // Stopped before asking: nothing runs, and the gate stays with its holder.
    std::stop_source early;
    early.request_stop();
    bool early_ran = false;
    acquire_git_gate(early.get_token(), [&](GitGuard) { early_ran = true; });
    last.reset();
    EXPECT_FALSE(early_ran);

    bool free_again = false;
    acquire_git_gate({}, [&](GitGuard) { free_again = true; });
    EXPECT_TRUE(free_again);
}

// Waits until `done` holds, up to a few seconds, pumping nothing: the gate's turns come on its own threads.
template <typename F>
bool eventually(F done) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

TEST(GitGate, AHolderPastTheTimeLimitLosesTheGateAndItsLateReleaseFreesNothing) {
    set_git_gate_time_limit(std::chrono::milliseconds(40));
    std::optional<GitGuard> hung;
    acquire_git_gate({}, [&](GitGuard g) { hung = std::move(g); });
    ASSERT_TRUE(hung && hung->holds());

    std::mutex mutex;
    std::optional<GitGuard> second, third;
    acquire_git_gate({}, [&](GitGuard g) {
        std::lock_guard lock(mutex);
        second = std::move(g);
    });
    acquire_git_gate({}, [&](GitGuard g) {
        std::lock_guard lock(mutex);
        third = std::move(g);
    });
    set_git_gate_time_limit(std::chrono::seconds(30));  // the second's turn must not run out meanwhile
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return second.has_value();
    })) << "the next waiter gets the gate once the holder ran out of time";
    EXPECT_FALSE(hung->holds());

    hung.reset();  // the late job ends: its release must not hand the second's turn on
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(second->holds());
        EXPECT_FALSE(third.has_value());
    }
    std::optional<GitGuard> done;
    {
        std::lock_guard lock(mutex);
        done = std::move(second);
    }
    done.reset();  // outside the lock: the third's turn starts on this thread
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return third.has_value();
    }));
    std::lock_guard lock(mutex);
    third.reset();
}

}  // namespace
}  // namespace tavrine::app
