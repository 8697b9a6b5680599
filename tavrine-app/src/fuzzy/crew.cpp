#include "fuzzy/crew.h"

#include <algorithm>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrine::app::fuzzy {

namespace {

// A pause in a short wait for another thread.
inline void cpu_relax() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

}  // namespace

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
    // Every seat asked here was left idle by the run before: that run let off or waited for all of them.
    for (size_t t = 1; t < helped; ++t) {
        Seat& seat = *seats_[t - 1];
        seat.call = call;
        seat.context = context;
        seat.state.store(Asked, std::memory_order_release);
        seat.round.fetch_add(1, std::memory_order_release);
        seat.round.notify_one();
    }
    call(context, 0);
    for (size_t t = helped; t < count; ++t) call(context, t);
    // The work is shared out through the context, so once `call` has returned here there is none left to
    // start: a thread still asked is let off, and only those at work are waited for. They are about to
    // finish, so the wait spins a while before it sleeps: waking this thread again costs more on a busy
    // machine.
    for (size_t t = 1; t < helped; ++t) {
        Seat& seat = *seats_[t - 1];
        uint32_t state = Asked;
        if (seat.state.compare_exchange_strong(state, Idle, std::memory_order_acq_rel,
                                               std::memory_order_acquire))
            continue;
        for (unsigned spins = 0; state == Taken && spins < 4096; ++spins) {
            cpu_relax();
            state = seat.state.load(std::memory_order_acquire);
        }
        while (state == Taken) {
            seat.state.wait(Taken, std::memory_order_acquire);
            state = seat.state.load(std::memory_order_acquire);
        }
    }
}

void Matcher::Crew::serve(Seat& seat, size_t t) {
    uint32_t seen = 0;
    for (;;) {
        seat.round.wait(seen, std::memory_order_acquire);
        seen = seat.round.load(std::memory_order_acquire);
        if (seat.stopping) return;
        // Let off when the run was done before this thread came to it; a later run may have asked again.
        uint32_t state = Asked;
        if (!seat.state.compare_exchange_strong(state, Taken, std::memory_order_acq_rel,
                                                std::memory_order_acquire))
            continue;
        seat.call(seat.context, t);
        seat.state.store(Idle, std::memory_order_release);
        seat.state.notify_one();
    }
}

}  // namespace tavrine::app::fuzzy
