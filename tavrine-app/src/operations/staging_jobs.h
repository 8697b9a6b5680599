// Folder operations/: repository operations: staging, commit, sync, branch and stash jobs, commit drafts,
// their prompts and texts, the hand-off status.
// It may include the core, services/, ui/, fuzzy/, model/, highlight/, preview/, diff_rows/, cards/,
// diff_view/, sidebar/, loading/, pickers/.
//
// The staging jobs of a tab: what each request says while it runs and after it ends, the job itself
// (which runs off the main thread holding the repository's mutation gate), and when the diff reloads
// afterwards. The RepoView methods that start and finish a job live in the .cpp beside these.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "diff_rows/staging_op.h"
#include "error.h"
#include "git/repo.h"
#include "git/target.h"
#include "loading/meta.h"
#include "loading/scope.h"

namespace tavrine::app {

// A job slower than this shows its busy text and holds the diff's line commands back.
inline constexpr std::chrono::milliseconds STAGING_BUSY_DELAY{150};
// How long the flash after a discard or a resolution offers Undo.
inline constexpr std::chrono::seconds UNDO_OFFER_TIME{12};

namespace staging_outcome {
struct Done {};
// A discard or resolution that saved what it changed. `note` is set when part of the request failed or
// was left alone after other files had changed already: the record still brings those files back.
struct Discarded {
    discard::Undo record;
    size_t lines = 0;  // picked lines of the files that were discarded (line discards only)
    std::optional<std::string> note;
};
struct Undone {
    std::vector<std::string> skipped;  // not put back: they changed since the discard
    // Of the paths whose conflict the undone job resolved, those git lists as conflicted afterwards.
    std::vector<std::string> in_conflict;
};
struct Failed {
    Failed(Error error, std::optional<std::string> lines_refused = std::nullopt)
        : error(std::move(error)), lines_refused(std::move(lines_refused)) {}
    Error error;
    std::optional<std::string> lines_refused;  // the file whose picked lines can only be staged whole
};
}  // namespace staging_outcome
using StagingOutcome = std::variant<staging_outcome::Done, staging_outcome::Discarded,
                                    staging_outcome::Undone, staging_outcome::Failed>;

// What a job hands back, with the index as the job left it.
struct StagingResult {
    StagingOutcome outcome;
    std::optional<IndexStamp> index_stamp;
};

// What a request says: its busy text, and for discards and resolutions the flash after success.
struct StagingTexts {
    std::string busy;
    std::optional<std::string> success;
    size_t undo_total = 0;  // undo: how many files the record brings back
};
[[nodiscard]] StagingTexts staging_texts(const StagingOp& op);

// The flash after a discard or resolution: the success text, with what failed or was left alone after it.
// A line discard counts the lines of the files it discarded.
[[nodiscard]] std::string discarded_flash(const StagingOp& op, const StagingTexts& texts,
                                          const staging_outcome::Discarded& outcome);
// The flash after an undo, by how many of `total` files changed since the discard.
[[nodiscard]] std::string undo_flash(const std::vector<std::string>& skipped, size_t total,
                                     const std::optional<std::string>& first_resolved);

// Runs the request against `repo` (blocking, never on the main thread) and reads the index stamp.
[[nodiscard]] StagingResult run_staging_job(const Repo& repo, const StagingOp& op);

// Whether a finished job reloads the diff of a tab showing `scope` (as `target`): only where the diff
// shows the work tree or the index.
[[nodiscard]] bool staging_reloads(const Scope& scope, const Target& target);

// The part of a path after its last "/".
[[nodiscard]] std::string file_name(const std::string& path);

}  // namespace tavrine::app
