// Where a repository stands: HEAD, the operation in progress with the names of its sides, the default
// base branch, merge bases and commit ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    std::vector<std::string> conflicted;  // as Repo::conflicted_paths lists them
    std::vector<std::string> resolved;    // as Repo::resolved_paths lists them
    std::optional<std::string> other;     // the merged, picked or reverted commit, or the rebase's onto
    std::optional<std::string> ours;
    std::optional<std::string> theirs;
    Operation operation = Operation::Merge;
    bool operator==(const OperationState&) const = default;
};

// The first `n` characters (code points, not bytes) of `text`, or all of it when it is shorter.
[[nodiscard]] std::string take_chars(std::string_view text, size_t n);

}  // namespace tavrine
