/*
 * Reads a work tree's status once per SharedStatusRead and hands the same snapshot to each caller.
 * The first call to get does the work on its own thread while later ones wait for it. The size of
 * the index file decides whether the read is split into parts.
 */
#include "loading/status_read.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "diff/parts.h"

namespace tavrine::app {
namespace {

// A work tree whose index holds this many files or more has its status read in parts
// (status::worktree_status_in_parts): an entry takes some 64 bytes of the index file.
constexpr uint64_t PARTS_FROM_FILES = 20000;

// The limit is 20000 * 64 = 1,280,000 bytes of index. Without a stamp the size is unknown and the
// status is read whole.
WorktreeStatus read_worktree_status(const Repo& repo, bool one_thread,
                                    const std::optional<IndexStamp>& stamp) {
    if (one_thread) return status::worktree_status_on_one_thread(repo);
    if (!stamp || stamp->size < PARTS_FROM_FILES * 64) return status::worktree_status(repo);
    return status::worktree_status_in_parts(repo, [&repo] { return status_stretches(repo); });
}

}  // namespace

// Half the hardware threads, kept within 1 to 8: 6 threads give 3, 32 give 8. The lower bound
// matters because hardware_concurrency may return 0.
size_t split_parts() {
    static const size_t parts = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 8);
    return parts;
}

std::vector<std::vector<std::string>> status_stretches(const Repo& repo) {
    const size_t parts = split_parts();
    auto heads = diff::worktree_heads(repo, "HEAD", parts);
    if (!heads) return {};
    return diff::plan_heads(std::move(*heads), parts).paths;
}

// None when the index can't be examined, for instance because it doesn't exist.
std::optional<IndexStamp> index_stamp(const std::string& git_dir) {
    struct stat st {};
    if (::stat((git_dir + "/index").c_str(), &st) != 0) return std::nullopt;
    return IndexStamp{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec),
                      static_cast<uint64_t>(st.st_size)};
}

SharedStatusRead::SharedStatusRead(Repo repo, bool one_thread, uint64_t generation)
    : repo_(std::move(repo)), one_thread_(one_thread), generation_(generation) {}

// The returned reference is used without the lock, which holds because snapshot_ is not written
// again once the state is Done.
const StatusSnapshot& SharedStatusRead::get() {
    std::unique_lock lock(mutex_);
    if (state_ == State::Waiting) {
        state_ = State::Running;
        // Released during the read, so other callers can reach the wait below; Running keeps them
        // from starting a second read.
        lock.unlock();
        StatusSnapshot read;
        try {
            // Taken before the read: if the index is rewritten meanwhile, its new stamp differs
            // from the recorded one instead of vouching for older results.
            read.stamp = index_stamp(repo_.git_dir);
            read.read_at = view_clock().now();
            read.status =
                std::make_shared<const WorktreeStatus>(read_worktree_status(repo_, one_thread_, read.stamp));
        } catch (...) {
            // Whoever waits gets the answer of a failed read rather than waiting for ever.
            lock.lock();
            // A non-null status is needed here, since untracked_paths dereferences it. Only the
            // caller that ran the read sees the exception.
            snapshot_.status = std::make_shared<const WorktreeStatus>();
            state_ = State::Done;
            done_.notify_all();
            throw;
        }
        lock.lock();
        snapshot_ = std::move(read);
        state_ = State::Done;
        done_.notify_all();
        return snapshot_;
    }
    done_.wait(lock, [&] { return state_ == State::Done; });
    return snapshot_;
}

std::optional<std::vector<std::string>> SharedStatusRead::untracked_paths() {
    const StatusSnapshot& read = get();
    return untracked_of(*read.status);
}

// None means the status has no entries to go by; an empty list means it was read and nothing is
// untracked.
std::optional<std::vector<std::string>> untracked_of(const WorktreeStatus& status) {
    if (!status.entries) return std::nullopt;
    // Git prints the untracked records after every other, sorted by their bytes: the map's order.
    std::vector<std::string> paths;
    for (const auto& [path, codes] : *status.entries) {
        for (const StatusCode& code : codes) {
            if (code.x == '?' && code.y == '?') {
                paths.push_back(path);
                // One match is enough, so a path with several codes is listed once.
                break;
            }
        }
    }
    return paths;
}

}  // namespace tavrine::app
