/*
 * Runs two stash operations off the UI thread and reports their outcome in the view. Restoring
 * takes the view's single long-operation slot, a repository-wide hold and an activity label;
 * discarding asks first, then runs as one of possibly several numbered jobs. Both end by
 * refreshing the metadata, whether the job succeeded or failed.
 */
#include "operations/stash_jobs.h"

#include "git/worktree.h"
#include "operations/branch_jobs.h"
#include "repo_view/repo_view.h"
#include "services/i18n.h"

namespace tavrine::app {

void RepoView::restore_stash(const std::string& id) {
    // A live task in this slot makes the request a silent no-op; a hold taken elsewhere gets an
    // error instead.
    if (sync_task.is_live()) return;
    auto hold = mutation::try_hold(repo.common_dir);
    if (!hold) {
        show_branch_op_error(Error(t("flash-operation-running")), 0);
        return;
    }
    uint64_t token = claim_activity(t("op-restoring-stash"));
    // The hold is move-only in use here, so a shared pointer lets the job's lambda carry it.
    auto gate = std::make_shared<mutation::Hold>(std::move(*hold));
    sync_task = ui::spawn(
        this,
        [job_repo = repo, id, gate]() {
            auto restored = run_stash_restore(job_repo, id);
            // Released as soon as the restore ends, before the completion below starts its
            // refresh.
            gate->release();
            return restored;
        },
        [this, token](Status restored) {
            sync_task = ui::Task();
            if (restored) {
                release_activity(token);
                flash_message(t("flash-stash-restored"));
            } else {
                show_branch_op_error(restored.error().context(t("error-stash-kept")), token);
            }
            refresh_meta(false);
            load_scope(InPlace::Yes);
        });
}

void RepoView::discard_stash(const StashEntry& stash) {
    PromptRequest request{"stash-discard-prompt",
                          tq("app-name"),
                          tq("stash-discard-title"),
                          tq("stash-discard-detail", {{"count", uint64_t(stash.files)}}),
                          {tq("stash-discard"), tq("cancel")},
                          PromptLevel::Warning};
    // The callback keeps its own copy of the id, so it does not depend on the caller's entry.
    std::string id = stash.id;
    ask(std::move(request), [id](RepoView& view) {
        // Not the tab's long-operation slot: a drop may run beside a fetch, and several may be pending.
        uint64_t number = ++view.stash_drop_sequence;
        view.stash_drops[number] = ui::spawn(
            &view,
            [job_repo = view.repo, id, wait = view.stash_drop_wait, busy = t("flash-operation-running")]() {
                return run_stash_drop(job_repo, id, wait, busy);
            },
            [&view, number](Status dropped) {
                if (dropped)
                    view.flash_message(t("flash-stash-discarded"));
                else
                    view.show_branch_op_error(dropped.error(), 0);
                view.refresh_meta(false);
                view.stash_drops.erase(number);
            });
    });
}

}  // namespace tavrine::app
