// Fetch, pull and push as background jobs of a repository tab: which operation runs, what a finished one
// hands back, and the three jobs themselves. They call the core on a pool thread with copies of what
// they need; the tab's entry points and the progress plumbing live in sync_jobs.cpp beside them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "git/remote.h"
#include "git/repo.h"

namespace tavrine::app {

namespace sync_op {
struct Fetch {
    bool operator==(const Fetch&) const = default;
};
struct Pull {
    bool stash = false;  // stash uncommitted changes around the pull
    PullMode mode = PullMode::Default;
    bool operator==(const Pull&) const = default;
};
// A publish is a push too.
struct Push {
    bool operator==(const Push&) const = default;
};
}  // namespace sync_op
using SyncOp = std::variant<sync_op::Fetch, sync_op::Pull, sync_op::Push>;

namespace sync_outcome {
struct Fetched {};
struct Pulled {
    // None when HEAD was unborn before the pull, so nothing can be counted against it.
    std::optional<uint64_t> count;
    // Putting the stashed changes back failed (the pull itself succeeded): that failure with its causes.
    std::optional<std::string> restore_error;
};
struct Pushed {
    std::vector<std::string> links;  // the distinct web addresses the remote printed, in order
};
}  // namespace sync_outcome
using SyncOutcome = std::variant<sync_outcome::Fetched, sync_outcome::Pulled, sync_outcome::Pushed>;
using SyncJobResult = std::expected<SyncOutcome, SyncError>;

// What a stashed pull names its stash; the user sees it in the stash list.
inline constexpr const char* PULL_STASH_MESSAGE = "Left here by Tavrine while pulling";
// Progress coming faster than this is shown once per interval: one repaint a frame at most.
inline constexpr std::chrono::milliseconds SYNC_PROGRESS_FRAME{16};

// The cancel flag of a fetch or a push, shared by the view and the job.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

[[nodiscard]] SyncJobResult fetch_job(const Repo& repo, const CancelFlag& cancel, const Progress& progress);
[[nodiscard]] SyncJobResult pull_job(const Repo& repo, bool stash, PullMode mode, const Progress& progress);
[[nodiscard]] SyncJobResult push_job(const Repo& repo, const std::string& branch,
                                     const std::optional<std::string>& remote, const CancelFlag& cancel,
                                     const Progress& progress);

}  // namespace tavrine::app
