// An agent at work on the same machine: a thread that keeps exchanging a folder of the work tree with a
// symbolic link leading out of it (renameat2 with RENAME_EXCHANGE, as fast as it can), so that any
// check of a path and a later use of the same path may see two different folders.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace tavrine::testing {

class LinkSwapper {
public:
    // `folder` is a real folder, `link` a symbolic link; they trade names until the swapper is paused or
    // goes away.
    LinkSwapper(std::string folder, std::string link);
    LinkSwapper(const LinkSwapper&) = delete;
    LinkSwapper& operator=(const LinkSwapper&) = delete;
    ~LinkSwapper();

    // Stops swapping and leaves the real folder under its own name again.
    void pause();
    void resume();
    // How many exchanges were made so far.
    [[nodiscard]] uint64_t swaps() const { return swaps_.load(); }

private:
    void run();
    void settle();

    std::string folder_, link_;
    std::atomic<bool> stop_{false}, paused_{true};
    std::atomic<uint64_t> idle_rounds_{0}, swaps_{0};
    std::thread thread_;
};

}  // namespace tavrine::testing
