/*
 * Supplies the views' time and timers, from the system or from a clock that tests move by hand.
 * Callers go through view_clock, which returns the installed clock if there is one. at_deadline
 * builds on either kind, using nothing but `now` and `after`.
 */
#include "loading/clock.h"

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cmath>

namespace tavrine::app {

namespace {

std::atomic<double> timer_scale{1.0};

class SystemClock final : public Clock {
public:
    [[nodiscard]] MonoTime now() const override { return std::chrono::steady_clock::now(); }
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) override {
        auto scaled = static_cast<int>(std::llround(static_cast<double>(delay.count()) * timer_scale.load()));
        QTimer::singleShot(std::max(scaled, 0), Qt::PreciseTimer, context, std::move(fn));
    }
};

SystemClock system_clock;
Clock* installed = nullptr;

}  // namespace

void at_deadline(Clock& clock, MonoTime due, QObject* context, std::function<void()> fn) {
    // Rounded up: with 0.3 ms left, truncation would give 0 and run the call before its deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - clock.now());
    if (left <= std::chrono::milliseconds(0)) {
        // Through the event loop all the same, so the call never runs inside the caller.
        clock.after(std::chrono::milliseconds(0), context, std::move(fn));
        return;
    }
    // Holds the clock by reference, so the clock must outlive the timer.
    clock.after(left, context, [&clock, due, context, fn = std::move(fn)]() mutable {
        if (clock.now() < due) {
            at_deadline(clock, due, context, std::move(fn));
            return;
        }
        fn();
    });
}

Clock& view_clock() { return installed ? *installed : system_clock; }
void set_view_clock(Clock* clock) { installed = clock; }
void set_timer_scale(double scale) { timer_scale = scale; }

struct ManualClock::Timer {
    QPointer<QObject> context;
    std::function<void()> fn;
};

void ManualClock::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) {
    timers_.emplace(now_ + delay, std::make_shared<Timer>(Timer{QPointer<QObject>(context), std::move(fn)}));
}

void ManualClock::advance(std::chrono::milliseconds by) {
    MonoTime until = now_ + by;
    // A timer may set further timers; those falling due before `until` fire in this call too.
    while (!timers_.empty() && timers_.begin()->first <= until) {
        // The timer leaves the map before it runs, since its function may add others. Setting now_
        // to `due` makes those count from there: in advance(10 ms), a timer due at 3 that sets one
        // for 4 later sees it fire at 7.
        auto [due, timer] = *timers_.begin();
        timers_.erase(timers_.begin());
        now_ = due;
        if (timer->context) timer->fn();
    }
    now_ = until;
}

uint64_t next_generation() {
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

}  // namespace tavrine::app
