// Removing a linked worktree's tab: a warning prompt that names the folder, its branch or its
// uncommitted files, then git's `worktree remove` on a worker (forced only when the prompt warned of
// changes) and the tab closed. The branch is never deleted.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "error.h"
#include "git/repo.h"
#include "ui/prompt.h"

namespace tavrine::app {

class RepoView;
class Workspace;

// What the prompt says and what confirming it does, from the tab's last loaded state.
struct WorktreeRemoval {
    PromptRequest prompt;
    bool force = false;  // the prompt warned that uncommitted files go with the folder
};

[[nodiscard]] WorktreeRemoval worktree_removal(const std::string& work_tree, uint64_t uncommitted_count,
                                               const std::optional<std::string>& branch);

// Runs on a worker: the worktree's folder and git's record of it go.
[[nodiscard]] Status remove_worktree_job(const Repo& repo, bool force);

// Asks about the tab's worktree; on answer 0 removes it in the background, then closes the tab when it is
// still open, or shows "Couldn't remove the worktree" with git's error.
void confirm_remove_worktree(Workspace& workspace, RepoView& view);

}  // namespace tavrine::app
