// Work-tree snapshots: the whole work tree (tracked files as they are now, untracked files that are not
// ignored) written as a git tree object, built in a private index so that the real index and HEAD are
// never touched. Objects go into the repository's own object folder, or into the handle's scratch object
// folder when that one is closed to us (see snapshot::snapshot_tree).
#pragma once

#include <optional>
#include <string>

#include "error.h"
#include "forward.h"
#include "git/repo.h"

namespace tavrine {

// The index copy the snapshots of a work tree reuse, kept in its git folder between snapshots.
inline constexpr const char* SNAPSHOT_INDEX = "index.tavrine-snapshot";

namespace git {

// One git command of a snapshot: `index` as git's index file and, when `objects` is given, that folder as
// the object folder, with the repository's own objects readable as an alternate. Standard output, a
// GitError when git fails, or "failed to run git".
[[nodiscard]] Result<std::string> run_with_index(const Repo& repo, const std::string& index,
                                                 const std::optional<std::string>& objects, const Args& args);

// Adds every change of the whole work tree to `index` and writes it as a tree: the tree id.
[[nodiscard]] Result<std::string> write_snapshot_tree(const Repo& repo, const std::string& index,
                                                      const std::optional<std::string>& objects);

}  // namespace git
namespace snapshot {

// The id of a tree holding the whole work tree as it is now (untracked files included, ignored ones
// left out), made without touching the real index (snapshot.h).
[[nodiscard]] Result<std::string> snapshot_tree(const Repo& repo);

}  // namespace snapshot

}  // namespace tavrine
