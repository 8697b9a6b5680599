/*
 * Carries out a tab's review writes: a click or submission on the main thread becomes a write
 * whose store work runs on the pool and whose result comes back to the main thread as a flash and
 * reloads. The RepoView starters copy what the write needs, then replace comment_task with a new
 * task that takes over the old one. That hand-over links the writes into a chain, so store work
 * and main-thread parts both run in the order of the clicks. The run_ functions touch no view
 * state, since they run off the main thread.
 */
#include "repo_view/comment_tasks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <fmt/core.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "diff_view/diff_view.h"
#include "repo_view/repo_view.h"
#include "review/comments.h"
#include "review/suggestion.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "ui/format.h"
#include "ui/task.h"

namespace tavrine::app {

// Links are made and dropped on the main thread; `work_done` and `successor` are also touched by the
// pool thread that finishes the link's work.
struct CommentTask::Link {
    // Guards work_done and successor together. Under it the next write either leaves its work here
    // or sees that this one has ended, so that work is neither lost nor started twice.
    std::mutex mutex;
    bool work_done = false;
    std::function<void()> successor;  // starts the next write's work once this one's has ended
    std::shared_ptr<Link> previous;   // kept until this write's main-thread part has run
    // Mutes the main-thread part; the store work goes on regardless.
    bool dropped = false;
    bool finished = false;
};

// Assigning over a handle that still holds a chain mutes that chain. In `comment_task =
// start(this, std::move(comment_task), ...)` the old handle has already been emptied into the
// argument, so drop() finds nothing here and the earlier writes keep their flashes.
CommentTask& CommentTask::operator=(CommentTask&& other) noexcept {
    if (this != &other) {
        drop();
        link_ = std::move(other.link_);
    }
    return *this;
}

// Walks from the newest link back to the oldest whose pointer is still kept. Links behind a
// finished one are already released, and marking a finished link changes nothing.
void CommentTask::drop() {
    for (Link* link = link_.get(); link; link = link->previous.get()) link->dropped = true;
    link_.reset();
}

bool CommentTask::running() const { return link_ && !link_->finished; }

// With writes A, B and C started quickly, A's work runs at once, B's waits in A's successor and
// C's in B's. When A's work ends it posts A's main-thread part and then hands B's work to the
// pool, and so on down the chain.
CommentTask CommentTask::start(QObject* owner, CommentTask previous, std::function<Finish()> work) {
    ui::detail::check_spawn(owner);
    auto link = std::make_shared<Link>();
    // Empties the argument, so its destructor at the end of this call has nothing to drop and the
    // earlier write stays unmuted.
    link->previous = std::move(previous.link_);
    QPointer<QObject> guard(owner);
    // Holds the link by shared pointer, so it outlives a dropped handle until the work and its
    // main-thread part are through. Nothing runs yet: it is either called below or left with the
    // previous link.
    auto run = [link, guard, work = std::move(work)]() mutable {
        ui::detail::run_on_pool([link, guard, work = std::move(work)]() mutable {
            // Not stoppable: the user made this write, and a closed tab must not lose it.
            Finish finish = work();
            std::function<void()> next;
            {
                // Marking the end and taking the successor must be one locked step. If they were
                // apart, a write started in between could leave its work on a link that nobody
                // looks at again.
                std::lock_guard lock(link->mutex);
                link->work_done = true;
                next = std::move(link->successor);
            }
            // Queued before the next write's work starts, so the main-thread parts keep the order too.
            ui::detail::post_to_main([link, guard, finish = std::move(finish)] {
                // Set even when the part below is skipped, so running() does not stay true for a
                // muted write.
                link->finished = true;
                // Lets go of the older link, which keeps a long session from piling up a chain of
                // finished writes.
                link->previous.reset();
                if (guard && !link->dropped && finish) finish();
            });
            // Called outside the lock; it just queues the next work on the pool and returns.
            if (next) next();
        });
    };
    bool waits = false;
    if (const auto& before = link->previous) {
        std::lock_guard lock(before->mutex);
        if (!before->work_done) {
            // One slot is enough: handles can't be copied, so a link becomes the previous of a
            // single later write.
            before->successor = std::move(run);
            waits = true;
        }
    }
    if (!waits) run();
    CommentTask task;
    task.link_ = std::move(link);
    return task;
}

namespace {

// Atomic because it is set from outside and read in run_comment_action, which runs on a pool
// thread.
std::atomic<bool> resolve_fault{false};

Store store_of(const ReviewPlace& place) { return Store::for_target(place.repo, place.target, place.branch); }

// Apply falls in with Resolve because the mark set after an applied suggestion is Resolved.
review::CommentStatus status_of(CommentActionKind action) {
    switch (action) {
    case CommentActionKind::Dismiss: return review::CommentStatus::Dismissed;
    case CommentActionKind::Reopen: return review::CommentStatus::Open;
    case CommentActionKind::Resolve:
    case CommentActionKind::Apply: break;
    }
    return review::CommentStatus::Resolved;
}

}  // namespace

void set_resolve_fault(bool on) { resolve_fault = on; }

ActionOutcome run_comment_action(const ReviewPlace& place, const std::string& comment_id,
                                 CommentActionKind action) {
    Store store = store_of(place);
    // The environment's override, else git's user name: what every event of the person carries.
    std::string author = store.resolve_author(place.repo, std::nullopt);
    ActionOutcome outcome;
    if (action == CommentActionKind::Apply) {
        // The resolve is kept out of apply and done below as its own step, so a failed mark can be
        // told from a failed apply: the first leaves `applied` true with an error, the second
        // leaves it false.
        auto applied = store.apply(place.repo, comment_id, review::ResolveAfter::No);
        if (!applied) {
            outcome.error = applied.error();
            return outcome;
        }
        outcome.applied = true;
        if (resolve_fault) {
            outcome.error = Error("can't write the review: the log was closed");
            return outcome;
        }
    }
    auto marked = store.set_status(place.repo, comment_id, status_of(action), author);
    if (!marked) outcome.error = marked.error();
    return outcome;
}

Result<std::string> run_submission(const ReviewPlace& place, const std::string& body,
                                   const DraftTarget& target, const std::optional<Resolved>& resolved,
                                   const std::string& loading_error) {
    Store store = store_of(place);
    std::string author = store.resolve_author(place.repo, std::nullopt);
    // Replies go first because they need no resolved diff: a reply can be sent while the diff is
    // still loading, a new comment can't.
    if (const auto* reply = std::get_if<ReplyTarget>(&target)) {
        auto comment = TRY(store.reply(place.repo, reply->comment_id, body, author));
        return comment.id;
    }
    const auto& fresh = std::get<NewTarget>(target);
    if (!resolved) return fail(loading_error);
    review::NewComment comment;
    comment.file = fresh.path;
    comment.body = body;
    comment.author = author;
    comment.line = fresh.lines.first;
    if (fresh.lines.second != fresh.lines.first) comment.end_line = fresh.lines.second;
    comment.side = fresh.side;
    auto added = TRY(store.add(place.repo, *resolved, comment));
    return added.id;
}

Result<review::HandedOff> run_send(const ReviewPlace& place) {
    Store store = store_of(place);
    std::string author = store.resolve_author(place.repo, std::nullopt);
    return store.handoff(place.repo, std::nullopt, author);
}

// Callers take this on the main thread when the write starts, so a write that waits in the chain
// still goes to the place shown at the click, not to one the tab has moved to since.
ReviewPlace RepoView::review_place() const {
    std::optional<std::optional<std::string>> branch;
    if (meta.meta_loaded) branch = meta.current_branch;
    return ReviewPlace{repo, scope_target(), std::move(branch)};
}

void RepoView::start_comment_action(const std::string& comment_id, CommentActionKind action) {
    if (action == CommentActionKind::Apply) {
        if (const auto* compare = std::get_if<scope::Compare>(&scope)) {
            // Its lines are another branch's: this work tree does not hold them.
            flash_message(t("flash-apply-needs-checkout", {{"branch", compare->branch}}));
            return;
        }
    }
    bool reload_diff = action == CommentActionKind::Apply;
    comment_task = CommentTask::start(
        this, std::move(comment_task), [this, place = review_place(), comment_id, action, reload_diff] {
            auto outcome = run_comment_action(place, comment_id, action);
            return CommentTask::Finish([this, outcome = std::move(outcome), comment_id, action, reload_diff] {
                // Must come before the plain error case, which would return without reloading the
                // changed file.
                if (outcome.error && outcome.applied) {
                    // The file changed although the mark did not land: say both, and show the new lines.
                    flash_message(t("flash-comment-applied-unresolved",
                                    {{"id", comment_id}, {"error", outcome.error->full()}}));
                    load_scope(InPlace::Yes);
                    return;
                }
                if (outcome.error) {
                    flash_message(outcome.error->full());
                    return;
                }
                const char* id = action == CommentActionKind::Resolve   ? "flash-comment-resolved"
                                 : action == CommentActionKind::Dismiss ? "flash-comment-dismissed"
                                 : action == CommentActionKind::Reopen  ? "flash-comment-reopened"
                                                                        : "flash-comment-applied";
                flash_message(t(id, {{"id", comment_id}}));
                if (reload_diff)
                    load_scope(InPlace::Yes);
                else
                    load_comments();
            });
        });
}

// Copies `resolved` at submission, so a new comment is added against the diff it was written on
// even when another one loads before the work runs.
void RepoView::start_submission(std::string body, DraftTarget target) {
    comment_task = CommentTask::start(
        this, std::move(comment_task),
        [this, place = review_place(), body = std::move(body), target, resolved = resolved,
         loading = t("error-diff-loading")] {
            auto outcome = run_submission(place, body, target, resolved, loading);
            return CommentTask::Finish([this, outcome = std::move(outcome), target] {
                // Only the composer still aimed at what was sent; one moved elsewhere meanwhile stays.
                diff_view->finish_submission(target, outcome.has_value());
                if (!outcome) {
                    flash_message(outcome.error().full());
                    return;
                }
                bool reply = std::holds_alternative<ReplyTarget>(target);
                flash_message(t(reply ? "flash-replied" : "flash-comment-added", {{"id", *outcome}}));
                load_comments();
                refresh_handoff();
            });
        });
}

// An agent that waits is reason enough to send, even with nothing unsent. With no agent and
// nothing unsent, the prompt is copied and no hand-off is recorded.
void RepoView::send_feedback() {
    if (handoff.sending) return;
    if (handoff.unsent > 0 || !handoff.waiting.empty()) {
        start_send();
        return;
    }
    QGuiApplication::clipboard()->setText(to_qstring(AGENT_PROMPT));
    flash_message(t("flash-nothing-new"));
}

void RepoView::start_send() {
    // Set before the work is queued, so a second press is ignored even while this send waits
    // behind other writes. The main-thread part clears it first, on failure too.
    handoff.sending = true;
    comment_task = CommentTask::start(this, std::move(comment_task), [this, place = review_place()] {
        auto outcome = run_send(place);
        return CommentTask::Finish([this, outcome = std::move(outcome)] {
            handoff.sending = false;
            if (!outcome) {
                flash_message(outcome.error().full());
                return;
            }
            if (outcome->problem) {
                // Sent all the same: agents see it. Only a later comparison with this send may find nothing.
                std::fprintf(stderr, "tavrine: %s\n", outcome->problem->full().c_str());
            }
            // Reads the waiting list as it stands after the send, and names just the first agent
            // when several wait.
            if (!handoff.waiting.empty()) {
                // The name comes from a file any process may write.
                auto agent = to_utf8(ui::sanitize_label(to_qstring(handoff.waiting.front().author)));
                flash_message(t("flash-sent-to", {{"agent", agent}}));
            } else {
                QGuiApplication::clipboard()->setText(to_qstring(AGENT_PROMPT));
                flash_message(t("flash-sent-nobody"));
            }
            refresh_handoff();
            // What "since last send" shows has just changed.
            if (is_branch(scope, Changes::SinceSend)) load_scope(InPlace::No);
        });
    });
}

}  // namespace tavrine::app
