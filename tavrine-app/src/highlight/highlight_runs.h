// The syntax colours of one side of a file as compact runs, kept only for the lines the diff shows, and
// read back per line while painting. A run's head byte holds its gap (0-2, or 3 with a LEB128 rest) and
// its style; its length follows as LEB128.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "highlight/highlighter.h"

namespace tavrine::app {

namespace model {
struct FileModel;
}

struct HighlightRuns {
    std::string bytes;
    // One entry per line of the text plus one: line i's runs are bytes[line_offsets[i], line_offsets[i+1]).
    std::vector<std::uint32_t> line_offsets;
};

struct HighlightRun {
    std::uint32_t start, end;  // byte offsets within the line, end exclusive
    std::uint8_t style;        // index into HIGHLIGHT_NAMES
    bool operator==(const HighlightRun&) const = default;
};

// Turns a highlighter's events over `text` into runs of the lines that `shown_lines` marks (entry n-1 for
// line n). Same-style runs apart only by spaces are merged.
[[nodiscard]] HighlightRuns runs_from_events(std::string_view text, std::span<const std::uint8_t> shown_lines,
                                             std::span<const HighlightEvent> events);

// Encodes the runs of one line (ordered, not overlapping), as runs_from_events would.
void encode_line_runs(std::span<const HighlightRun> runs, std::string& out);

// The runs of line `line_no` (from 1); absent for 0 or beyond the last line.
[[nodiscard]] std::optional<std::vector<HighlightRun>> line_highlights(const HighlightRuns& runs,
                                                                       std::uint32_t line_no);

// The runs of line `line_no` (from 1) of one side of a file. Absent while its highlight cell is unset,
// when that side has no runs, or for a line number out of range; empty for a shown line without colour.
[[nodiscard]] std::optional<std::vector<HighlightRun>> line_highlights(const model::FileModel& file,
                                                                       bool new_side, std::uint32_t line_no);

}  // namespace tavrine::app
