/*
 * Makes, amends, cancels and undoes commits from the commit box. commit_all checks the state and
 * asks where needed, commit takes the repository's mutation hold and starts run_commit_job in the
 * background, and finish_commit brings the result back into the view. Undo takes the same path
 * through undo_last_commit and finish_undo. Both keep their job in commit_task, so one blocks the
 * other, and both end by reloading metadata and diff.
 */
#include "operations/commit_jobs.h"

#include "diff_view/diff_view.h"
#include "git/mutation_gate.h"
#include "operations/commit_drafts.h"
#include "operations/staging_jobs.h"
#include "repo_view/repo_view.h"
#include "services/global.h"
#include "services/i18n.h"
#include "services/state.h"
#include "sidebar/commit_box.h"
#include "staging/stage.h"
#include "ui/keymap.h"
#include "ui/text_input.h"

namespace tavrine::app {

// Works from its arguments alone, since it runs off the main thread. The result holds either an id
// or a failure; a cancelled commit has its failure set as well.
CommitJobResult run_commit_job(const Repo& repo, const CommitRequest& request,
                               const std::shared_ptr<JobGroup>& group) {
    CommitJobResult result;
    // Unstaging everything puts the index back only when nothing was staged before: asked here, since
    // the tab's status may be older than what another program staged meanwhile.
    bool put_back = false;
    auto put_index_back = [&] {
        if (!put_back) return;
        if (auto status = stage::unstage_all(repo); !status) result.put_back_error = status.error().full();
    };
    if (request.all) {
        auto staged = repo.output({"diff", "--cached", "--name-only", "--no-renames", "-z"});
        // Empty output means nothing was staged. With a.txt already staged this stays false, and
        // after a failed commit everything remains staged, since unstaging all would lose the
        // user's own choice of a.txt. A failed query counts as not knowing, so the index is left
        // alone then too.
        put_back = staged && staged->empty();
        if (auto status = stage::stage_all(repo); !status) {
            result.failure = CommitFailure{status.error().full(), false};
            put_index_back();
            return result;
        }
    }
    auto outcome = commit_in_group(repo, request.message, request.amend ? Amend::Yes : Amend::No,
                                   request.skip_hooks ? SkipHooks::Yes : SkipHooks::No, group.get());
    if (outcome) {
        result.id = std::move(*outcome);
        return result;
    }
    // Both tests are needed: a commit that failed for another reason just before the cancel is
    // still reported as that failure. The text is compared in translated form, so it relies on
    // commit::failure using the same message.
    result.cancelled =
        group && group->cancelled() && commit::failure(outcome.error()).message == t("commit-cancelled");
    result.failure = commit::failure(outcome.error());
    put_index_back();
    return result;
}

// One snapshot feeds the box's display, the blocker, the amend switch and the choice to commit
// everything, so they judge by the same facts.
CommitBoxFacts RepoView::commit_box_facts() const {
    CommitBoxFacts facts;
    facts.rebasing = meta.operation && meta.operation->operation == Operation::Rebase;
    facts.merging = meta.operation && meta.operation->operation == Operation::Merge;
    facts.conflicted = meta.conflicted->size();
    facts.has_staged = meta.has_staged;
    facts.uncommitted_count = meta.changed_count;
    facts.has_head = meta.head_id.has_value();
    facts.head_pushed = meta.head_pushed;
    facts.amend = amend;
    facts.skip_hooks = skip_hooks;
    facts.committing = committing;
    return facts;
}

CommitBoxState RepoView::commit_box_state() const {
    CommitBoxState state;
    state.facts = commit_box_facts();
    if (keymap) state.commit_hint = keymap->hint(ui::actions::commit_box::Commit);
    return state;
}

std::optional<std::string> RepoView::commit_blocker() const {
    // The app:: prefix is needed: the bare name would find this member function and not the free
    // one.
    return app::commit_blocker(commit_box_facts(), commit_summary->text());
}

std::string RepoView::commit_message() const {
    return app::commit_message(commit_summary->text(), commit_description->text());
}

// Puts the description's cursor and scroll back to the top, so a long message is seen from its
// first line.
void RepoView::set_commit_message(std::string_view message) {
    auto fields = split_message(message);
    commit_summary->set_text(fields.summary);
    commit_description->set_text(fields.description);
    commit_description->model().move_cursor_to(0);
    commit_description->model().layout().scroll_y = 0;
    commit_description->update();
}

void RepoView::connect_commit_box(CommitBox* box) {
    connect(box, &CommitBox::fold_clicked, this, [this] { fold_commit_box(); });
    connect(box, &CommitBox::amend_clicked, this, [this] { toggle_amend(); });
    connect(box, &CommitBox::skip_hooks_clicked, this, [this] { toggle_skip_hooks(); });
    connect(box, &CommitBox::commit_requested, this, [this] { commit_all(false); });
}

void RepoView::fold_commit_box() {
    commit_box_open = false;
    diff_view->setFocus(Qt::OtherFocusReason);
    request_redraw();
}

// Switching amend on sets the typed message aside and shows the last commit's; switching it off
// brings the typed one back. Edits made to the last commit's message in between are given up.
void RepoView::toggle_amend() {
    if (!amend_enabled(commit_box_facts())) return;
    if (!amend) {
        amend = true;
        // Must be read before the next line overwrites the box.
        stashed_message = commit_message();
        set_commit_message(meta.head_message.value_or(std::string()));
    } else {
        amend = false;
        set_commit_message(stashed_message.value_or(std::string()));
        stashed_message.reset();
    }
    request_redraw();
}

void RepoView::toggle_skip_hooks() {
    skip_hooks = !skip_hooks;
    request_redraw();
}

// The answer may come after the tab has closed, hence the guarded pointer. Just the first button
// acts; the second one, or no choice at all, does nothing.
void RepoView::ask(PromptRequest request, std::function<void(RepoView&)> on_first) {
    QPointer<RepoView> self(this);
    PromptAnswer answer = [self, on_first = std::move(on_first)](std::optional<int> chosen) {
        if (self && chosen == 0) on_first(*self);
    };
    if (prompt)
        prompt(this, std::move(request), std::move(answer));
    else
        show_prompt(this, std::move(request), std::move(answer));
}

void RepoView::commit_all(bool force_skip_hooks) {
    // commit_task also covers a running undo, and a commit beside a staging job could take a
    // half-staged index.
    if (committing || commit_task.is_live() || staging_task.is_live()) return;
    // The box is folded away beside a diff that does not show what a commit would take: a key that
    // still reaches it must not commit work out of sight.
    if (!shows_uncommitted_work(scope)) return;
    if (auto blocker = commit_blocker()) {
        flash_message(*blocker);
        return;
    }
    // Message and options are copied before any prompt, so a confirmed commit uses what the box
    // held when it was asked for.
    std::string message = commit_message();
    bool amend_now = amend;
    bool skip = skip_hooks || force_skip_hooks;
    // This route passes amend as false and `all` as true. It asks until it has been confirmed
    // once; the confirmation is kept in the global CommitDrafts.
    if (commits_everything(commit_box_facts())) {
        if (Global<CommitDrafts>::get().commit_all_confirmed) {
            commit(std::move(message), false, skip, true);
            return;
        }
        PromptRequest request{"commit-all-prompt",
                              tq("app-name"),
                              tq("commit-all-title"),
                              tq("commit-all-detail"),
                              {tq("commit-all-confirm"), tq("cancel")},
                              PromptLevel::Info};
        ask(std::move(request), [message, skip](RepoView& view) {
            CommitDrafts drafts = Global<CommitDrafts>::get();
            drafts.commit_all_confirmed = true;
            Global<CommitDrafts>::set(std::move(drafts));
            view.commit(message, false, skip, true);
        });
        return;
    }
    // Tavrine never force-pushes, so rewriting a pushed commit strands it: asked every time.
    if (amend_now && meta.head_pushed) {
        PromptRequest request{"amend-pushed-prompt",
                              tq("app-name"),
                              tq("commit-amend-pushed-title"),
                              tq("commit-amend-pushed-detail"),
                              {tq("commit-amend-confirm"), tq("cancel")},
                              PromptLevel::Warning};
        ask(std::move(request), [message, skip](RepoView& view) { view.commit(message, true, skip, false); });
        return;
    }
    commit(std::move(message), amend_now, skip, false);
}

void RepoView::set_commit_activity(std::optional<std::string> text) {
    activity = std::move(text);
    request_redraw();
}

// Checks for a running job again although commit_all has done so, because a prompt's answer
// arrives here directly and something may have started while the prompt was open.
void RepoView::commit(std::string message, bool amend_it, bool skip, bool all) {
    // A job that runs is never dropped for another: git would commit under a reset, or the other way.
    if (committing || commit_task.is_live()) return;
    // Keyed by the common directory, which linked work trees of one repository share, so they
    // can't change it at the same time. It does not wait: a held gate ends in a flash.
    auto hold = mutation::try_hold(repo.common_dir);
    if (!hold) {
        flash_message(t("flash-operation-running"));
        return;
    }
    committing = true;
    commit_failure.reset();
    // The branch the commit lands on is the one checked out now; its draft is the one to drop.
    std::string key = current_draft_key();
    // Shared with the job, which releases it as soon as git is done rather than when the main
    // thread gets to the result.
    auto gate = std::make_shared<mutation::Hold>(std::move(*hold));
    CommitRequest request{std::move(message), amend_it, skip, all};
    commit_group = JobGroup::make();
    commit_task = ui::spawn(
        this,
        [job_repo = repo, request = std::move(request), gate, group = commit_group]() {
            auto result = run_commit_job(job_repo, request, group);
            gate->release();
            return result;
        },
        [this, key, amend_it](CommitJobResult result) { finish_commit(key, amend_it, std::move(result)); });
    set_commit_activity(t(amend_it ? "commit-busy-amending" : "commit-busy"));
}

// Clears the link and the discard offer of an earlier flash, so that this one offers nothing but
// undoing the commit.
void RepoView::raise_commit_flash(std::string text) {
    flash = Flash{std::move(text), view_clock().now()};
    flash_link.reset();
    flash_offers_undo_commit = true;
    flash_offers_undo_discard = false;
    expire_flash(UNDO_OFFER_TIME);
}

void RepoView::cancel_commit() {
    // Merely asks the job to stop; `committing` stays true until finish_commit. A commit that git
    // completes first still counts as made.
    if (!committing || !commit_group) return;
    commit_group->cancel();
    set_commit_activity(t("commit-cancelling"));
}

// Handles three endings: cancelled, committed and failed. The reloads at the end run for all of
// them, since staging everything may have changed the index even when no commit was made.
void RepoView::finish_commit(const std::string& key, bool amended, CommitJobResult result) {
    committing = false;
    commit_task = ui::Task();
    commit_group.reset();
    activity.reset();
    if (result.cancelled) {
        // The person stopped it: no failure to report, and the message stays in the box.
        std::string text = t("commit-cancelled");
        if (result.put_back_error)
            text += " " + t("commit-unstage-failed", {{"error", *result.put_back_error}});
        flash_message(std::move(text));
    } else if (result.id) {
        amend = false;
        skip_hooks = false;
        stashed_message.reset();
        untouched_text = std::string();
        // Drops a save still pending for the old message, so it can't follow the erasing of the
        // draft below.
        draft_save_task.reset();
        set_commit_message("");
        commit_box_open = false;
        CommitDrafts drafts = Global<CommitDrafts>::get();
        if (drafts.drafts.erase(key) > 0) Global<CommitDrafts>::set(std::move(drafts));
        raise_commit_flash(t(amended ? "flash-amended" : "flash-committed", {{"sha", short_id(*result.id)}}));
    } else {
        CommitFailure failure = result.failure.value_or(CommitFailure{});
        if (result.put_back_error)
            failure.message += "\n\n" + t("commit-unstage-failed", {{"error", *result.put_back_error}});
        commit_failure = std::move(failure);
    }
    generation = next_generation();
    request_redraw();
    refresh_meta(false);
    load_scope(InPlace::Yes);
}

// Skips hooks for this attempt without changing the box's own option. The usual checks and prompts
// still apply, and since they may return early, the redraw here makes sure the closed failure
// disappears.
void RepoView::commit_without_hooks() {
    commit_failure.reset();
    commit_all(true);
    request_redraw();
}

void RepoView::close_commit_failure() {
    commit_failure.reset();
    request_redraw();
}

void RepoView::undo_last_commit() {
    if (committing || commit_task.is_live() || sync_task.is_live()) return;
    if (meta.undo_blocker) {
        flash_message(t("flash-undo-commit-blocked", {{"reason", *meta.undo_blocker}}));
        return;
    }
    auto hold = mutation::try_hold(repo.common_dir);
    if (!hold) {
        flash_message(t("flash-operation-running"));
        return;
    }
    auto gate = std::make_shared<mutation::Hold>(std::move(*hold));
    // Has no job group and leaves `committing` false, so cancel_commit does nothing during an
    // undo; the live commit_task is what keeps a new commit out.
    commit_task = ui::spawn(
        this,
        [job_repo = repo, gate]() {
            auto undone = commit::undo_commit(job_repo);
            gate->release();
            return undone;
        },
        [this](Result<UndoneCommit> undone) { finish_undo(std::move(undone)); });
}

void RepoView::finish_undo(Result<UndoneCommit> undone) {
    commit_task = ui::Task();
    if (!undone) {
        flash_message(undone.error().full());
    } else {
        // The commit that amend was aimed at is gone, so the mode ends and the message set aside
        // for it is dropped.
        if (amend) {
            amend = false;
            stashed_message.reset();
        }
        std::string now = commit_message();
        // Words the user wrote stay; only an empty box or the program's own text makes way.
        if (now.empty() || (untouched_text && now == *untouched_text)) {
            untouched_text.reset();
            draft_save_task.reset();
            set_commit_message(undone->message);
            save_commit_draft();
        }
        flash_message(t("flash-undid-commit", {{"sha", short_id(undone->id)}}));
        // The undone commit's changes are now uncommitted, so the view moves there to show them;
        // last_changes is kept in step with the scope.
        if (!is_branch(scope, Changes::Uncommitted)) {
            last_changes = Changes::Uncommitted;
            scope = scope::Branch{Changes::Uncommitted};
            load_scope(InPlace::No);
            request_redraw();
        }
    }
    generation = next_generation();
    refresh_meta(false);
    load_scope(InPlace::Yes);
}

}  // namespace tavrine::app
