// The changed ranges inside lines: which bytes of a removed line and of the added line that replaced it
// differ, found with a sequence diff over word tokens, or nothing when the lines have too little in common
// for marks to help. Pure functions; the display model calls hunk_inline_marks once per hunk.
// (The namespace cannot be called `inline`: that is a keyword.)
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "diff/model.h"

namespace tavrine::inline_diff {

// Bytes [start, end) of a line's text; both ends on character boundaries.
struct Range {
    size_t start = 0;
    size_t end = 0;
    bool operator==(const Range&) const = default;
};
// Sorted; two ranges are never adjacent nor separated by white space alone.
using Ranges = std::vector<Range>;

// Pairs above this many bytes together are not compared.
inline constexpr size_t MAX_PAIR_BYTES = 4000;

// The marks of the lines of a hunk that have any: (line index, marks), by ascending index. A hunk of a
// million added lines has none, and costs no entry for each of them.
struct LineRanges {
    size_t line = 0;
    Ranges ranges;
    bool operator==(const LineRanges&) const = default;
};
[[nodiscard]] std::vector<LineRanges> hunk_inline_marks(const DiffLines& lines);
// The changed ranges of the old and of the new text, or nothing when no marks should be shown.
[[nodiscard]] std::optional<std::pair<Ranges, Ranges>> changed_ranges(std::string_view old_text,
                                                                      std::string_view new_text);

}  // namespace tavrine::inline_diff
