/*
 * Runs a commit so that a JobGroup can end it, and words its failures. commit_in_group passes the
 * process id to the group as git starts and turns a failure after a cancel into the cancelled
 * error; the text functions build the notice from a CommitFailure.
 */
#include "operations/commit_jobs.h"

#include <fmt/format.h>

#include "diff_view/diff_view.h"
#include "git/mutation_gate.h"
#include "git/repo_state.h"
#include "operations/commit_drafts.h"
#include "operations/staging_jobs.h"
#include "process/cmd.h"
#include "process/login_env.h"
#include "services/global.h"
#include "services/i18n.h"
#include "services/state.h"
#include "sidebar/commit_box.h"
#include "staging/stage.h"
#include "text/text.h"
#include "ui/keymap.h"
#include "ui/text_input.h"

namespace tavrine::app {

namespace {

// The text goes in twice, as the error's own message and inside the CommitFailure payload, hence
// the copy before the move.
Error commit_error(std::string shown) {
    std::string message = shown;
    return Error::with_payload(std::move(shown), CommitFailure{std::move(message), false});
}

}  // namespace

CommitOutcome commit_in_group(const Repo& repo, std::string message, Amend amend, SkipHooks skip_hooks,
                              JobGroup* group) {
    // Holds the group's answer to started, so ended is called only for a process the group
    // accepted. Without a group the answer is true.
    bool running = false;
    auto started = [&](int pid) { return running = !group || group->started(pid); };
    auto outcome = commit::commit(repo, std::move(message), amend, skip_hooks, started);
    if (group && running) group->ended();
    // A cancel that came once git had committed is too late: the commit stands and is reported.
    if (group && group->cancelled() && !outcome) return std::unexpected(commit_error(t("commit-cancelled")));
    return outcome;
}

std::string commit_failure_title(const CommitFailure& failure) {
    return t(failure.hooks ? "commit-failed-hook" : "commit-failed");
}

std::optional<std::string> commit_failure_text(const std::optional<CommitFailure>& failure) {
    if (!failure) return std::nullopt;
    return commit_failure_title(*failure) + "\n\n" + failure->message;
}

// -- the repository view's side: the box

// -- committing

// -- undoing the last commit

}  // namespace tavrine::app
