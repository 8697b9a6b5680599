// Path queries (untracked, ignored, conflicted, resolved, textconv, tracked, ...) and the one checked join
// of a work-tree path: every read, write and delete of a work-tree file goes through
// Repo::checked_worktree_path, because paths that reach us (the review log above all) come from outside.
//
// Three kinds of path meet here: git paths (relative to the work tree, '/'-separated, as git prints
// them), absolute paths inside the work tree, and literal pathspecs (":(literal)" and a git path).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "forward.h"

namespace tavrine {

// The checked join behind Repo::checked_worktree_path: `path` relative to `workdir`, refused when it is
// empty, absolute, holds a NUL byte or a ".." component, or when one of its parent folders that exists
// is a symbolic link leading outside the work tree. The last component itself is not followed: callers
// that write replace it by rename, and readers open it as it stands.
[[nodiscard]] Result<std::string> checked_join(std::string_view workdir, std::string_view path);

// ":(literal)" followed by the path: git matches it exactly, with no wildcards.
[[nodiscard]] std::string literal(std::string_view git_path);
// Each path as a literal pathspec, in order.
[[nodiscard]] std::vector<std::string> literal_paths(std::span<const std::string> git_paths);
// The absolute path's place inside the work tree as a literal pathspec (backslashes become '/'); nothing
// when it lies outside the work tree, is the work tree itself, or is not valid UTF-8.
[[nodiscard]] std::optional<std::string> literal_pathspec(std::string_view workdir, std::string_view absolute);
// The path relative to the work tree when the absolute path lies inside it ("" for the work tree itself).
[[nodiscard]] std::optional<std::string> relative_to(std::string_view workdir, std::string_view absolute);
// The work tree joined, one part at a time, with the parts of a git path. For paths git printed; paths
// from outside go through checked_join.
[[nodiscard]] std::string worktree_path(std::string_view workdir, std::string_view git_path);
// Whether the folder holds an entry named ".git" (file, folder or link, not followed): a repository of
// its own, never entered.
[[nodiscard]] bool has_git_entry(const std::string& folder);

// Orders paths component by component, so "a/b" sorts before "a-b".
struct ComponentLess {
    bool operator()(std::string_view a, std::string_view b) const;
};

// Runs `args` followed by the pathspecs, in as many git runs as the command-line limit needs
// (cmd::chunk_paths); the outputs of the runs in order. With no pathspecs, one run of `args` alone.
[[nodiscard]] Result<std::vector<std::string>> output_per_chunk(const Repo& repo, const std::vector<std::string>& args,
                                                                std::span<const std::string> pathspecs);

}  // namespace tavrine
