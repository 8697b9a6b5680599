// Where a repository stands: HEAD, the operation in progress with the names of its sides, the default
// base branch, merge bases and commit ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "forward.h"

namespace tavrine {

struct HeadState {
    std::optional<std::string> oid;     // absent when HEAD has no commit yet, or git could not answer
    std::optional<std::string> branch;  // short name; absent when HEAD is detached
    bool operator==(const HeadState&) const = default;
};

enum class Operation : uint8_t { Merge = 0, Rebase = 1, CherryPick = 2, Revert = 3 };

// An operation in progress. In a rebase the sides are swapped with respect to a merge: the commit
// being built upon is "ours", the branch being replayed is "theirs", as git names them.
struct OperationState {
    std::vector<std::string> conflicted;  // as paths::conflicted_paths lists them
    std::vector<std::string> resolved;    // as paths::resolved_paths lists them
    std::optional<std::string> other;     // the merged, picked or reverted commit, or the rebase's onto
    std::optional<std::string> ours;
    std::optional<std::string> theirs;
    Operation operation = Operation::Merge;
    bool operator==(const OperationState&) const = default;
};

namespace state {

[[nodiscard]] HeadState head_state(const Repo& repo);
[[nodiscard]] std::optional<std::string> current_branch(const Repo& repo);
// The merge, rebase, cherry-pick or revert in progress; runs no git when there is none.
[[nodiscard]] std::optional<OperationState> operation_state(const Repo& repo);
// The branch reviews compare against when none was chosen ("origin/main", "master", ...).
[[nodiscard]] std::optional<std::string> default_base(const Repo& repo);
[[nodiscard]] Result<std::string> merge_base(const Repo& repo, std::string_view a, std::string_view b);
// The full commit id (tags peeled); an unknown revision is a GitError with empty error output.
[[nodiscard]] Result<std::string> rev_parse(const Repo& repo, std::string_view rev);
// The subject of a checked-out submodule's commit; nothing when it is not checked out.
[[nodiscard]] std::optional<std::string> submodule_subject(const Repo& repo, std::string_view path,
                                                           std::string_view commit);

}  // namespace state

}  // namespace tavrine
