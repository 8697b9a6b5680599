// Keeping a tab's work-tree status current between metadata loads: the paths that changed are asked of
// git on their own when they are few, the whole status otherwise, and at the latest once a minute.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/repo.h"
#include "git/status.h"
#include "git/target.h"
#include "loading/clock.h"
#include "loading/meta.h"
#include "model/diff_model.h"

namespace tavrine::app {

// More pending paths than this and the whole status is read instead.
inline constexpr size_t MAX_PARTIAL_PATHS = 200;
// A full status is read again at the first request this long after the last one.
inline constexpr std::chrono::seconds FULL_STATUS_AGE{60};

// `path` relative to `root`, "/"-separated; none when it lies outside, is the root itself, or has a
// component that is not UTF-8 (git's literal pathspecs could not name it faithfully).
[[nodiscard]] std::optional<std::string> relative_path(std::string_view root, std::string_view path);

// The paths a file history covers in the work tree: its own, then the former path of every renamed file
// of the uncommitted changes in the shown model.
[[nodiscard]] std::vector<std::string> history_paths(const std::string& path, const model::DiffModel* shown);
// Whether a changed absolute path is outside `root` or is, or holds, one of the `listed` relative paths.
[[nodiscard]] bool touches_any(const std::vector<std::string>& changed, std::string_view root,
                               const std::vector<std::string>& listed);

// Whether a diff of `target` shows uncommitted changes, so that a change of the index or the work tree
// changes what it shows.
[[nodiscard]] bool shows_uncommitted(const Target& target);

// What the status job gives back.
struct StatusRefresh {
    std::optional<WorktreeStatus> status;  // none when the query of the paths failed
    std::vector<std::string> paths;        // empty for a full refresh
    MonoTime started_at{};
    std::optional<IndexStamp> index_stamp;  // full refreshes only
    std::vector<std::string> resolved;
};

// Runs git for one refresh; blocking, never on the main thread. A full refresh takes the status from
// `whole` when given (a diff load may share that read), else reads it on its own.
[[nodiscard]] StatusRefresh run_status_job(const Repo& repo, std::vector<std::string> paths,
                                           bool background_full, bool operation_in_progress,
                                           const std::shared_ptr<SharedStatusRead>& whole = nullptr);

}  // namespace tavrine::app
