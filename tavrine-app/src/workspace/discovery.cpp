/*
 * Runs resolve_repository for each path on a detached thread of its own and hands the outcome back
 * through a shared future.
 */
#include "workspace/discovery.h"

#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "services/crash.h"
#include "text/text.h"
#include "workspace/resolve.h"

namespace tavrine::app {

Result<Repo> PendingOpen::wait_until(std::chrono::steady_clock::time_point deadline) const {
    if (outcome.wait_until(deadline) != std::future_status::ready) {
        return fail(fmt::format("{} didn't answer in time", text::lossy_utf8(path)));
    }
    // Reading a shared future leaves the outcome in place, so the same entry can be waited on
    // again.
    return outcome.get();
}

std::vector<PendingOpen> spawn_discovery(const std::vector<std::string>& paths) {
    std::vector<PendingOpen> pending;
    pending.reserve(paths.size());
    for (const auto& path : paths) {
        // Held by the thread's lambda as well, so the promise outlives this call and a late
        // outcome still has somewhere to go.
        auto promise = std::make_shared<std::promise<Result<Repo>>>();
        pending.push_back(PendingOpen{path, promise->get_future().share()});
        try {
            // Detached: the launch waits on the outcome, never on the thread, so a hung git stays behind.
            std::thread([promise, path] { promise->set_value(resolve_repository(path)); }).detach();
        } catch (const std::system_error&) {
            fatal("failed to spawn thread");
        }
    }
    return pending;
}

}  // namespace tavrine::app
