// A repository tab's metadata: the branch and its upstream, the base, HEAD, the operation in progress,
// the work-tree status, the history with its graph and ref badges, the stashes and a few counts, loaded
// off the main thread either fully (every query, in two parallel phases) or lightly (only the cheap
// queries, for a tab that has dropped its diff). Every large part is shared, so copies are cheap.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cards/commit_header.h"
#include "git/branch.h"
#include "git/graph.h"
#include "git/remote.h"
#include "git/repo.h"
#include "git/repo_state.h"
#include "git/status.h"
#include "git/worktree.h"
#include "loading/clock.h"
#include "loading/status_read.h"
#include "text/records.h"

namespace tavrine::app {

// A stash with its file count filled in.
using StashEntry = Stash;

using Ids = std::set<std::string>;
using Labels = std::map<std::string, std::vector<CommitLabel>>;

template <typename T>
[[nodiscard]] std::shared_ptr<const T> shared_empty() {
    static const auto empty = std::make_shared<const T>();
    return empty;
}

struct RepoMeta {
    std::optional<int64_t> fetched_at;
    RemoteConfig remotes;
    std::optional<std::string> current_branch;  // absent when HEAD is detached
    std::optional<std::string> default_base;
    std::optional<std::string> head_id;  // absent before the first commit
    std::optional<std::string> upstream;
    uint64_t ahead = 0;
    uint64_t behind = 0;
    bool upstream_gone = false;
    bool head_pushed = false;
    std::optional<OperationState> operation;
    std::optional<std::string> head_message;
    std::optional<std::string> draft_message;
    std::shared_ptr<const WorktreeStatus> status = shared_empty<WorktreeStatus>();
    MonoTime status_read_at{};
    std::optional<IndexStamp> index_stamp;
    uint64_t changed_count = 0;
    bool has_staged = false;
    // The status read failed: `status`, `conflicted` and the counts are the previous record's.
    bool status_stale = false;
    std::shared_ptr<const Ids> conflicted = shared_empty<Ids>();
    std::shared_ptr<const std::vector<CommitSummary>> commits = shared_empty<std::vector<CommitSummary>>();
    std::shared_ptr<const graph::Layout> graph = shared_empty<graph::Layout>();
    std::shared_ptr<const Labels> labels = shared_empty<Labels>();
    std::shared_ptr<const Ids> branch_commits = shared_empty<Ids>();  // on HEAD, not on the base
    std::shared_ptr<const Ids> unpushed = shared_empty<Ids>();        // on HEAD, not on the upstream
    std::shared_ptr<const std::vector<BranchInfo>> branches = shared_empty<std::vector<BranchInfo>>();
    std::shared_ptr<const std::vector<TagInfo>> tags = shared_empty<std::vector<TagInfo>>();
    std::shared_ptr<const std::vector<StashEntry>> stashes = shared_empty<std::vector<StashEntry>>();
    std::shared_ptr<const Ids> reachable;  // null: not computed
    uint64_t behind_base = 0;              // 0 also when unknown
    std::optional<std::string> undo_blocker;
    bool meta_loaded = false;  // false only in the empty record a new view starts with
};

// The history's cap, and the most own commits a base or upstream may have to be shown beside HEAD.
inline constexpr uint64_t HISTORY_LIMIT = 2000;
inline constexpr uint64_t SIDE_HISTORY_LIMIT = 100;
inline constexpr size_t STASH_LIMIT = 20;
// How many of HEAD's newest commits the early first screen lists: more than the tallest viewport holds.
inline constexpr uint64_t FIRST_SCREEN_COMMITS = 100;

struct MetaInput {
    RepoMeta previous;
    Repo repo;
    std::optional<std::string> chosen_base;
    bool light = false;
    bool one_branch = false;
    // The branch the tab compares, when it is not the checked-out one: one branch's history is that
    // branch's, not HEAD's.
    std::optional<std::string> history_branch;
    // The status read the load takes the work tree's status from, shared with a diff load that may be
    // waiting for it; absent: the load reads the status on its own.
    std::shared_ptr<SharedStatusRead> status_read = nullptr;
};

// Wall time of each part of a full load (what benchmarks report); filled only when asked for.
struct MetaPhases {
    std::chrono::nanoseconds first{}, second{}, finish{};
};

// A first screen of the history ahead of the full record: HEAD's newest commits (with one branch's
// history of a compared branch, that branch's) in graph order with their layout, without badges or
// marks. It is read first, before the load's other queries start; the full record's list replaces it.
struct HistoryPreview {
    std::shared_ptr<const std::vector<CommitSummary>> commits;
    std::shared_ptr<const graph::Layout> graph;
};
// Called on a worker thread, at most once, while the rest of the load goes on.
using FirstScreen = std::function<void(HistoryPreview)>;

// What a diff of the checked-out branch against its base is resolved from, known early in a full load:
// the values the record will hold in its fields of the same names.
struct MetaHead {
    std::optional<std::string> current_branch;
    std::optional<std::string> head_id;
    std::optional<std::string> default_base;
    bool operator==(const MetaHead&) const = default;
};
// Called on a worker thread, once, as soon as the three are read, while the rest of the load goes on.
using HeadKnown = std::function<void(MetaHead)>;
// The three alone, read at once; each empty when its query fails.
[[nodiscard]] MetaHead read_meta_head(const Repo& repo);

// Never fails: every query degrades to an empty value. With `first_screen`, a full load of a
// repository that has a HEAD commit hands it a preview of the history as soon as that is read; with
// `head_known`, a full load hands it the branch, HEAD and the default base once they are read. The
// record returned is the same with or without either.
[[nodiscard]] RepoMeta load_meta(const MetaInput& input, MetaPhases* phases = nullptr,
                                 const FirstScreen& first_screen = {}, const HeadKnown& head_known = {});

// The ref badges of the listed commits.
[[nodiscard]] Labels commit_labels(const std::vector<CommitSummary>& commits,
                                   const std::vector<BranchInfo>& branches, const std::vector<TagInfo>& tags,
                                   const std::optional<std::string>& current_branch,
                                   const std::optional<std::string>& head_id);

// The texts of the two "keep one side" buttons of a conflicted file: ours, theirs.
[[nodiscard]] std::pair<std::string, std::string> keep_labels(const RepoMeta& meta);

}  // namespace tavrine::app
