#include "model/release.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tavrine::app::model {
namespace {

// One thread for the whole program, started with the first hand-over. It is never joined: what is left
// to free when the program ends is given back with the rest of the process.
class Releaser {
public:
    // False when no thread could be started; the caller then frees `held` itself.
    bool take(std::shared_ptr<const void>& held) {
        std::unique_lock lock(mutex_);
        if (!started_) {
            started_ = true;
            try {
                std::thread([this] { run(); }).detach();
                running_ = true;
            } catch (const std::system_error&) {}
        }
        if (!running_) return false;
        waiting_.push_back(std::move(held));
        lock.unlock();
        ready_.notify_one();
        return true;
    }

private:
    void run() {
        std::vector<std::shared_ptr<const void>> taken;
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return !waiting_.empty(); });
            std::swap(taken, waiting_);
            lock.unlock();
            taken.clear();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::shared_ptr<const void>> waiting_;
    bool started_ = false, running_ = false;
};

}  // namespace

void release_in_background(std::shared_ptr<const void> held) {
    // Somebody else still holds it: dropping this reference frees nothing.
    if (!held || held.use_count() > 1) return;
    static Releaser* releaser = new Releaser;  // outlives every caller, static destructors included
    (void)releaser->take(held);
}

}  // namespace tavrine::app::model
