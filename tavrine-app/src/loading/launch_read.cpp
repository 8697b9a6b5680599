#include "loading/launch_read.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tavrine::app {
namespace {

// The launch's reads. Never destroyed: their threads may still run git while the program ends.
struct LaunchReads {
    std::mutex mutex;
    uint64_t turn = 0;   // which start the slot is for
    bool closed = true;  // taken, or given up by the tab that came first
    std::shared_ptr<SharedStatusRead> read;
    std::shared_future<MetaHead> head;
};

LaunchReads& launch_reads() {
    static auto* reads = new LaunchReads;
    return *reads;
}

bool same_repo(const Repo& a, const Repo& b) { return a.workdir == b.workdir && a.git_dir == b.git_dir; }

}  // namespace

void start_launch_reads(std::shared_future<Result<Repo>> outcome, std::chrono::milliseconds wait) {
    LaunchReads& slot = launch_reads();
    uint64_t turn = 0;
    {
        std::lock_guard lock(slot.mutex);
        turn = ++slot.turn;
        slot.closed = false;
        slot.read.reset();
        slot.head = {};
    }
    try {
        std::thread([outcome = std::move(outcome), wait, turn, &slot] {
            if (outcome.wait_for(wait) != std::future_status::ready) return;
            const Result<Repo>& repo = outcome.get();
            if (!repo) return;
            std::shared_ptr<SharedStatusRead> read;
            std::promise<MetaHead> head;
            {
                std::lock_guard lock(slot.mutex);
                if (slot.closed || slot.turn != turn) return;
                read = slot.read = std::make_shared<SharedStatusRead>(*repo, false, 0);
                slot.head = head.get_future().share();
            }
            // The head's few short runs beside the status, which takes far longer.
            try {
                std::thread([repo = *repo, head = std::move(head)]() mutable {
                    head.set_value(read_meta_head(repo));
                }).detach();
            } catch (const std::system_error&) {
                // The tab reads them itself.
            }
            try {
                (void)read->get();
            } catch (...) {
                // Whoever took the read waits for it and gets the answer of a failed read.
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the tab reads everything itself, as it would without a launch.
    }
}

std::optional<MetaHead> launch_head(const Repo& repo) {
    LaunchReads& slot = launch_reads();
    std::lock_guard lock(slot.mutex);
    if (slot.closed || !slot.read || !same_repo(slot.read->repo(), repo) || !slot.head.valid() ||
        slot.head.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return std::nullopt;
    try {
        return slot.head.get();
    } catch (...) {
        return std::nullopt;  // the read's thread ended without them
    }
}

std::shared_ptr<SharedStatusRead> take_launch_status_read(const Repo& repo, uint64_t generation) {
    LaunchReads& slot = launch_reads();
    std::lock_guard lock(slot.mutex);
    if (slot.closed) return nullptr;
    slot.closed = true;
    slot.head = {};
    std::shared_ptr<SharedStatusRead> read = std::move(slot.read);
    if (!read || !same_repo(read->repo(), repo)) return nullptr;
    read->adopt(generation);
    return read;
}

void close_launch_reads() {
    LaunchReads& slot = launch_reads();
    std::lock_guard lock(slot.mutex);
    slot.closed = true;
    slot.read.reset();
    slot.head = {};
}

}  // namespace tavrine::app
