// The repositories a launch opens, resolved while the interface starts: one thread per path (each saved
// tab and each command-line path), waited for in path order when the window restores its tabs. A
// discovery that has not answered after DISCOVERY_WAIT counts as failed, so one hung folder (a dead
// network mount, say) cannot keep the window from coming up.
#pragma once

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "error.h"
#include "git/repo.h"

namespace tavrine::app {

inline constexpr std::chrono::seconds DISCOVERY_WAIT{5};

struct PendingOpen {
    std::string path;
    std::shared_future<Result<Repo>> outcome;

    // The outcome, waiting up to `limit` for it; past that an error saying the folder did not answer.
    [[nodiscard]] Result<Repo> wait(std::chrono::milliseconds limit = DISCOVERY_WAIT) const;
};

// Starts one thread per path, in order, each running `resolve_repository` on its own copy of the path,
// and returns at once. A thread left behind by a timed-out wait finishes on its own and is dropped.
[[nodiscard]] std::vector<PendingOpen> spawn_discovery(const std::vector<std::string>& paths);

}  // namespace tavrine::app
