#include "services/git_gate.h"

#include <gtest/gtest.h>

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <memory>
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

}  // namespace
}  // namespace tavrine::app
