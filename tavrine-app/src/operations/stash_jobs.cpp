#include "operations/stash_jobs.h"

#include "git/worktree.h"
#include "operations/branch_jobs.h"
#include "services/i18n.h"

namespace tavrine::app {

Status run_stash_restore(const Repo& repo, const std::string& id) { return worktree::stash_pop(repo, id); }

Status run_stash_drop(const Repo& repo, const std::string& id, std::chrono::milliseconds wait,
                      const std::string& busy_text) {
    // A stashing pull or switch that runs now would move the stash positions under the drop: it waits.
    auto hold = wait_for_gate(repo.common_dir, wait);
    if (!hold) return fail(busy_text);
    return worktree::stash_drop(repo, id);
}

}  // namespace tavrine::app
