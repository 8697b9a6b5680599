#include "services/git_gate.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tavrine::app {

namespace {

struct Waiter {
    std::stop_token stop;
    std::move_only_function<void(GitGuard)> then;
};

using Clock = std::chrono::steady_clock;

// Created on first use and never destroyed: guards may be freed by threads that outlive static
// destruction, and so may the watchdog.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;  // a new turn began or the gate went free
    uint64_t holder = 0;              // the grant holding the gate; 0 when free
    uint64_t last_grant = 0;
    Clock::time_point deadline{};
    std::chrono::milliseconds limit = GIT_GATE_TIME_LIMIT;
    bool watchdog_started = false;
    std::deque<Waiter> waiters;
};

Gate& gate() {
    static Gate* instance = new Gate;
    return *instance;
}

// Moves the waiters whose stop was requested out of the queue (the caller destroys them unlocked, as
// their callbacks may hold anything).
void take_abandoned(Gate& g, std::vector<Waiter>& out) {
    std::erase_if(g.waiters, [&](Waiter& w) {
        if (!w.stop.stop_requested()) return false;
        out.push_back(std::move(w));
        return true;
    });
}

// A new turn, under the lock.
uint64_t grant(Gate& g) {
    g.holder = ++g.last_grant;
    g.deadline = Clock::now() + g.limit;
    g.changed.notify_all();
    return g.holder;
}

// Ends the turn `grant` under the lock and picks who goes next: the gate passes straight to it.
std::optional<std::pair<Waiter, uint64_t>> end_turn(Gate& g, std::vector<Waiter>& abandoned) {
    take_abandoned(g, abandoned);
    if (g.waiters.empty()) {
        g.holder = 0;
        g.changed.notify_all();
        return std::nullopt;
    }
    Waiter next = std::move(g.waiters.front());
    g.waiters.pop_front();
    uint64_t id = grant(g);
    return std::pair{std::move(next), id};
}

}  // namespace

struct GitGateAccess {
    static GitGuard make(uint64_t grant) { return GitGuard(grant); }
};

namespace {

// Passes the gate on from a holder that kept it past its deadline. Runs for the life of the process.
void watchdog() {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    for (;;) {
        if (g.holder == 0) {
            g.changed.wait(lock);
            continue;
        }
        uint64_t watched = g.holder;
        if (g.changed.wait_until(lock, g.deadline, [&] { return g.holder != watched; })) continue;
        std::vector<Waiter> abandoned;
        auto next = end_turn(g, abandoned);
        lock.unlock();
        abandoned.clear();
        if (next) next->first.then(GitGateAccess::make(next->second));
        lock.lock();
    }
}

void start_watchdog(Gate& g) {
    if (std::exchange(g.watchdog_started, true)) return;
    std::thread(watchdog).detach();
}

}  // namespace

GitGuard& GitGuard::operator=(GitGuard&& other) noexcept {
    if (this != &other) {
        release();
        grant_ = std::exchange(other.grant_, 0);
    }
    return *this;
}

bool GitGuard::holds() const {
    if (grant_ == 0) return false;
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.holder == grant_;
}

void GitGuard::release() {
    uint64_t mine = std::exchange(grant_, 0);
    if (mine == 0) return;
    Gate& g = gate();
    std::vector<Waiter> abandoned;
    std::optional<std::pair<Waiter, uint64_t>> next;
    {
        std::lock_guard lock(g.mutex);
        // A turn the watchdog ended already belongs to somebody else now.
        if (g.holder != mine) return;
        next = end_turn(g, abandoned);
    }
    abandoned.clear();
    if (next) next->first.then(GitGateAccess::make(next->second));
}

void acquire_git_gate(std::stop_token stop, std::move_only_function<void(GitGuard)> then) {
    if (stop.stop_requested()) return;
    Gate& g = gate();
    std::vector<Waiter> abandoned;
    uint64_t id = 0;
    {
        std::lock_guard lock(g.mutex);
        start_watchdog(g);
        take_abandoned(g, abandoned);
        if (g.holder != 0) {
            g.waiters.push_back(Waiter{std::move(stop), std::move(then)});
            return;  // `abandoned` is destroyed after the lock is released
        }
        id = grant(g);
    }
    abandoned.clear();
    then(GitGateAccess::make(id));
}

void set_git_gate_time_limit(std::chrono::milliseconds limit) {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    g.limit = limit;
}

}  // namespace tavrine::app
