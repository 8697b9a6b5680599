// Committing, amending and undoing the last commit from a tab: the job that runs off the main thread
// holding the repository's mutation gate (staging everything first when asked, and putting the index
// back when that commit fails), the texts it shows, and the notice of a failed commit. The RepoView
// methods that start and finish the jobs live in the .cpp beside these.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "git/repo.h"
#include "operations/job_groups.h"
#include "staging/commit.h"
#include "ui/prompt.h"

namespace tavrine::app {

// What one commit job is asked to do.
struct CommitRequest {
    std::string message;
    bool amend = false;
    bool skip_hooks = false;
    bool all = false;  // stage every change first (nothing was staged)
};

// What it did: the new HEAD's id, or why there is none.
struct CommitJobResult {
    std::optional<std::string> id;
    std::optional<CommitFailure> failure;
    // A commit of everything failed and the index could not be put back as it was: why.
    std::optional<std::string> put_back_error;
    // The user cancelled it: git and its hooks were ended and nothing was committed.
    bool cancelled = false;
};

// Runs the request against `repo` (blocking, never on the main thread). git runs in a session of its
// own whose group `group` (when given) can end: with its hooks, one that never returns included.
[[nodiscard]] CommitJobResult run_commit_job(const Repo& repo, const CommitRequest& request,
                                             const std::shared_ptr<JobGroup>& group = nullptr);

// The commit itself, as `commit::commit` makes it, its process group reported to `group`. A cancelled
// commit fails with the CommitFailure "Commit cancelled".
[[nodiscard]] CommitOutcome commit_in_group(const Repo& repo, std::string message, Amend amend,
                                            SkipHooks skip_hooks, JobGroup* group);

// The failure notice's title and git's output under it.
[[nodiscard]] std::string commit_failure_title(const CommitFailure& failure);
[[nodiscard]] std::optional<std::string> commit_failure_text(const std::optional<CommitFailure>& failure);

}  // namespace tavrine::app
