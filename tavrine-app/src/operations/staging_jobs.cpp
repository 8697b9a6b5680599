/*
 * Builds the texts a user reads around a staging job and decides whether the diff reloads after
 * it. staging_texts comes first and knows the request alone; once the outcome is there,
 * discarded_flash starts from those texts and corrects them, while undo_flash picks its message
 * from the files that were skipped. The functions share no state: a result depends on the
 * arguments and the translations.
 */
#include "operations/staging_jobs.h"

#include <algorithm>

#include "diff_view/diff_view.h"
#include "git/mutation_gate.h"
#include "loading/refresh.h"
#include "overloaded.h"
#include "services/i18n.h"
#include "staging/conflict.h"
#include "staging/undo.h"
#include "ui/actions.h"
#include "ui/dispatch.h"

namespace tavrine::app {

namespace {

size_t line_count(const std::vector<FileLines>& files) {
    size_t n = 0;
    for (const auto& file : files) n += file.lines.size();
    return n;
}

// Without a success text the request ends with no flash of its own; staging, unstaging and undo
// use it that way.
StagingTexts make_texts(std::string busy, std::optional<std::string> success = std::nullopt) {
    StagingTexts texts;
    texts.busy = std::move(busy);
    texts.success = std::move(success);
    return texts;
}

std::string unstage_busy(bool unstage) { return t(unstage ? "stage-busy-unstaging" : "stage-busy-staging"); }

// What a discard left alone because the file changed while it was being saved.
}  // namespace

// A path with no slash comes back whole: both "src/a.txt" and "a.txt" give "a.txt".
std::string file_name(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

StagingTexts staging_texts(const StagingOp& op) {
    using namespace staging_op;
    return std::visit(Overloaded{
                          [](const Paths& o) { return make_texts(unstage_busy(o.unstage)); },
                          [](const All& o) { return make_texts(unstage_busy(o.unstage)); },
                          [](const Lines& o) { return make_texts(unstage_busy(o.unstage)); },
                          [](const DiscardPaths& o) {
                              // Counted from the request before anything runs, so it can be higher
                              // than what is discarded in the end; discarded_flash counts again.
                              size_t files = o.file_count();
                              std::string success;
                              // A whole group is never named by file, even when it holds one. The
                              // test for empty paths below guards front(), since the count comes
                              // from file_count() and not from the list.
                              if (o.what == DiscardWhat::WholeGroup)
                                  success = t("flash-discarded-all");
                              else if (files == 1 && !o.paths.empty())
                                  success = t("flash-discarded-file", {{"name", file_name(o.paths.front())}});
                              else
                                  success = t("flash-discarded-files", {{"count", files}});
                              return make_texts(t("stage-busy-discarding", {{"count", files}}), success);
                          },
                          [](const DiscardLines& o) {
                              return make_texts(t("stage-busy-discarding-lines"),
                                                t("flash-discarded-lines", {{"count", line_count(o.files)}}));
                          },
                          [](const UndoDiscard& o) {
                              // A missing record counts as 0 files. No success text is set,
                              // because the flash after an undo depends on which files were
                              // skipped.
                              size_t total = o.record ? o.record->backups.size() : 0;
                              StagingTexts texts = make_texts(t("stage-busy-undoing", {{"count", total}}));
                              texts.undo_total = total;
                              return texts;
                          },
                          [](const TakeSide& o) {
                              return make_texts(t("stage-busy-resolving"),
                                                t("flash-took-side", {{"name", file_name(o.path)}}));
                          },
                          [](const RedoConflict& o) {
                              return make_texts(t("stage-busy-resolving"),
                                                t("flash-redid-conflict", {{"name", file_name(o.path)}}));
                          },
                      },
                      op);
}

std::string discarded_flash(const StagingOp& op, const StagingTexts& texts,
                            const staging_outcome::Discarded& outcome) {
    std::string text = texts.success.value_or(std::string());
    // The prepared text counted the picked lines of the request; this one counts the lines the job
    // reports.
    if (std::holds_alternative<staging_op::DiscardLines>(op))
        text = t("flash-discarded-lines", {{"count", outcome.lines}});
    // Files left alone are not counted as discarded.
    const auto* paths = std::get_if<staging_op::DiscardPaths>(&op);
    const auto& backups = outcome.record.backups;
    // Only a discard of chosen files is counted again. With backups of a, b and c and b skipped,
    // the text tells of 2 files; with a and b backed up and b skipped, it names a.
    if (paths && paths->what == DiscardWhat::Files && !outcome.record.skipped.empty()) {
        const auto& skipped = outcome.record.skipped;
        std::vector<std::string> discarded;
        for (const auto& backup : backups)
            if (std::find(skipped.begin(), skipped.end(), backup.path) == skipped.end())
                discarded.push_back(backup.path);
        text = discarded.size() == 1 ? t("flash-discarded-file", {{"name", file_name(discarded[0])}})
                                     : t("flash-discarded-files", {{"count", discarded.size()}});
    }
    // The note follows the success text after "; ", or stands alone when the request had no
    // success text.
    if (outcome.note) text = text.empty() ? *outcome.note : text + "; " + *outcome.note;
    return text;
}

std::string undo_flash(const std::vector<std::string>& skipped, size_t total,
                       const std::optional<std::string>& first_resolved) {
    // The resolved conflict is mentioned only when every file came back; once one was skipped, the
    // skipped files decide the text.
    if (skipped.empty()) {
        if (first_resolved) return t("flash-undo-resolve", {{"name", file_name(*first_resolved)}});
        return t("flash-undo-discard");
    }
    if (skipped.size() == 1) {
        if (total == 1) return t("flash-undo-discard-none-one", {{"path", skipped[0]}});
        return t("flash-undo-discard-except-one", {{"path", skipped[0]}});
    }
    // With 3 files in total, 3 skipped means nothing came back, while 2 skipped gives the "except"
    // text with the count 2. A single skipped file was handled above, where it is named by its
    // path.
    if (skipped.size() >= total) return t("flash-undo-discard-none");
    return t("flash-undo-discard-except", {{"count", skipped.size()}});
}

bool staging_reloads(const Scope& scope, const Target& target) {
    // One of the two tests is enough for a reload.
    return shows_uncommitted(target) || is_branch(scope, Changes::Uncommitted);
}

// -- the repository view's side

}  // namespace tavrine::app
