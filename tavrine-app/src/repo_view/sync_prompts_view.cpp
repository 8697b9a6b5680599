/*
 * Turns the outcome of a fetch, pull or push into what the user sees: a short flash, a longer
 * notice, or a question whose answer can start another operation. finish_sync is the entry, called
 * by run_sync once the view is idle again; it goes through ask for failures that another pull may
 * resolve. Answers lead back into pull or start_push, which check again whether something is
 * running. A push that returned links ends in flash_with_link, and open_flash_link later opens the
 * stored address.
 */
#include "operations/sync_prompts.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include "overloaded.h"
#include "repo_view/repo_view.h"
#include "repo_view/status_bar.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "text/text.h"

namespace tavrine::app {

void RepoView::ask(PromptRequest request, std::function<void(RepoView&, int)> answered) {
    // The view may be gone, or busy with something started meanwhile, by the time the answer comes.
    auto answer = [self = QPointer<RepoView>(this),
                   answered = std::move(answered)](std::optional<int> index) {
        // A dismissed question gives no index, so it ends here without calling `answered`.
        if (self && index) answered(*self, *index);
    };
    // When the view has a `sync_prompt` function set, it receives the question in place of the
    // dialog and must call the answer itself.
    if (sync_prompt)
        sync_prompt(request, std::move(answer));
    else
        show_prompt(this, std::move(request), std::move(answer));
}

void RepoView::ask_publish_remote(const std::string& branch) {
    const auto& remotes = meta.remotes.remotes;
    // The names are copied, cut to PUBLISH_CHOICES, because `meta` may be refreshed while the
    // question is open. The answer's index must refer to the remotes as they stood when asked.
    std::vector<std::string> offered(
        remotes.begin(), remotes.begin() + static_cast<ptrdiff_t>(std::min(remotes.size(), PUBLISH_CHOICES)));
    ask(publish_prompt(branch, remotes), [branch, offered](RepoView& view, int index) {
        // An index past the copied names, such as 2 when two remotes were offered, starts nothing.
        if (index >= 0 && static_cast<size_t>(index) < offered.size())
            view.start_push(branch, offered[static_cast<size_t>(index)]);
    });
}

void RepoView::flash_with_link(const std::string& message, const std::string& address) {
    // The text carries just the label; the full address is kept apart in `flash_link` and is
    // checked when it is opened, not here.
    flash = Flash{message + " \u00b7 " + link_label(address), view_clock().now()};
    flash_link = address;
    // A link flash takes over from an earlier one that may have offered an undo, so both offers
    // are withdrawn.
    flash_offers_undo_commit = false;
    flash_offers_undo_discard = false;
    request_redraw();
    expire_flash(FLASH_LINK_TIME);
}

void RepoView::open_flash_link() {
    if (!flash || !flash_link) return;
    // Only web pages with a host and no user name: the address came from the remote's output.
    auto page = openable_link(*flash_link);
    if (!page) return;
    if (open_link)
        open_link(*page);
    else
        QDesktopServices::openUrl(*page);
}

void RepoView::finish_sync(const SyncOp& op, SyncJobResult result) {
    // These values are read before refresh_meta at the end, so the messages describe the branch as
    // the view knew it before this result was loaded.
    const std::string branch = meta.current_branch.value_or("HEAD");
    const std::string upstream = meta.upstream.value_or(t("sync-the-upstream"));
    // Without a usable upstream a push creates one, so success is worded as publishing and not as
    // pushing to an upstream.
    const bool published = !meta.upstream || meta.upstream_gone;
    const auto* pull_op = std::get_if<sync_op::Pull>(&op);
    const bool was_push = std::holds_alternative<sync_op::Push>(op);

    if (!result) {
        const SyncError& error = result.error();
        switch (error.kind) {
        case SyncErrorKind::Auth:
            // A notice, unlike a flash, is not given an expiry here; set_activity clears it when
            // the next operation starts.
            sync_notice = error.message + "\n\n" + t("sync-sign-in-advice", {{"command", SSH_ADD_COMMAND}});
            request_redraw();
            break;
        case SyncErrorKind::Busy: flash_message(t("sync-busy")); break;
        case SyncErrorKind::Canceled: flash_message(t("sync-canceled")); break;
        default:
            // A refused push asks to pull first; a fetch refused the same way (a ref that would not
            // fast-forward) has nothing a pull could mend, so it is only told.
            if (error.kind == SyncErrorKind::Rejected && was_push) {
                ask(rejected_prompt(branch, upstream), [](RepoView& view, int index) {
                    if (index == 0) view.pull(PullMode::Default, false);
                });
            } else if (error.kind == SyncErrorKind::Divergent && pull_op) {
                // The retry keeps the stash choice of the failed pull and changes just the mode.
                ask(divergent_prompt(branch, upstream), [stash = pull_op->stash](RepoView& view, int index) {
                    if (index == 0) view.pull(PullMode::Rebase, stash);
                    if (index == 1) view.pull(PullMode::Merge, stash);
                });
            } else if (error.kind == SyncErrorKind::Dirty && pull_op) {
                // The reverse of the divergent case: the mode is kept and the retry stashes the
                // local changes first.
                ask(dirty_prompt(error.message), [mode = pull_op->mode](RepoView& view, int index) {
                    if (index == 0) view.pull(mode, true);
                });
            } else if (error.kind == SyncErrorKind::Conflicts && pull_op) {
                sync_notice = conflicts_notice(pull_op->mode, pull_op->stash);
                request_redraw();
            } else {
                sync_notice = error.message;
                request_redraw();
            }
        }
    } else {
        std::visit(Overloaded{
                       [&](const sync_outcome::Fetched&) {
                           flash_message(t("sync-fetched-done"));
                           emit_event(repo_event::FetchSucceeded{});
                       },
                       [&](const sync_outcome::Pulled& pulled) {
                           // No count means HEAD had no commit before the pull, so the text names
                           // just the upstream. Zero reads as up to date, and 3 gives the text
                           // with the number.
                           std::string text;
                           if (!pulled.count)
                               text = t("sync-pulled-from", {{"upstream", upstream}});
                           else if (*pulled.count == 0)
                               text = t("sync-up-to-date");
                           else
                               text = t("sync-pulled", {{"count", *pulled.count}, {"upstream", upstream}});
                           if (!pulled.restore_error) {
                               flash_message(std::move(text));
                               // Leaves the visitor alone, not finish_sync, so the refresh below
                               // still runs.
                               return;
                           }
                           // The commits did arrive but the stashed changes could not be put back,
                           // so both facts go into one notice.
                           sync_notice = t("sync-pulled-restore-clash", {{"pulled", text}}) + "\n\n" +
                                         conflict_lines(*pulled.restore_error);
                           request_redraw();
                       },
                       [&](const sync_outcome::Pushed& pushed) {
                           std::string message =
                               published ? t("sync-published", {{"branch", branch}})
                                         : t("sync-pushed", {{"branch", branch}, {"upstream", upstream}});
                           if (pushed.links.empty())
                               flash_message(std::move(message));
                           else
                               flash_with_link(message, pushed.links.front());
                       },
                   },
                   *result);
    }
    // Runs after failures too, since a pull that stopped on conflicts has already changed the
    // repository's state.
    refresh_meta(false);
    if (pull_op) load_scope(InPlace::Yes);
}

}  // namespace tavrine::app
