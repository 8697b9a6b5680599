// The repositories a launch opens, resolved while the interface starts: one thread per path (each saved
// tab and each command-line path), waited for in path order when the window restores its tabs. The
// restore waits at most DISCOVERY_WAIT in all; a discovery that has not answered by then counts as
// failed, so hung folders (a dead network mount, say) cannot keep the window from coming up.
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

    // The outcome, waiting until `deadline` for it; past that an error saying the folder did not answer.
    [[nodiscard]] Result<Repo> wait_until(std::chrono::steady_clock::time_point deadline) const;
    [[nodiscard]] Result<Repo> wait(std::chrono::milliseconds limit = DISCOVERY_WAIT) const {
        return wait_until(std::chrono::steady_clock::now() + limit);
    }
};

// Starts one thread per path, in order, each running `resolve_repository` on its own copy of the path,
// and returns at once. A thread left behind by a timed-out wait finishes on its own and is dropped.
[[nodiscard]] std::vector<PendingOpen> spawn_discovery(const std::vector<std::string>& paths);

}  // namespace tavrine::app
