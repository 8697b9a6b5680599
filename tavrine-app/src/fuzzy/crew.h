// The threads that help one matcher filter a long list: started on the first such list and kept, asleep
// between runs, until the matcher goes, since starting them on every keystroke cost more than some runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "fuzzy/matcher.h"

namespace tavrine::app::fuzzy {

class Matcher::Crew {
public:
    ~Crew();

    // Runs `call(context, 0)` here and `call(context, t)` for t from 1 to `count` - 1 on the crew's
    // threads, those of them that come to it before `call(context, 0)` returns, and returns once every one
    // that came has returned. `call` must share the work out through `context` (each takes what nobody
    // has taken yet), so that the call here leaves none undone.
    void run(size_t count, void (*call)(void*, size_t), void* context);

private:
    // What one thread is asked to do, on cache lines of its own: a run wakes only the threads it needs,
    // each on its own word, with no lock for them to queue on once woken. A busy machine may keep any of
    // them off a core for a while: the others then do not wait behind it, and once this thread has done
    // all the work itself, a thread that has not yet taken its part is let off and not waited for.
    enum : uint32_t { Idle, Asked, Taken };
    struct alignas(64) Seat {
        std::atomic<uint32_t> round{0};     // advanced for each run it is asked to, and to stop it
        std::atomic<uint32_t> state{Idle};  // Asked by a run, Taken by its thread while it works on it
        void (*call)(void*, size_t) = nullptr;
        void* context = nullptr;
        bool stopping = false;
    };
    void serve(Seat& seat, size_t t);

    std::vector<std::unique_ptr<Seat>> seats_;
    std::vector<std::thread> threads_;
};

}  // namespace tavrine::app::fuzzy
