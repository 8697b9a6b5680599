// The core side of the commit box: committing (or amending) the staged changes, undoing the last commit,
// and the queries around them: HEAD's message, a prefilled draft, whether hooks exist and why the last
// commit cannot be undone.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "forward.h"

namespace tavrine {

// The new HEAD commit's id, or why there is none (an Error carrying a CommitFailure).
using CommitOutcome = Result<std::string>;
enum class Amend : bool { No, Yes };
enum class SkipHooks : bool { No, Yes };
enum class Pushed : bool { No, Yes };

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

// Told git's process id once it runs, in a session of its own (so its process group is that id, and a
// hook it starts is in it); false ends the group at once and the commit fails as "the commit was
// cancelled".
using CommitStarted = std::function<bool(int pid)>;
// Commits the staged changes with `message` (or amends HEAD), hooks run unless skipped.
[[nodiscard]] CommitOutcome commit(const Repo& repo, std::string message, Amend amend, SkipHooks skip_hooks,
                                   const CommitStarted& started = {});
// Takes back the last commit, its changes left staged (an unborn branch after the first commit).
// HEAD is moved only while it is still the commit that was checked.
[[nodiscard]] Result<UndoneCommit> undo_commit(const Repo& repo);
// Why the last commit cannot be undone; nothing when it can (or when there is no commit).
[[nodiscard]] std::optional<std::string> undo_blocker(const Repo& repo);
[[nodiscard]] std::optional<std::string> undo_blocker_for(const Repo& repo, std::string_view head,
                                                          Pushed pushed);
// Whether HEAD is contained in its upstream; false without one.
[[nodiscard]] bool head_is_pushed(const Repo& repo);
[[nodiscard]] bool has_commit_hooks(const Repo& repo);
[[nodiscard]] std::optional<std::string> head_message(const Repo& repo);
// The merge message in progress, else the commit template, without comment lines.
[[nodiscard]] std::optional<std::string> draft_message(const Repo& repo);

}  // namespace commit
}  // namespace tavrine
