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

Error commit_error(std::string shown) {
    std::string message = shown;
    return Error::with_payload(std::move(shown), CommitFailure{std::move(message), false});
}

}  // namespace

CommitOutcome commit_in_group(const Repo& repo, std::string message, Amend amend, SkipHooks skip_hooks,
                              JobGroup* group) {
    login_env::wait_for_capture();
    Args args{"commit", "-F", "-"};
    if (amend == Amend::Yes) args.push_back("--amend");
    if (skip_hooks == SkipHooks::Yes) args.push_back("--no-verify");
    auto built = repo.command(args);
    built.env("GIT_EDITOR", "true").env("GIT_TERMINAL_PROMPT", "0");
    built.stdin_mode(cmd::Stdio::Pipe).stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Pipe);
    // Its own session: a hook that forks and waits is in git's group, which a cancel ends whole.
    cmd::new_session(built);

    auto child = built.spawn();
    if (!child) return std::unexpected(commit_error("failed to run git: " + child.error().full()));
    if (group && !group->started(child->pid())) {
        cmd::kill_group(*child);
        return std::unexpected(commit_error(t("commit-cancelled")));
    }
    auto out = cmd::collect(*child, std::move(message));
    if (group) group->ended();
    // A cancel that came once git had committed is too late: the commit stands and is reported.
    bool committed = out && out->success();
    if (group && group->cancelled() && !committed)
        return std::unexpected(commit_error(t("commit-cancelled")));
    if (!out) return std::unexpected(commit_error("git didn't finish: " + out.error().full()));
    if (!out->success()) {
        std::string summary = cmd::stderr_summary(text::lossy_utf8(out->err), text::lossy_utf8(out->out));
        if (commit::signing_failed(summary)) summary += fmt::format("\n\n{}", commit::signing_hint());
        bool hooks = skip_hooks == SkipHooks::No && commit::has_commit_hooks(repo);
        std::string shown = summary;
        return std::unexpected(
            Error::with_payload(std::move(shown), CommitFailure{std::move(summary), hooks}));
    }
    auto head = state::rev_parse(repo, "HEAD");
    if (!head)
        return std::unexpected(commit_error("git committed, but HEAD can't be read: " + head.error().full()));
    return std::move(*head);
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
