// Time as the repository views see it: one monotonic clock and one way to run something later, both
// replaceable so that tests step through seconds without waiting, plus the process-wide generation
// counter that marks what a result was computed for.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tavrine::app {

using MonoTime = std::chrono::steady_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual MonoTime now() const = 0;
    // Calls `fn` on the main thread once `delay` has passed, unless `context` is gone by then.
    virtual void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) = 0;
};

// Calls `fn` once the clock has reached `due`: a timer that fires a little early (the system's coarse
// timers may, by a few per cent) is set again for what is left, so the deadline is never missed.
void at_deadline(Clock& clock, MonoTime due, QObject* context, std::function<void()> fn);

// The clock every view reads: the system's uptime clock and Qt timers, unless a test set another.
[[nodiscard]] Clock& view_clock();
// Installs `clock` (nullptr: the system clock again). The caller keeps it alive while installed.
void set_view_clock(Clock* clock);
// Timers of the system clock run `scale` times their delay (1 unless a test wants them faster).
void set_timer_scale(double scale);

// A clock that only moves when told: timers fire inside `advance`, in the order they fall due.
class ManualClock final : public Clock {
public:
    [[nodiscard]] MonoTime now() const override { return now_; }
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) override;
    void advance(std::chrono::milliseconds by);
    [[nodiscard]] size_t pending() const { return timers_.size(); }

private:
    struct Timer;
    MonoTime now_ = MonoTime{} + std::chrono::hours(1);
    std::multimap<MonoTime, std::shared_ptr<Timer>> timers_;
};

// The next value of the process-wide generation counter; the first is 1.
[[nodiscard]] uint64_t next_generation();

}  // namespace tavrine::app
