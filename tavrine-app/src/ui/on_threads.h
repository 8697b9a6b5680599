// Splitting one piece of work over a few threads for as long as it takes, then going on alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrine::app::ui {

// The threads the machine runs at once, asked of the system once: the library reads it from the system's
// files at every call, which costs more than the small pieces of work that ask it.
inline std::size_t machine_threads() {
    static const std::size_t count = std::max(1u, std::thread::hardware_concurrency());
    return count;
}

// Runs `work(k)` for every k below `count`, k = 0 on this thread and the others on threads of their own,
// and returns once all have returned; the parts no thread could be started for also run here.
template <class F>
void on_threads(std::size_t count, const F& work) {
    std::vector<std::thread> running;
    running.reserve(count);
    std::size_t started = 1;
    try {
        for (; started < count; ++started) running.emplace_back([&work, started] { work(started); });
    } catch (const std::system_error&) {
        // Fewer threads: this one takes the rest.
    }
    if (count > 0) work(0);
    for (std::size_t k = started; k < count; ++k) work(k);
    for (std::thread& thread : running) thread.join();
}

}  // namespace tavrine::app::ui
