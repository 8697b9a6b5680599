// The jobs behind the branch picker: switching the work tree to another branch (bringing the
// uncommitted changes along, or stashing them on the branch being left first) and creating a linked
// worktree for a branch. Each runs off the main thread with the repository's mutation gate held; the
// RepoView methods that start and finish them live in the .cpp beside these.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "error.h"
#include "git/mutation_gate.h"
#include "git/repo.h"

namespace tavrine::app {

struct SwitchRequest {
    std::string branch;
    bool remote = false;  // a remote-tracking branch: check out a local branch tracking it
    bool stash = false;   // stash the uncommitted changes first
    std::string stash_message;
};

struct SwitchOutcome {
    bool stashed = false;
    std::optional<Error> error;          // the switch failed (after the stash, when one was made)
    std::optional<Error> restore_error;  // ... and popping that stash back failed too
};

// Blocking. A switch that fails after stashing pops the stash back.
[[nodiscard]] SwitchOutcome run_switch_job(const Repo& repo, const SwitchRequest& request);
// The error to show for a failed switch: the switch's own, or one naming the failed restore first.
[[nodiscard]] Error switch_error(const SwitchOutcome& outcome);

// The new worktree's folder, with "~" standing for the home folder and relative text taken from the work
// tree. Refuses a folder that exists and is not empty.
[[nodiscard]] Result<std::string> run_worktree_job(const Repo& repo, const std::string& folder,
                                                   const std::string& branch, bool remote);

// Waits (blocking) until the gate of `common_dir` is free, at most `limit`.
[[nodiscard]] std::optional<mutation::Hold> wait_for_gate(const std::string& common_dir,
                                                          std::chrono::milliseconds limit);

}  // namespace tavrine::app
