// Settling one conflicted file: taking our side or theirs, or writing its conflict markers back; each
// gives an undo record like a discard's.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "forward.h"

namespace tavrine::discard {

// The stage digits ('1', '2', '3') of the path's unmerged entries, in git's order.
[[nodiscard]] Result<std::string> conflict_stages(const Repo& repo, std::string_view path);
// Settles a conflicted file with one side and marks it resolved; undo brings the conflict back.
[[nodiscard]] Result<discard::Undo> take_side(const Repo& repo, std::string_view path, discard::Side side);
// How an undo can bring back each of `paths` that a resolution settled, in their order.
enum class ConflictReturn : uint8_t {
    StillConflicted,  // never settled (the resolution failed part way): its file alone goes back
    Recorded,         // settled, with git's record of its unmerged entries and the resolved entry as left
    Lost,             // settled, but git's record is gone or its entry changed: it cannot come back
};
[[nodiscard]] Result<std::vector<ConflictReturn>> conflict_returns(const Repo& repo,
                                                                   std::span<const std::string> paths);
// Writes the conflict markers of a still conflicted file back into the work tree.
[[nodiscard]] Result<discard::Undo> redo_conflict(const Repo& repo, std::string_view path);

}  // namespace tavrine::discard
