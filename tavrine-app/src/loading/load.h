// Folder loading/: loading and refresh of a tab: the model loaders, the load pipeline's results and cache,
// prefetch, metadata, watching, status refresh, scopes and their targets.
// It may include the core, services/, ui/, fuzzy/, model/, highlight/, preview/, diff_rows/, cards/,
// diff_view/, sidebar/.
//
// What a tab's diff load produces and how it is named: the result handed to the view and kept by the
// load cache, the key it is cached under, the label of the scope shown, and the optional timing lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "git/history.h"
#include "git/target.h"
#include "loading/load_options.h"
#include "loading/meta.h"
#include "loading/scope.h"
#include "model/diff_model.h"

namespace tavrine::app {

struct LoadResult {
    Resolved resolved;
    std::vector<model::LocatedComment> comments;
    std::string review_branch;  // "detached" when HEAD is
    std::chrono::nanoseconds elapsed{0};
    std::shared_ptr<const model::DiffModel> model;
    uint64_t content_hash = 0;
    std::optional<CommitDetails> details;  // the one commit a single-commit scope shows
    // git's diff of the work tree writes the index when it finds files whose stat data alone changed
    // (it refreshes that data): the index as the load's own git left it, when it changed while the load
    // ran. Nothing else of the index changes then, so the watcher's report of it is the tab's own.
    std::optional<IndexStamp> index_refreshed;
};

// The result of a finished model load; the model is shared, never copied again.
[[nodiscard]] LoadResult load_result(model::DiffModel model, std::optional<CommitDetails> details);

// What identifies one load: the two sides, the options, and the generation when a side is the index or
// the work tree (0 when both are commits).
struct LoadKey {
    target::Endpoint from, to;
    RepoLoadOptions options;
    uint64_t generation = 0;

    [[nodiscard]] static LoadKey make(const Resolved& resolved, const RepoLoadOptions& options,
                                      uint64_t generation);
    // The key of no real load ("prefetch" for a branch prefetch in flight, "prefetch-skip" for one that
    // failed in `generation`).
    [[nodiscard]] static LoadKey placeholder(std::string_view name, const RepoLoadOptions& options,
                                             uint64_t generation = 0);
    [[nodiscard]] bool on_commits() const;
    // Still describes the work tree of a view at `view_generation`.
    [[nodiscard]] bool fresh_for(uint64_t view_generation) const {
        return (generation == 0 && on_commits()) || generation == view_generation;
    }
    bool operator==(const LoadKey&) const = default;
};

namespace scope_label {
struct Commit {
    std::string label;
    bool operator==(const Commit&) const = default;
};
struct Range {
    std::string from, to;
    uint64_t count = 0;
    bool operator==(const Range&) const = default;
};
struct History {
    std::string path;
    uint64_t count = 0;
    bool more = false;
    bool with_uncommitted = false;
    bool operator==(const History&) const = default;
};
}  // namespace scope_label
using ScopeLabel = std::variant<scope_label::Commit, scope_label::Range, scope_label::History>;

// What the shown diff was loaded from, to tell whether it may be patched path by path.
struct ShownLoad {
    std::weak_ptr<const model::DiffModel> model;
    uint64_t full_change_count = 0;
    RepoLoadOptions options;
};

// A reveal waiting for the next load of its scope: a file path or a comment id.
struct PendingReveal {
    Scope scope;
    std::string target;
};

// At most this many paths are re-diffed alone; more reload the whole diff.
inline constexpr size_t MAX_CHANGED_PATHS = 200;
// A highlighting chunk.
inline constexpr size_t HIGHLIGHT_CHUNK = 64;
// Past this many files or lines a diff colours only the files within HIGHLIGHT_NEAR_SCREENS screens of
// the viewport; a smaller one colours the rest after them.
inline constexpr size_t HIGHLIGHT_ALL_FILES = 1'000;
inline constexpr uint64_t HIGHLIGHT_ALL_LINES = 100'000;
inline constexpr float HIGHLIGHT_NEAR_SCREENS = 3;
// The prefetch colours models up to this size in advance.
inline constexpr uint64_t PREFETCH_HIGHLIGHT_LINES = 20'000;

// Whether the environment asks for the load timing lines (present with any value, empty included).
[[nodiscard]] bool bench_flag_from_env();
// The process's flag: read from the environment once, unless a test set it.
[[nodiscard]] bool bench_load();
void set_bench_load(std::optional<bool> value);
// Makes every streamed load end without its result, as a job torn down by a fault would (tests only).
void set_load_job_fault(bool on);
[[nodiscard]] bool load_job_fault();
// The commit card of `details`: each parent with its subject when the history lists it (the first
// match), and the commit's ref badges.
[[nodiscard]] CommitHeader commit_header(const CommitDetails& details, const RepoMeta& meta);
// Whole milliseconds, the remainder dropped; 0 for a negative span.
[[nodiscard]] uint64_t whole_ms(std::chrono::nanoseconds span);

}  // namespace tavrine::app
