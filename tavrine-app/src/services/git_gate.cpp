#include "services/git_gate.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tavrine::app {

struct GitGateAccess {
    static GitGuard make() { return GitGuard(true); }
};

namespace {

struct Waiter {
    std::stop_token stop;
    std::move_only_function<void(GitGuard)> then;
};

// Created on first use and never destroyed: guards may be freed by threads that outlive static
// destruction.
struct Gate {
    std::mutex mutex;
    bool held = false;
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

}  // namespace

GitGuard& GitGuard::operator=(GitGuard&& other) noexcept {
    if (this != &other) {
        release();
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

void GitGuard::release() {
    if (!std::exchange(held_, false)) return;
    Gate& g = gate();
    std::vector<Waiter> abandoned;
    std::optional<Waiter> next;
    {
        std::lock_guard lock(g.mutex);
        take_abandoned(g, abandoned);
        if (g.waiters.empty()) {
            g.held = false;
        } else {
            next.emplace(std::move(g.waiters.front()));  // the gate passes straight to it
            g.waiters.pop_front();
        }
    }
    abandoned.clear();
    if (next) next->then(GitGateAccess::make());
}

void acquire_git_gate(std::stop_token stop, std::move_only_function<void(GitGuard)> then) {
    if (stop.stop_requested()) return;
    Gate& g = gate();
    std::vector<Waiter> abandoned;
    {
        std::lock_guard lock(g.mutex);
        take_abandoned(g, abandoned);
        if (g.held) {
            g.waiters.push_back(Waiter{std::move(stop), std::move(then)});
            return;  // `abandoned` is destroyed after the lock is released
        }
        g.held = true;
    }
    abandoned.clear();
    then(GitGateAccess::make());
}

}  // namespace tavrine::app
