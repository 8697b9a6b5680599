/*
 * Does the blocking git work of switching branches and adding worktrees. A switch runs as stash,
 * switch and, if the switch fails, pop, and its outcome carries up to two errors that switch_error
 * joins into one. wait_for_gate polls for the repository's gate, which must be held before either
 * job starts.
 */
#include "operations/branch_jobs.h"

#include <thread>

#include "diff_view/diff_view.h"
#include "git/branch.h"
#include "git/worktree.h"
#include "overloaded.h"
#include "pickers/branch_picker.h"
#include "services/i18n.h"
#include "ui/format.h"

namespace tavrine::app {

namespace {

// The core's words for a stash push that found nothing to stash: changes only inside a submodule, or
// committed since the picker offered to stash them.
constexpr std::string_view NOTHING_TO_STASH = "there were no changes to stash";

}  // namespace

SwitchOutcome run_switch_job(const Repo& repo, const SwitchRequest& request) {
    SwitchOutcome outcome;
    std::optional<std::string> stash_id;
    if (request.stash) {
        auto pushed = worktree::stash_push(repo, request.stash_message);
        if (pushed) {
            // Kept so that a failed switch pops this very stash; it stays empty when nothing was
            // stashed, and then nothing is popped.
            stash_id = std::move(*pushed);
        } else if (pushed.error().message() != NOTHING_TO_STASH) {
            outcome.error = std::move(pushed.error());
            return outcome;
        }
        // Nothing stashed: the switch goes on as a plain one.
    }
    std::optional<Error> failed;
    // For a local branch, --no-guess makes a missing name an error; without it git could create a
    // branch from a remote one of the same name.
    if (request.remote) {
        if (auto made = worktree::switch_to_remote(repo, request.branch); !made)
            failed = std::move(made.error());
    } else if (auto run = repo.run({"switch", "--no-guess", request.branch}); !run) {
        failed = std::move(run.error());
    }
    if (!failed) {
        // Set only when the switch succeeded; after a failure it stays false even though a stash
        // was made.
        outcome.stashed = stash_id.has_value();
        return outcome;
    }
    outcome.error = std::move(failed);
    if (stash_id) {
        if (auto restored = worktree::stash_pop(repo, *stash_id); !restored)
            outcome.restore_error = std::move(restored.error());
    }
    return outcome;
}

Error switch_error(const SwitchOutcome& outcome) {
    Error error = outcome.error.value_or(Error("the switch failed"));
    if (!outcome.restore_error) return error;
    return error.context(t("error-stash-restore-failed-too", {{"error", outcome.restore_error->full()}}));
}

Result<std::string> run_worktree_job(const Repo& repo, const std::string& folder, const std::string& branch,
                                     bool remote) {
    return worktree::add_worktree(repo, expand_tilde(folder, repo.workdir), branch,
                                  remote ? Track::Yes : Track::No);
}

// The gate is tried before the clock is read, so a limit of zero still gets one try. With 50 ms
// the tries fall at about 0, 20, 40 and 60 ms, the last one slightly past the limit.
std::optional<mutation::Hold> wait_for_gate(const std::string& common_dir, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (auto hold = mutation::try_hold(common_dir)) return hold;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// -- the repository view's side

}  // namespace tavrine::app
