// Where a scope's review comments stand in a loaded diff: each comment's anchored lines are found again
// in today's text of its side, and the file and line its card goes under are picked.
#pragma once

#include <optional>
#include <vector>

#include "model/diff_model.h"

namespace tavrine::app::model {

// One result per comment, in order; never fails. Each text is read at most once per call.
[[nodiscard]] std::vector<LocatedComment> locate_comment_anchors(const Repo& repo, const Resolved& resolved,
                                                                 const std::vector<FileHandle>& files,
                                                                 std::vector<review::Comment> comments);

// The first line of `file` that carries line `number` of `side` (removed lines have no new number,
// added lines no old one).
[[nodiscard]] std::optional<uint64_t> line_carrying(const FileModel& file, review::Side side,
                                                    uint32_t number);

}  // namespace tavrine::app::model
