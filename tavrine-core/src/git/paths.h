// Path queries (untracked, ignored, conflicted, resolved, textconv, tracked, ...) and the one checked join
// of a work-tree path: every read, write and delete of a work-tree file goes through
// Repo::checked_worktree_path, because paths that reach us (the review log above all) come from outside.
//
// Three kinds of path meet here: git paths (relative to the work tree, '/'-separated, as git prints
// them), absolute paths inside the work tree, and literal pathspecs (":(literal)" and a git path).
#pragma once

#include <optional>
#include <set>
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
[[nodiscard]] std::optional<std::string> literal_pathspec(std::string_view workdir,
                                                          std::string_view absolute);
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
[[nodiscard]] Result<std::vector<std::string>> output_per_chunk(const Repo& repo,
                                                                const std::vector<std::string>& args,
                                                                std::span<const std::string> pathspecs);

namespace paths {

// Untracked files under the pathspecs (passed unchanged; none asks about the whole tree).
[[nodiscard]] Result<std::vector<std::string>> untracked_paths(const Repo& repo,
                                                               std::span<const std::string> pathspecs);
// Ignored absolute paths under the given absolute paths: folders first, then files; empty on failure.
[[nodiscard]] std::vector<std::string> ignored_paths(const Repo& repo, std::span<const std::string> paths);
// Absolute folders that hold something not ignored, in component order; never fails.
[[nodiscard]] std::vector<std::string> unignored_dirs(const Repo& repo, std::span<const std::string> folders);
// Unmerged paths, once each; empty when git fails. Callers that decide whether a file may be staged
// or restored use checked_conflicted_paths, which returns the failure.
[[nodiscard]] std::vector<std::string> conflicted_paths(const Repo& repo);
[[nodiscard]] Result<std::vector<std::string>> checked_conflicted_paths(const Repo& repo);
// Paths resolved during the operation in progress that git can still put back in conflict; empty
// when git fails (checked_resolved_paths returns the failure).
[[nodiscard]] std::vector<std::string> resolved_paths(const Repo& repo);
[[nodiscard]] Result<std::vector<std::string>> checked_resolved_paths(const Repo& repo);
// Per git path, in order: whether a diff driver with a textconv command applies to it.
[[nodiscard]] std::vector<bool> textconv_paths(const Repo& repo, std::span<const std::string> paths);
// The source of the staged rename whose destination is `path`.
[[nodiscard]] std::optional<std::string> staged_rename_source(const Repo& repo, std::string_view path);
[[nodiscard]] Result<std::vector<std::string>> tracked_files(const Repo& repo);
// Which of the folders (git paths) git ignores as folders; nothing when the check fails.
[[nodiscard]] std::optional<std::set<std::string>> ignored_folders(const Repo& repo,
                                                                   std::span<const std::string> folders);
// As ignored_folders, but a failed check counts every folder as ignored.
[[nodiscard]] std::set<std::string> ignored_folders_or_all(const Repo& repo,
                                                           std::span<const std::string> folders);

}  // namespace paths

}  // namespace tavrine
