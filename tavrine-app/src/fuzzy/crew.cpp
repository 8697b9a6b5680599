#include "fuzzy/crew.h"

#include <algorithm>
#include <system_error>

namespace tavrine::app::fuzzy {

Matcher::Crew::~Crew() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void Matcher::Crew::run(size_t count, void (*call)(void*, size_t), void* context) {
    while (threads_.size() + 1 < count) {
        const size_t t = threads_.size() + 1;
        try {
            threads_.emplace_back([this, t] { serve(t); });
        } catch (const std::system_error&) {
            break;  // no thread to spare: this one does the rest
        }
    }
    const size_t helped = std::min(count, threads_.size() + 1);
    {
        std::lock_guard lock(mutex_);
        call_ = call;
        context_ = context;
        wanted_ = helped;
        remaining_ = helped - 1;
        ++round_;
    }
    if (helped > 1) wake_.notify_all();
    call(context, 0);
    for (size_t t = helped; t < count; ++t) call(context, t);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return remaining_ == 0; });
}

void Matcher::Crew::serve(size_t t) {
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
        if (stopping_) return;
        seen = round_;
        if (t >= wanted_) continue;
        auto* call = call_;
        void* context = context_;
        lock.unlock();
        call(context, t);
        lock.lock();
        if (--remaining_ == 0) done_.notify_one();
    }
}

}  // namespace tavrine::app::fuzzy
