/*
 * Runs fetch, pull and push for the view, one at a time, and keeps the progress text current. The
 * *_job functions do the git work and return an outcome or a SyncError without touching the view.
 * The RepoView methods check the preconditions, set `sync_cancel`, `sync_op` and the activity
 * text, then hand a job to run_sync. Those fields must be set before run_sync, which takes its
 * cancel flag from the view. When the job ends, run_sync clears them and passes the result to
 * finish_sync.
 */
#include "operations/sync_jobs.h"

#include <QPointer>

#include <fmt/format.h>

#include "git/mutation_gate.h"
#include "git/repo_state.h"
#include "git/worktree.h"
#include "repo_view/repo_view.h"
#include "services/i18n.h"
#include "text/text.h"
#include "ui/task.h"

namespace tavrine::app {

namespace {

SyncError error_of(const Error& error) { return remote::sync_error(error); }

// Tells a stash that failed because the tree is clean from a real failure. If the status listing
// itself fails the answer is false, so pull_job reports the stash error.
bool nothing_to_stash(const Repo& repo) {
    auto listed = repo.text({"status", "--porcelain", "--untracked-files=all"});
    return listed && text::trim(*listed).empty();
}

}  // namespace

SyncJobResult fetch_job(const Repo& repo, const CancelFlag& cancel, const Progress& progress) {
    auto fetched = remote::fetch(repo, SyncOptions{cancel, false}, progress);
    if (!fetched) return std::unexpected(error_of(fetched.error()));
    return sync_outcome::Fetched{};
}

SyncJobResult push_job(const Repo& repo, const std::string& branch, const std::optional<std::string>& remote,
                       const CancelFlag& cancel, const Progress& progress) {
    auto pushed = remote::push(repo, branch, remote, SyncOptions{cancel, false}, progress);
    if (!pushed) return std::unexpected(error_of(pushed.error()));
    return sync_outcome::Pushed{std::move(*pushed)};
}

// Stashes if asked, pulls, then puts the stash back. The stash is restored after a success and
// after a failure, except when the pull stopped on conflicts.
SyncJobResult pull_job(const Repo& repo, bool stash, PullMode mode, const Progress& progress) {
    std::optional<std::string> stash_id;
    if (stash) {
        auto made = worktree::stash_push(repo, PULL_STASH_MESSAGE);
        if (made) {
            stash_id = std::move(*made);
        } else if (!nothing_to_stash(repo)) {
            // Nothing has been pulled at this point, so the job can stop with the work tree's
            // changes where they were.
            return std::unexpected(SyncError{made.error().full(), SyncErrorKind::Other});
        }
        // With nothing stashed the pull goes on as a plain one.
    }
    // An unborn branch has nothing to count the pulled commits against.
    bool unborn = !state::rev_parse(repo, "HEAD");
    auto pulled = remote::pull(repo, mode, SyncOptions{}, progress);
    if (pulled) {
        std::optional<uint64_t> count;
        // For an unborn branch the count stays empty, which finish_sync words differently from
        // zero.
        if (!unborn) count = *pulled;
        if (stash_id) {
            // The entry is popped by the id that stash_push returned, so another stash entry is
            // not taken for it. A failed pop still counts as a pull, with the error carried along.
            if (auto restored = worktree::stash_pop(repo, *stash_id); !restored)
                return sync_outcome::Pulled{count, restored.error().full()};
        }
        return sync_outcome::Pulled{count, std::nullopt};
    }
    SyncError failure = error_of(pulled.error());
    // Stopped inside a merge or rebase: the changes stay in the stash until the user is done.
    if (!stash_id || failure.kind == SyncErrorKind::Conflicts) return std::unexpected(std::move(failure));
    // The pull's own error stays the result and keeps its kind, so finish_sync can still offer the
    // matching question; a failed restore is added to its text.
    if (auto restored = worktree::stash_pop(repo, *stash_id); !restored) {
        failure.message += "\n\n" + t("sync-restore-failed-too", {{"error", restored.error().full()}});
    }
    return std::unexpected(std::move(failure));
}

namespace {

// State of one run_sync call, shared by its progress, frame and end callbacks. `pending` holds one
// text at most, and `frame_pending` keeps a second timer from being started.
struct SyncRun {
    std::string label;
    CancelFlag cancel;
    std::string last;                    // the last text received
    std::optional<std::string> pending;  // received, not shown yet
    bool frame_pending = false;
    bool ended = false;
};

}  // namespace

// Returns true when the caller must stop because an operation is live. start_push asks again after
// push did, since it can also be reached later from the publish question.
bool RepoView::refuse_sync_request() {
    if (!sync_task.is_live()) return false;
    // Dropped without a word, a request looks like a click that did nothing.
    flash_message(t("flash-operation-running"));
    return true;
}

void RepoView::fetch() {
    if (refuse_sync_request()) return;
    if (meta.remotes.remotes.empty()) {
        flash_message(t("sync-no-remotes-fetch"));
        return;
    }
    std::string label = t("sync-fetching");
    sync_menu_open = false;
    set_activity(label + "\u2026");
    // One flag with two holders: cancel_sync sets it through `sync_cancel`, and the job reads it
    // through its own copy.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    sync_cancel = cancel;
    sync_op = sync_op::Fetch{};
    // The job works on a copy of `repo`, so it does not reach into the view while it runs.
    run_sync(std::move(label), *sync_op, [job_repo = repo, cancel](const Progress& progress) {
        return fetch_job(job_repo, cancel, progress);
    });
}

// Gives the first reason that forbids a pull, or none. The order matters: the later messages
// dereference the branch and the upstream, which the earlier checks have shown to exist.
std::optional<std::string> RepoView::pull_blocker() const {
    if (!meta.current_branch) return t("sync-pull-detached");
    if (meta.operation) {
        switch (meta.operation->operation) {
        case Operation::Merge: return t("sync-pull-blocked-merge");
        case Operation::Rebase: return t("sync-pull-blocked-rebase");
        case Operation::CherryPick: return t("sync-pull-blocked-cherry-pick");
        case Operation::Revert: return t("sync-pull-blocked-revert");
        }
    }
    if (!meta.upstream) return t("sync-pull-no-upstream", {{"branch", *meta.current_branch}});
    if (meta.upstream_gone) return t("sync-upstream-gone", {{"upstream", *meta.upstream}});
    return std::nullopt;
}

void RepoView::pull(PullMode mode, bool stash) {
    if (refuse_sync_request()) return;
    if (auto blocker = pull_blocker()) {
        flash_message(std::move(*blocker));
        return;
    }
    // A pull writes HEAD, the index and the work tree: no other tab's job may do so meanwhile.
    auto hold = mutation::try_hold(repo.common_dir);
    if (!hold) {
        flash_message(t("flash-operation-running"));
        return;
    }
    std::string label = t("sync-pulling-from", {{"upstream", meta.upstream.value_or("")}});
    sync_menu_open = false;
    set_activity(label + "\u2026");
    sync_op = sync_op::Pull{stash, mode};
    // With no flag, cancel_sync returns at once, so a pull cannot be cancelled; pull_job likewise
    // passes none on.
    sync_cancel.reset();
    // std::function needs a copyable callable, so the hold sits behind a shared pointer and copies
    // of the job refer to the same one.
    auto gate = std::make_shared<mutation::Hold>(std::move(*hold));
    run_sync(std::move(label), *sync_op, [job_repo = repo, stash, mode, gate](const Progress& progress) {
        auto result = pull_job(job_repo, stash, mode, progress);
        // Released after pull_job has finished, including the stash restore, and before the result
        // travels back, without waiting for the closure to be destroyed.
        gate->release();
        return result;
    });
}

void RepoView::push() {
    if (refuse_sync_request()) return;
    if (!meta.current_branch) {
        flash_message(t("sync-push-detached"));
        return;
    }
    const auto& remotes = meta.remotes.remotes;
    if (remotes.empty()) {
        flash_message(t("sync-no-remotes-push"));
        return;
    }
    const std::string branch = *meta.current_branch;
    // With a live upstream no remote is named. Otherwise the branch is published, to the
    // configured push remote if there is one, and else to the one the user picks.
    if (meta.upstream && !meta.upstream_gone) {
        start_push(branch, std::nullopt);
        return;
    }
    if (meta.remotes.push_remote) {
        start_push(branch, *meta.remotes.push_remote);
        return;
    }
    ask_publish_remote(branch);
}

void RepoView::start_push(const std::string& branch, std::optional<std::string> remote) {
    if (refuse_sync_request()) return;
    std::string label;
    // A named remote means publishing, so the label names branch and remote; the other two labels
    // are for a plain push.
    if (remote)
        label = t("sync-publishing", {{"branch", branch}, {"remote", *remote}});
    else if (meta.upstream)
        label = t("sync-pushing-to", {{"upstream", *meta.upstream}});
    else
        label = t("sync-pushing-branch", {{"branch", branch}});
    sync_menu_open = false;
    set_activity(label + "\u2026");
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    sync_cancel = cancel;
    sync_op = sync_op::Push{};
    run_sync(std::move(label), *sync_op,
             [job_repo = repo, branch, remote = std::move(remote), cancel](const Progress& progress) {
                 return push_job(job_repo, branch, remote, cancel, progress);
             });
}

void RepoView::set_activity(std::string text) {
    activity = std::move(text);
    // A notice left by the previous operation would otherwise stand beside the new one's progress.
    sync_notice.reset();
    request_redraw();
}

// Asks the job to stop but does not end the task: the view stays busy until the job returns. A
// second call finds the flag set and does nothing.
void RepoView::cancel_sync() {
    if (!sync_cancel || sync_cancel->load()) return;
    sync_cancel->store(true);
    activity = t("sync-canceling");
    request_redraw();
}

void RepoView::run_sync(std::string label, SyncOp op, std::function<SyncJobResult(const Progress&)> job) {
    auto run = std::make_shared<SyncRun>();
    run->label = std::move(label);
    // The run keeps its own reference, which is null for a pull; the view's field is reset when
    // the run ends.
    run->cancel = sync_cancel;
    QPointer<RepoView> self(this);
    // Shows the newest progress text; texts arriving meanwhile wait for the next frame.
    auto show_pending = [self, run] {
        // Cleared before the early returns, so a later text can schedule a new frame.
        run->frame_pending = false;
        if (!self || run->ended || !run->pending) return;
        std::string text = *std::exchange(run->pending, std::nullopt);
        // While a cancel is pending its own text stays.
        if (run->cancel && run->cancel->load()) return;
        // Label "A" and text "B" show as "A · B". The field is written directly because
        // set_activity would also clear the notice.
        self->activity = run->label + " \u00b7 " + text;
        self->request_redraw();
    };
    sync_task = ui::spawn<std::string>(
        this,
        [job = std::move(job)](ui::Channel<std::string>& channel) {
            // The callback refers to the channel, so a job must not keep it after returning.
            return job([&channel](const std::string& text) { channel.push(text); });
        },
        [this, run, show_pending](std::string text) {
            if (text == run->last) return;
            run->last = text;
            run->pending = std::move(text);
            // A timer is already waiting and will show the newest text: if a, b and c arrive
            // within one frame, just c appears.
            if (run->frame_pending) return;
            run->frame_pending = true;
            view_clock().after(SYNC_PROGRESS_FRAME, this, show_pending);
        },
        [this, run, op = std::move(op)](SyncJobResult result) {
            // Set first, so that a frame still waiting does not write progress text over the
            // cleared activity.
            run->ended = true;
            // Cleared before the result is shown, so whatever it starts finds the view idle.
            sync_task = ui::Task();
            // `op` was captured by value, so finish_sync still knows what ran after the field is
            // cleared.
            sync_op.reset();
            sync_cancel.reset();
            activity.reset();
            finish_sync(op, std::move(result));
        });
}

}  // namespace tavrine::app
