// The git gate keeps the git work of background tabs (their metadata loads and whole work-tree status
// refreshes) from running at the same time anywhere in the program. It is one process-wide lock that
// guards no data; waiting for it blocks no thread: a waiter hands in what to run once it holds the gate.
#pragma once

#include <functional>
#include <stop_token>
#include <utility>

namespace tavrine::app {

// The proof of holding the gate; destroying it (or `release`) frees the gate for the next waiter.
class [[nodiscard]] GitGuard {
public:
    GitGuard() = default;  // holds nothing
    GitGuard(GitGuard&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    GitGuard& operator=(GitGuard&& other) noexcept;
    GitGuard(const GitGuard&) = delete;
    GitGuard& operator=(const GitGuard&) = delete;
    ~GitGuard() { release(); }

    [[nodiscard]] bool holds() const { return held_; }
    void release();

private:
    friend struct GitGateAccess;
    explicit GitGuard(bool held) : held_(held) {}
    bool held_ = false;
};

// Calls `then` with the guard once the caller holds the gate: at once, on this thread, when the gate is
// free; otherwise on the thread whose guard frees it, so `then` should only hand the guard on (to a
// pool job, say) and return. A waiter whose `stop` is requested before its turn is skipped and `then`
// never runs; one stopped after its turn came gets the guard anyway and frees the gate by dropping it.
void acquire_git_gate(std::stop_token stop, std::move_only_function<void(GitGuard)> then);

}  // namespace tavrine::app
