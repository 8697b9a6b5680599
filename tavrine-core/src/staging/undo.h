// Undoing a discard or a conflict resolution: the saved states of an undo record put back, each path only
// while it is still exactly as the operation left it.
#pragma once

#include <string>
#include <vector>

#include "error.h"
#include "forward.h"

namespace tavrine::discard {

// Puts back every path of the record still as the operation left it; the paths skipped because they
// changed since, in order.
[[nodiscard]] Result<std::vector<std::string>> undo_discard(const Repo& repo, const discard::Undo& undo);

}  // namespace tavrine::discard
