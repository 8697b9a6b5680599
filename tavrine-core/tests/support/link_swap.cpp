#include "link_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace tavrine::testing {

LinkSwapper::LinkSwapper(std::string folder, std::string link)
    : folder_(std::move(folder)), link_(std::move(link)), thread_([this] { run(); }) {
    resume();
}

LinkSwapper::~LinkSwapper() {
    pause();
    stop_ = true;
    thread_.join();
}

void LinkSwapper::run() {
    while (!stop_) {
        if (paused_) {
            idle_rounds_.fetch_add(1);
            std::this_thread::yield();
            continue;
        }
        if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0)
            swaps_.fetch_add(1);
    }
}

void LinkSwapper::pause() {
    paused_ = true;
    // Two idle rounds seen: the loop has noticed, and no exchange is under way.
    uint64_t seen = idle_rounds_.load();
    while (idle_rounds_.load() < seen + 2) std::this_thread::yield();
    settle();
}

void LinkSwapper::settle() {
    struct stat st {};
    if (::lstat(folder_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE);
}

void LinkSwapper::resume() { paused_ = false; }

}  // namespace tavrine::testing
