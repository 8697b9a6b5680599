// The core side of the commit box: committing (or amending) the staged changes, undoing the last commit,
// and the queries around them: HEAD's message, a prefilled draft, whether hooks exist and why the last
// commit cannot be undone. The Repo methods are declared in git.h.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "forward.h"

namespace tavrine {

// Why a commit failed, carried by the Error of a CommitOutcome; `message` is the text to show.
struct CommitFailure {
    std::string message;
    // Hooks were not skipped and an executable pre-commit or commit-msg hook exists: one of them may
    // have stopped the commit, and committing without hooks is worth offering. False for every failure
    // before or after git's own run.
    bool hooks = false;

    bool operator==(const CommitFailure&) const = default;
};

// What undo_commit took back, so that the message can go back into the commit box.
struct UndoneCommit {
    std::string id;
    std::string message;  // empty when it could not be read

    bool operator==(const UndoneCommit&) const = default;
};

namespace commit {

// The CommitFailure an error carries; an error without one is shown whole, with no hooks to blame.
[[nodiscard]] CommitFailure failure(const Error& error);
// Appended (after a blank line) to a commit failure that comes from signing.
[[nodiscard]] std::string_view signing_hint();
// Whether git's summarized failure is one of signing.
[[nodiscard]] bool signing_failed(std::string_view message);

}  // namespace commit
}  // namespace tavrine
