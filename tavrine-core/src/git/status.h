// The work tree's status as git's porcelain status reports it, kept per repository by the refresh and
// patched in place for the paths that changed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "forward.h"

namespace tavrine {

// Past this many records only the counts, the lists and the flag are kept.
inline constexpr uint64_t MAX_STATUS_ENTRIES = 20000;

// Two bytes exactly as git printed them: the index column, then the work-tree column.
struct StatusCode {
    char x = ' ';
    char y = ' ';

    // UU, AA, DD or any code with a U in either column.
    [[nodiscard]] bool conflict() const {
        return x == 'U' || y == 'U' || (x == 'D' && y == 'D') || (x == 'A' && y == 'A');
    }
    // Anything in the index column but a blank, '?' or '!' (so conflicts count as staged).
    [[nodiscard]] bool staged() const { return x != ' ' && x != '?' && x != '!'; }
    bool operator==(const StatusCode&) const = default;
};

struct WorktreeStatus {
    // Path -> its codes in git's order. Absent when more than MAX_STATUS_ENTRIES records were read or
    // the full read failed; present and empty for a clean tree.
    std::optional<std::map<std::string, std::vector<StatusCode>>> entries;
    std::vector<std::string> conflicted;  // once per conflicting record, in output order
    std::vector<std::string> ignored;     // "!!" records (only status::status_of asks for them)
    uint64_t changed = 0;                 // every record but "!!", also past the entry limit
    std::set<std::string> rename_sources;
    bool has_staged = false;

    // Git's `status --porcelain -z` output; never fails.
    [[nodiscard]] static WorktreeStatus parse(std::string_view output);

    // Merges `partial`, what status::status_of gave for `paths`. False when the caller must read the whole
    // status again (a rename source is touched, an entries map is absent, or the merge grew too large).
    bool patch(std::span<const std::string> paths, WorktreeStatus partial);

    bool operator==(const WorktreeStatus&) const = default;
};

namespace status {

// The whole work tree's status; the empty status (entries absent) when git fails.
[[nodiscard]] WorktreeStatus worktree_status(const Repo& repo);
// The same with git kept to one thread.
[[nodiscard]] WorktreeStatus worktree_status_on_one_thread(const Repo& repo);
// The whole work tree's status read in parts at once, for a large work tree: git lists the untracked
// files on one thread, and on many files that walk is the longest part of its status. The tracked
// files' status is one git run; beside it `cut` gives stretches of git paths (each with everything
// below it, none in two stretches) that together cover the work tree, and the untracked files of each
// stretch are listed by a git of its own (the whole tree by one when `cut` gives none). The same answer
// as worktree_status, which it falls back to when a part fails, or when a ".gitmodules" file or a
// setting may change what it shows of submodules.
using StatusCut = std::function<std::vector<std::vector<std::string>>()>;
[[nodiscard]] WorktreeStatus worktree_status_in_parts(const Repo& repo, const StatusCut& cut);
// The status of some git paths (literal pathspecs), ignored ones included, to patch a full status.
[[nodiscard]] Result<WorktreeStatus> status_of(const Repo& repo, std::span<const std::string> paths);

}  // namespace status

}  // namespace tavrine
