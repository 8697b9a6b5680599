// One whole read of a work tree's status, shared by everything that wants it at about the same time: the
// metadata load (or the full status refresh) that asked for it, and the diff load that takes its
// untracked files from it instead of asking git for a second status beside its diff. Whoever comes
// first runs git; the others wait for that answer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "git/repo.h"
#include "git/status.h"
#include "loading/clock.h"

namespace tavrine::app {

// The modification time and size of the git directory's `index` file.
struct IndexStamp {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    uint64_t size = 0;
    bool operator==(const IndexStamp&) const = default;
};
[[nodiscard]] std::optional<IndexStamp> index_stamp(const std::string& git_dir);

// How many parts a large read is cut into, each read by a git of its own: the diff's stretches and the
// status's share the machine, half its threads and at most eight.
[[nodiscard]] size_t split_parts();

// How the status of a work tree with many files is cut (status::worktree_status_in_parts): the names
// at the top of the work tree and of HEAD's tree, in stretches; none without a HEAD commit.
[[nodiscard]] std::vector<std::vector<std::string>> status_stretches(const Repo& repo);

// What one whole read gave: the index's stamp and the clock, both taken right before git ran, and the
// status (entries absent when git failed or listed more than the entry limit).
struct StatusSnapshot {
    std::optional<IndexStamp> stamp;
    MonoTime read_at{};
    std::shared_ptr<const WorktreeStatus> status;
};

class SharedStatusRead {
public:
    // `one_thread`: git is kept to one thread (a tab in the background). `generation`: the tab's
    // generation when the read was asked for; a later change of the work tree renews the tab's, and the
    // read then no longer stands for the tree.
    SharedStatusRead(Repo repo, bool one_thread, uint64_t generation);
    SharedStatusRead(const SharedStatusRead&) = delete;
    SharedStatusRead& operator=(const SharedStatusRead&) = delete;

    // The read: runs git unless another caller does or did, in which case it waits for that answer.
    // Blocking; never on the main thread.
    const StatusSnapshot& get();

    [[nodiscard]] const Repo& repo() const { return repo_; }
    [[nodiscard]] uint64_t generation() const { return generation_; }
    // The tab that takes over a read begun before it existed makes it stand for its own generation.
    // Main thread, before anyone else asks for the generation.
    void adopt(uint64_t generation) { generation_ = generation; }

    // The untracked paths of the read, in git's order and as git lists them (a nested repository with
    // its "/"); none when the read does not hold every entry, so that the caller asks git itself.
    [[nodiscard]] std::optional<std::vector<std::string>> untracked_paths();

private:
    enum class State : uint8_t { Waiting, Running, Done };

    const Repo repo_;
    const bool one_thread_;
    uint64_t generation_;
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::Waiting;
    StatusSnapshot snapshot_;
};

// The untracked paths of a status that holds every entry ("??" records, in git's order); none otherwise.
[[nodiscard]] std::optional<std::vector<std::string>> untracked_of(const WorktreeStatus& status);

}  // namespace tavrine::app
