#include "fuzzy/crew.h"

#include <algorithm>
#include <system_error>

namespace tavrine::app::fuzzy {

Matcher::Crew::~Crew() {
    for (auto& seat : seats_) {
        seat->stopping = true;
        seat->round.fetch_add(1, std::memory_order_release);
        seat->round.notify_one();
    }
    for (std::thread& thread : threads_) thread.join();
}

void Matcher::Crew::run(size_t count, void (*call)(void*, size_t), void* context) {
    while (threads_.size() + 1 < count) {
        const size_t t = threads_.size() + 1;
        auto seat = std::make_unique<Seat>();
        Seat& taken = *seat;
        seats_.push_back(std::move(seat));
        try {
            threads_.emplace_back([this, &taken, t] { serve(taken, t); });
        } catch (const std::system_error&) {
            seats_.pop_back();
            break;  // no thread to spare: this one does the rest
        }
    }
    const size_t helped = std::min(count, threads_.size() + 1);
    // Every seat asked here was left by its thread in the run before: that run waited for all of them.
    remaining_.store(static_cast<uint32_t>(helped - 1), std::memory_order_relaxed);
    for (size_t t = 1; t < helped; ++t) {
        Seat& seat = *seats_[t - 1];
        seat.call = call;
        seat.context = context;
        seat.round.fetch_add(1, std::memory_order_release);
        seat.round.notify_one();
    }
    call(context, 0);
    for (size_t t = helped; t < count; ++t) call(context, t);
    for (uint32_t left = remaining_.load(std::memory_order_acquire); left != 0;
         left = remaining_.load(std::memory_order_acquire))
        remaining_.wait(left, std::memory_order_acquire);
}

void Matcher::Crew::serve(Seat& seat, size_t t) {
    uint32_t seen = 0;
    for (;;) {
        seat.round.wait(seen, std::memory_order_acquire);
        seen = seat.round.load(std::memory_order_acquire);
        if (seat.stopping) return;
        seat.call(seat.context, t);
        if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) remaining_.notify_one();
    }
}

}  // namespace tavrine::app::fuzzy
