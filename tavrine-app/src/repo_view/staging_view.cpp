/*
 * Runs staging, discarding and undo jobs in the background and turns their outcomes into messages,
 * undo offers and reloads. run_staging lets one job through at a time; its worker calls
 * run_staging_job, where run picks the git work for the operation, and finish_staging takes the
 * result back in the view. A discard leaves its record in last_discard, which undo_discard sends
 * through the same path as another operation. find_leftover_discards fills that same slot from
 * records found in the repository. staging_sequence_ ties the delayed busy label to the job that
 * asked for it.
 */
#include "operations/staging_jobs.h"

#include <algorithm>

#include "diff_view/diff_view.h"
#include "git/mutation_gate.h"
#include "git/paths.h"
#include "loading/refresh.h"
#include "overloaded.h"
#include "repo_view/repo_view.h"
#include "services/i18n.h"
#include "staging/conflict.h"
#include "staging/undo.h"
#include "ui/actions.h"
#include "ui/dispatch.h"

namespace tavrine::app {

namespace {

stage::Untracked untracked_of(const FileLines& file) {
    return file.untracked ? stage::Untracked::Yes : stage::Untracked::No;
}

// Gives one entry per path, joined by "; ", or none when nothing was skipped, so that callers can
// take the note itself as the sign that something was left alone.
std::optional<std::string> skipped_note(const std::vector<std::string>& skipped) {
    if (skipped.empty()) return std::nullopt;
    std::string note;
    for (const auto& path : skipped) {
        if (!note.empty()) note += "; ";
        note += path + ": " + std::string(stage::FILE_CHANGED);
    }
    return note;
}

// Whether the picked lines failed because the view shows the file converted to lines that are not its own.
bool converted_lines(const Error& error) { return error.message() == stage::CONVERTED_LINES; }

void join_note(std::optional<std::string>& into, const std::optional<std::string>& more) {
    if (!more) return;
    into = into ? *into + "; " + *more : *more;
}

// Turns the record of a discard into an outcome. The line count is 0 because these operations work
// on whole paths, not picked lines.
StagingOutcome from_record(Result<discard::Undo> record) {
    if (!record) {
        // A discard that failed part-way still saved the files it changed: keep them undoable.
        if (const auto* kept = record.error().find<discard::Undo>(); kept && !kept->backups.empty())
            return staging_outcome::Discarded{*kept, 0, record.error().full()};
        return staging_outcome::Failed{std::move(record.error())};
    }
    // Built before the record is moved into the outcome on the next line.
    auto note = skipped_note(record->skipped);
    return staging_outcome::Discarded{std::move(*record), 0, std::move(note)};
}

// Discards file by file and merges the records into one, so that a single undo brings everything
// back. It stops at the first file that fails. If A loses 3 lines and B then fails, the outcome is
// Discarded with A's backups, 3 lines and B's error as the note; files after B are untouched.
StagingOutcome discard_lines(const Repo& repo, const std::vector<FileLines>& files) {
    staging_outcome::Discarded out;
    for (const auto& file : files) {
        auto record = discard::discard_lines(repo, file.path, untracked_of(file), file.lines);
        if (!record) {
            // Asked before the error is moved into its context below.
            auto refused = converted_lines(record.error()) ? std::optional(file.path) : std::nullopt;
            Error error = std::move(record.error()).context(file.path);
            if (const auto* kept = error.find<discard::Undo>())
                for (const auto& backup : kept->backups) out.record.backups.push_back(backup);
            // With no backup at all there is nothing to undo, so this is a plain failure;
            // otherwise the outcome must be Discarded, or the saved backups would never be
            // offered.
            if (out.record.backups.empty()) return staging_outcome::Failed{std::move(error), refused};
            join_note(out.note, error.full());
            return out;
        }
        bool left_alone =
            std::find(record->skipped.begin(), record->skipped.end(), file.path) != record->skipped.end();
        // A file that was skipped as changed lost nothing, so its lines don't count in the
        // message.
        if (!left_alone) out.lines += file.lines.size();
        for (auto& backup : record->backups) out.record.backups.push_back(std::move(backup));
        for (auto& path : record->skipped) out.record.skipped.push_back(std::move(path));
        join_note(out.note, skipped_note(record->skipped));
    }
    // Every file was skipped: reported as a failure, so that finish_staging doesn't replace an
    // earlier undo record with an empty one.
    if (out.record.backups.empty() && out.note) return staging_outcome::Failed{Error(*out.note)};
    return out;
}

// Carries out one operation and waits for it, so it belongs on the worker. Problems come back as
// Failed outcomes that finish_staging shows.
StagingOutcome run(const Repo& repo, const StagingOp& op) {
    using namespace staging_op;
    auto done = [](Status status) -> StagingOutcome {
        if (!status) return staging_outcome::Failed{std::move(status.error())};
        return staging_outcome::Done{};
    };
    return std::visit(
        Overloaded{
            [&](const Paths& o) {
                return done(o.unstage ? stage::unstage_paths(repo, o.paths)
                                      : stage::stage_paths(repo, o.paths));
            },
            [&](const All& o) { return done(o.unstage ? stage::unstage_all(repo) : stage::stage_all(repo)); },
            [&](const Lines& o) -> StagingOutcome {
                auto unstage = o.unstage ? stage::Unstage::Yes : stage::Unstage::No;
                // Files are staged one at a time and not rolled back: when the third fails, the
                // first two stay staged. finish_staging therefore refreshes after failures too.
                for (const auto& file : o.files) {
                    auto status =
                        stage::stage_lines(repo, file.path, untracked_of(file), file.lines, unstage);
                    if (!status) {
                        // The path is passed on only when the lines were refused for being
                        // converted; finish_staging uses it to mark that file in the diff.
                        auto refused =
                            converted_lines(status.error()) ? std::optional(file.path) : std::nullopt;
                        return staging_outcome::Failed{std::move(status.error()).context(file.path), refused};
                    }
                }
                return staging_outcome::Done{};
            },
            [&](const DiscardPaths& o) { return from_record(discard::discard_paths(repo, o.paths)); },
            [&](const DiscardLines& o) { return discard_lines(repo, o.files); },
            [&](const UndoDiscard& o) -> StagingOutcome {
                // Without a record nothing is restored, and the outcome names no skipped or
                // conflicted path.
                if (!o.record) return staging_outcome::Undone{};
                auto skipped = discard::undo_discard(repo, *o.record);
                if (!skipped) return staging_outcome::Failed{std::move(skipped.error())};
                // What changed since was the user's to keep, as after any undo: the record is done.
                if (o.leftover) (void)discard::forget_discard(repo, *o.leftover);
                staging_outcome::Undone undone{std::move(*skipped), {}};
                // The message tells of a conflict back only when git lists one.
                if (!o.record->unresolve.empty()) {
                    auto conflicted = paths::checked_conflicted_paths(repo);
                    if (!conflicted) return staging_outcome::Failed{std::move(conflicted.error())};
                    for (const auto& path : o.record->unresolve)
                        if (std::find(conflicted->begin(), conflicted->end(), path) != conflicted->end())
                            undone.in_conflict.push_back(path);
                }
                return undone;
            },
            [&](const TakeSide& o) {
                auto side = o.side == ConflictSide::Ours ? discard::Side::Ours : discard::Side::Theirs;
                // Taking a side returns an undo record like a discard does, so it ends in the same
                // undo offer.
                return from_record(discard::take_side(repo, o.path, side));
            },
            [&](const RedoConflict& o) { return from_record(discard::redo_conflict(repo, o.path)); },
        },
        op);
}

}  // namespace

StagingResult run_staging_job(const Repo& repo, const StagingOp& op) {
    StagingResult result{run(repo, op), std::nullopt};
    // Read after the operation, whether it succeeded or not, and while run_staging's worker still
    // holds the gate, so that the stamp describes what this job left.
    result.index_stamp = index_stamp(repo.git_dir);
    return result;
}

void RepoView::register_staging_actions() {
    ui::on_action(this, ui::actions::tavrine::StageAll, [this] { run_staging(staging_op::All{false}); });
    ui::on_action(this, ui::actions::tavrine::UndoDiscard, [this] { undo_discard(); });
}

// Starts an operation unless one is running, and returns at once; the rest happens in
// finish_staging.
void RepoView::run_staging(StagingOp op) {
    // A request while a job runs, or while another job writes to this repository, would be lost
    // without a word: say so.
    if (staging_task.is_live()) {
        flash_message(t("flash-operation-running"));
        return;
    }
    // Keyed by the common directory, which linked worktrees share, so jobs in two worktrees of one
    // repository exclude each other.
    auto hold = mutation::try_hold(repo.common_dir);
    if (!hold) {
        flash_message(t("flash-operation-running"));
        return;
    }
    // Made while `op` is still whole; it is moved away just below.
    auto texts = std::make_shared<const StagingTexts>(staging_texts(op));
    uint64_t sequence = ++staging_sequence_;
    auto shared_op = std::make_shared<const StagingOp>(std::move(op));
    // Held through a pointer so that the worker's lambda, whose captures are const, can still
    // release it.
    auto gate = std::make_shared<mutation::Hold>(std::move(*hold));
    staging_task = ui::spawn(
        this,
        [job_repo = repo, shared_op, gate]() {
            auto result = run_staging_job(job_repo, *shared_op);
            // Released before the result goes back to the view, so the gate is already free when
            // finish_staging runs.
            gate->release();
            return result;
        },
        [this, shared_op, texts](StagingResult result) {
            finish_staging(*shared_op, *texts, std::move(result));
        });
    // The busy label shows only for a job that outlasts the delay; a quick one finishes without a
    // flicker.
    view_clock().after(STAGING_BUSY_DELAY, this, [this, sequence, texts] {
        // A live task alone isn't proof, as it may be a later one. Job 1 ends and finish_staging
        // raises the number to 2; the next job gets 3, so the first timer, still holding 1, does
        // nothing.
        if (sequence != staging_sequence_ || !staging_task.is_live()) return;
        busy_label = texts->busy;
        request_redraw();
        if (!diff_view->staging_pending) {
            diff_view->staging_pending = true;
            diff_view->request_redraw();
        }
    });
}

void RepoView::undo_discard() {
    if (!last_discard) {
        flash_message(t("flash-no-discard-to-undo"));
        return;
    }
    // leftover_discard is empty for a discard made in this tab. When set, it tells the job which
    // stored record to forget once the undo is done.
    run_staging(staging_op::UndoDiscard{last_discard, leftover_discard});
}

// Looks in the background for stored discards and offers the first one through the same slots as a
// fresh discard.
void RepoView::find_leftover_discards() {
    leftover_task = ui::spawn(
        this, [job_repo = repo] { return discard::leftover_discards(job_repo); },
        [this](Result<std::vector<discard::Leftover>> found) {
            // One at a time, oldest first; a discard made in this tab since keeps its own offer.
            if (!found || found->empty() || last_discard) return;
            auto leftover = std::make_shared<const discard::Leftover>(std::move(found->front()));
            if (leftover->undo.backups.empty()) {
                (void)discard::forget_discard(repo, *leftover);
                return;
            }
            leftover_discard = leftover;
            // Both slots are filled from one leftover, so that undo_discard passes the record and
            // its stored entry together.
            last_discard = std::make_shared<const discard::Undo>(leftover->undo);
            // It stays until it is answered or another notice replaces it: nothing else will tell.
            flash = Flash{t("flash-leftover-discard", {{"count", leftover->undo.backups.size()}}),
                          view_clock().now()};
            flash_link.reset();
            // The two offers exclude each other, so that the notice can't offer to undo a commit
            // instead.
            flash_offers_undo_commit = false;
            flash_offers_undo_discard = true;
            request_redraw();
        });
}

// Shows the notice with its undo offer for UNDO_OFFER_TIME, unlike the one for a leftover, which
// sets no expiry.
void RepoView::offer_undo_discard(std::string text) {
    flash = Flash{std::move(text), view_clock().now()};
    flash_link.reset();
    flash_offers_undo_commit = false;
    flash_offers_undo_discard = true;
    request_redraw();
    expire_flash(UNDO_OFFER_TIME);
}

// Takes a job's result in three steps: ends the busy state, handles the outcome, then refreshes
// whatever the outcome was.
void RepoView::finish_staging(const StagingOp& op, const StagingTexts& texts, StagingResult result) {
    // Raising the number retires the timer of the finished job.
    ++staging_sequence_;
    staging_task = ui::Task();
    busy_label.reset();
    if (diff_view->staging_pending) {
        diff_view->staging_pending = false;
        diff_view->request_redraw();
    }
    std::visit(Overloaded{
                   [&](staging_outcome::Failed& o) {
                       if (o.lines_refused) {
                           diff_view->lines_refused[*o.lines_refused] = t("stage-lines-converted-tip");
                           diff_view->request_redraw();
                       }
                       flash_message(o.error.full());
                   },
                   [](staging_outcome::Done&) {},
                   [&](staging_outcome::Discarded& o) {
                       // Reads the record for the message, so it has to come before the record is
                       // moved into last_discard.
                       std::string text = discarded_flash(op, texts, o);
                       // The new record takes the slot; a leftover kept here would be forgotten
                       // when the user undoes the new discard.
                       leftover_discard.reset();
                       last_discard = std::make_shared<const discard::Undo>(std::move(o.record));
                       offer_undo_discard(std::move(text));
                   },
                   [&](staging_outcome::Undone& o) {
                       // Cleared before the search below, which gives up when it finds a discard
                       // still on offer.
                       last_discard.reset();
                       std::optional<std::string> back;
                       // Only the first path back in conflict is handed to the message.
                       if (!o.in_conflict.empty()) back = o.in_conflict.front();
                       flash_message(undo_flash(o.skipped, texts.undo_total, back));
                       const auto* undo = std::get_if<staging_op::UndoDiscard>(&op);
                       if (undo && undo->leftover) {
                           leftover_discard.reset();
                           find_leftover_discards();  // the next one, when there is one
                       }
                   },
               },
               result.outcome);
    // Failures too: a partial change is what the repository holds now.
    own_index_stamp = result.index_stamp;
    ++full_change_count;
    generation = next_generation();
    refresh_status({});
    // The diff is loaded again only where staging_reloads says the shown scope is affected; the
    // status is refreshed in any case.
    if (staging_reloads(scope, scope_target())) load_scope(InPlace::Yes);
}

}  // namespace tavrine::app
