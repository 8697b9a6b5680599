// The git gate keeps the git work of background tabs (their metadata loads and whole work-tree status
// refreshes) from running at the same time anywhere in the program. It is one process-wide lock that
// guards no data; waiting for it blocks no thread: a waiter hands in what to run once it holds the gate.
// A holder keeps it at most GIT_GATE_TIME_LIMIT: past that the gate goes on to the next waiter, so one
// hung git cannot stop every background tab; the late holder's work still finishes and applies.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <utility>

namespace tavrine::app {

inline constexpr std::chrono::milliseconds GIT_GATE_TIME_LIMIT{30'000};

// The proof of holding the gate; destroying it (or `release`) frees the gate for the next waiter.
class [[nodiscard]] GitGuard {
public:
    GitGuard() = default;  // holds nothing
    GitGuard(GitGuard&& other) noexcept : grant_(std::exchange(other.grant_, 0)) {}
    GitGuard& operator=(GitGuard&& other) noexcept;
    GitGuard(const GitGuard&) = delete;
    GitGuard& operator=(const GitGuard&) = delete;
    ~GitGuard() { release(); }

    // False once released, and once the time limit passed the gate on.
    [[nodiscard]] bool holds() const;
    void release();

private:
    friend struct GitGateAccess;
    explicit GitGuard(uint64_t grant) : grant_(grant) {}
    uint64_t grant_ = 0;  // the turn this guard was given; 0 for none
};

// Calls `then` with the guard once the caller holds the gate: at once, on this thread, when the gate is
// free; otherwise on the thread whose guard frees it (or on the gate's watchdog thread when a holder ran
// out of time), so `then` should only hand the guard on (to a pool job, say) and return. A waiter whose
// `stop` is requested before its turn is skipped and `then` never runs; one stopped after its turn came
// gets the guard anyway and frees the gate by dropping it.
void acquire_git_gate(std::stop_token stop, std::move_only_function<void(GitGuard)> then);

// Tests shorten the limit; it applies to turns given from then on.
void set_git_gate_time_limit(std::chrono::milliseconds limit);

}  // namespace tavrine::app
