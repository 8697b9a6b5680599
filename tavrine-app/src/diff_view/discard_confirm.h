// The question asked before a discard, and before a file's conflict markers are made afresh: what would
// be lost (how many lines or files, which would be deleted because git does not track them, in which
// folder most of those lie) and the answers offered. Composed from the loaded diff without a window, so
// the texts are checked without one; the diff view shows them in the window's prompt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diff_rows/staging_op.h"
#include "model/diff_model.h"
#include "ui/prompt.h"

namespace tavrine::app::diff_view {

struct DiscardQuestion {
    std::string title;
    std::string detail;
    std::vector<std::string> answers;  // the confirming answer first, Cancel last
    StagingOp op;                      // what the first answer sends, exactly as asked about
    // The second answer of a discard that would delete some but not all of its files: the same
    // discard without the untracked ones.
    std::optional<StagingOp> keep_untracked;
};

// None for a request that asks nothing: a discard of no lines, of paths no unstaged file has any more
// (see `nothing_to_discard`), or a request that loses nothing. `undo_keys` is the undo key's hint.
[[nodiscard]] std::optional<DiscardQuestion> discard_question(const model::DiffModel* model,
                                                              const StagingOp& op,
                                                              std::string_view undo_keys);

// A discard of paths that no unstaged file of the diff has (any more): the user is told so.
[[nodiscard]] bool nothing_to_discard(const model::DiffModel* model, const StagingOp& op);

// What answer `index` sends: the request, its keep-untracked form, or nothing (Cancel, no answer).
[[nodiscard]] std::optional<StagingOp> discard_answer(const DiscardQuestion& question,
                                                      std::optional<int> index);

// The deepest folder (with its trailing "/") holding more than half of `paths`, and how many it holds.
[[nodiscard]] std::optional<std::pair<std::string, size_t>> most_in_folder(
    const std::vector<std::string>& paths);

// The question as the window's prompt puts it.
[[nodiscard]] PromptRequest discard_prompt(const DiscardQuestion& question);

}  // namespace tavrine::app::diff_view
