// Stashes, linked worktrees and switching to a remote branch: the commands behind the branch and stash
// flows of the application.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "error.h"
#include "forward.h"

namespace tavrine {

// Whether add_worktree creates a local branch tracking the remote-tracking branch it is given.
enum class Track : bool { No, Yes };
// Whether remove_worktree removes a worktree with changes too.
enum class Force : bool { No, Yes };

// One entry of the stash list. Stashes are named by their commit id; the position name is looked up again
// just before each command, so a stash added or dropped elsewhere never makes a command hit the wrong one.
struct Stash {
    std::string id;
    uint32_t index = 0;  // position at listing time, 0 is the newest
    int64_t time = 0;    // committer time, seconds since the epoch; 0 when unreadable
    std::optional<std::string> branch;
    std::string message;
    uint32_t files = 0;  // filled by the caller from stash_files
};

namespace worktree {
// The branch and message of a stash's reflog subject ("WIP on main: abc123 msg", "On main: msg").
void parse_stash_subject(std::string_view subject, Stash& stash);

[[nodiscard]] Result<std::vector<Stash>> stashes(const Repo& repo);
[[nodiscard]] uint32_t stash_files(const Repo& repo, const std::string& id);
// The new stash's commit id.
[[nodiscard]] Result<std::string> stash_push(const Repo& repo, const std::string& message);
[[nodiscard]] Status stash_pop(const Repo& repo, const std::string& id);
[[nodiscard]] Status stash_drop(const Repo& repo, const std::string& id);
// The new worktree's folder in canonical form. `track`: create a local branch tracking the
// remote-tracking branch `branch`.
[[nodiscard]] Result<std::string> add_worktree(const Repo& repo, const std::string& path,
                                               const std::string& branch, Track track);
[[nodiscard]] Status remove_worktree(const Repo& repo, const std::string& path, Force force);
[[nodiscard]] bool is_linked_worktree(const Repo& repo);
[[nodiscard]] std::string default_worktree_path(const Repo& repo, const std::string& branch);
[[nodiscard]] std::string repo_name(const Repo& repo);
// The local branch's name.
[[nodiscard]] Result<std::string> switch_to_remote(const Repo& repo, const std::string& remote_branch);

}  // namespace worktree

}  // namespace tavrine
