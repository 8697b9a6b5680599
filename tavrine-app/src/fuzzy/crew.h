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

    // Runs `call(context, t)` for t from 1 to `count` - 1 on the crew's threads and `call(context, 0)`
    // here, and returns once every one has returned.
    void run(size_t count, void (*call)(void*, size_t), void* context);

private:
    // What one thread is asked to do, on cache lines of its own: a run wakes only the threads it needs,
    // each on its own word, with no lock for them to queue on once woken (a busy machine may keep any
    // of them off a core for a while, and the others then do not wait behind it).
    struct alignas(64) Seat {
        std::atomic<uint32_t> round{0};  // advanced for each run it takes part in, and to stop it
        void (*call)(void*, size_t) = nullptr;
        void* context = nullptr;
        bool stopping = false;
    };
    void serve(Seat& seat, size_t t);

    std::vector<std::unique_ptr<Seat>> seats_;
    std::vector<std::thread> threads_;
    std::atomic<uint32_t> remaining_{0};  // threads of the current run that have not returned
};

}  // namespace tavrine::app::fuzzy
