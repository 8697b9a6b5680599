// Shared by the highlighting tests: a style's index, a job that shows every line of a text, one text
// highlighted as a file of some path, and whether a line has a run of a style.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "highlight/highlight_runs.h"
#include "highlight/highlight_worker.h"
#include "services/theme.h"

namespace tavrine::app::test {

inline std::uint8_t style(std::string_view name) { return static_cast<std::uint8_t>(*highlight_index(name)); }

inline HighlightJob job(std::string path, std::string text, std::uint64_t slot = 0, std::uint8_t side = 1) {
    std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return {std::move(path), std::move(text), std::vector<std::uint8_t>(lines, 1), slot, side};
}

// The runs of every line of one text, highlighted as a file of that path.
inline std::optional<HighlightRuns> highlight_text(std::string path, std::string text) {
    auto results = highlight_jobs({job(std::move(path), std::move(text))});
    EXPECT_TRUE(results.has_value());
    if (!results || results->size() != 1) return std::nullopt;
    return std::move(results->front().runs);
}

// Line `line` (from 1) has a run of style `s` beginning at byte `start`.
inline bool line_has(const HighlightRuns& runs, std::uint32_t line, std::uint32_t start, std::uint8_t s) {
    auto got = line_highlights(runs, line);
    if (!got) return false;
    return std::any_of(got->begin(), got->end(), [&](auto& r) { return r.start == start && r.style == s; });
}

}  // namespace tavrine::app::test
