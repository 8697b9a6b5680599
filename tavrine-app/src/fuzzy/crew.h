// The threads that help one matcher filter a long list: started on the first such list and kept, asleep
// between runs, until the matcher goes, since starting them on every keystroke cost more than some runs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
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
    void serve(size_t t);

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    void (*call_)(void*, size_t) = nullptr;
    void* context_ = nullptr;
    uint64_t round_ = 0;
    size_t wanted_ = 0, remaining_ = 0;
    bool stopping_ = false;
};

}  // namespace tavrine::app::fuzzy
