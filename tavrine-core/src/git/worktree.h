// Stashes, linked worktrees and switching to a remote branch: the commands behind the branch and stash
// flows of the application.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrine {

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
}  // namespace worktree

}  // namespace tavrine
