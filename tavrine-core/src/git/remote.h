// Fetch, pull and push: the only git commands that talk to a remote. They run one at a time per
// repository, report progress as git prints it, can be cancelled, and fail with a classified SyncError.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "forward.h"

namespace tavrine {

// A fetch, pull or push's value, or an Error carrying the SyncError that classifies it.
template <class T>
using SyncResult = Result<T>;
// Called on the operation's thread with "Waiting for another fetch to finish" or "<phase> <n>%".
using Progress = std::function<void(const std::string&)>;

enum class SyncErrorKind : uint8_t {
    Auth = 0,
    Rejected = 1,
    Divergent = 2,
    Dirty = 3,
    Conflicts = 4,
    Busy = 5,
    Canceled = 6,
    TimedOut = 7,
    Other = 8,
};

// A failed fetch, pull or push; `message` is shown to the user as it stands (URL credentials removed).
// It travels as the payload of an Error whose message is the same text, so causes stay attached.
struct SyncError {
    std::string message;
    SyncErrorKind kind = SyncErrorKind::Other;
};

struct SyncOptions {
    // Set by the interface to cancel; only read here.
    std::shared_ptr<const std::atomic<bool>> cancel;
    // An unattended run: never waits for the lock, no credential prompts, an overall time limit.
    bool background = false;
};

struct NetworkOutput {
    std::string stdout_text;
    std::string stderr_text;  // kept (non-progress) lines joined by "\n"
    bool success = false;
};

enum class PullMode : uint8_t { Default = 0, Rebase = 1, Merge = 2 };

struct RemoteConfig {
    std::vector<std::string> remotes;
    std::optional<std::string> push_remote;
};

namespace remote {

// The repository's network lock, held for a whole fetch, pull or push.
struct NetworkLock {
    std::shared_ptr<std::mutex> mutex;
    std::unique_lock<std::mutex> held;
};

// The one mutex of a repository, keyed by its common git folder in canonical form (so one repository
// opened through a symlink, or through its linked worktrees, shares one lock).
[[nodiscard]] std::shared_ptr<std::mutex> network_lock_for(const std::string& common_dir);
[[nodiscard]] SyncResult<NetworkLock> acquire_network_lock(std::shared_ptr<std::mutex> mutex,
                                                           const SyncOptions& options,
                                                           const Progress& progress);
[[nodiscard]] bool is_progress_line(std::string_view line);
// The progress text a segment of git's error output reports, if any.
[[nodiscard]] std::optional<std::string> progress_report(std::string_view segment);
[[nodiscard]] SyncError classify_sync_error(const NetworkOutput& output);
// The error of a failed network command: `failure`'s message, carrying `failure`.
[[nodiscard]] Error sync_failure(SyncError failure);
// The SyncError an error carries; an error without one counts as Other with its whole text.
[[nodiscard]] SyncError sync_error(const Error& error);
// Removes the user name and password of every URL in the text ("https://me:tok@host" -> "https://***@host").
[[nodiscard]] std::string redact_urls(std::string_view text);
// Collects the http(s) links of "remote:" lines, each once, in order.
[[nodiscard]] std::vector<std::string> remote_links(std::string_view stderr_text);
// The overall limit of unattended runs (300 s); tests shorten it.
void set_background_time_limit(std::chrono::nanoseconds limit);

// Runs a network command with the repository's lock held by the caller (remote.h).
[[nodiscard]] SyncResult<NetworkOutput> run_network(const Repo& repo, const Args& args,
                                                    const SyncOptions& options, const Progress& progress);
[[nodiscard]] SyncResult<void> fetch(const Repo& repo, const SyncOptions& options, const Progress& progress);
// The number of commits the pull brought in.
[[nodiscard]] SyncResult<uint64_t> pull(const Repo& repo, PullMode mode, const SyncOptions& options,
                                        const Progress& progress);
// The links the remote printed (pull-request pages and the like).
[[nodiscard]] SyncResult<std::vector<std::string>> push(const Repo& repo, const std::string& branch,
                                                        const std::optional<std::string>& remote,
                                                        const SyncOptions& options, const Progress& progress);
// The time of the last fetch, in seconds since the epoch.
[[nodiscard]] std::optional<int64_t> fetched_at(const Repo& repo);
[[nodiscard]] RemoteConfig remote_config(const Repo& repo, const std::optional<std::string>& branch);

}  // namespace remote
}  // namespace tavrine
