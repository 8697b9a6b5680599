// Applying a suggested change: the comment's replacement text written over its lines wherever they stand
// now, by a rename, so nobody ever sees a half-written file.
#pragma once

#include <cstdint>

#include "review/anchor.h"
#include "review/comments.h"

namespace tavrine::review {

struct Applied {
    uint32_t line = 0;      // first line of the inserted text
    uint32_t end_line = 0;  // line - 1 when the suggestion was empty
    anchor::Placement placement;
    bool operator==(const Applied&) const = default;
};

// The file change alone; no event is written.
[[nodiscard]] Result<Applied> apply_suggestion(const Repo& repo, const Comment& comment);

}  // namespace tavrine::review
