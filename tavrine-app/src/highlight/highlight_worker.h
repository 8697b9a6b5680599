// Highlight workers: each takes prepared whole-file texts from a shared list, longest first, and turns
// them into runs under a time budget. One watchdog thread per process cancels a side past its deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error.h"
#include "highlight/highlight_runs.h"

namespace tavrine::app {

struct HighlightJob {
    std::string path;  // finds the language; the old side of a renamed file uses the new path
    std::string text;  // decoded, CR LF made LF, TABs expanded
    std::vector<std::uint8_t> shown_lines;  // entry n-1 is 1 when line n of this side is shown
    std::uint64_t slot = 0;                 // position of the file in the caller's list
    std::uint8_t side = 0;                  // 0 old, 1 new
};

struct HighlightResult {
    std::uint64_t slot = 0;
    std::uint8_t side = 0;
    std::optional<HighlightRuns> runs;  // absent: not highlighted
};

inline constexpr std::size_t MAX_HIGHLIGHT_TEXT = 2'097'152;
inline constexpr std::chrono::milliseconds HIGHLIGHT_BUDGET{500};

// What tests change: a hook run inside the budget before highlighting (to make a side slow), and the
// budget itself.
struct HighlightOptions {
    std::chrono::steady_clock::duration budget = HIGHLIGHT_BUDGET;
    std::function<void(const HighlightJob&, const std::atomic<std::size_t>& cancel)> before_highlight;
};

[[nodiscard]] std::vector<HighlightResult> highlight_worker(std::span<const HighlightJob> jobs,
                                                            std::atomic<std::size_t>& counter,
                                                            const HighlightOptions& options = {});

// Workers for this many jobs given the online processors (0: unknown, counted as 4).
[[nodiscard]] std::size_t highlight_worker_count(std::size_t jobs, long online_processors);

// Sorts the jobs longest first (stable) and highlights them on as many workers as processors; a worker
// that can't start or fails makes the whole call fail. Jobs of one text and language (a blob on both
// sides of neighbouring revisions) are highlighted once, under one budget, and each gets the runs of its
// own shown lines.
[[nodiscard]] Result<std::vector<HighlightResult>> highlight_jobs(std::vector<HighlightJob> jobs,
                                                                  const HighlightOptions& options = {});

// The watchdog's thread name: Linux allows 15 bytes.
inline constexpr const char* BUDGET_THREAD_NAME = "hl-budget";

}  // namespace tavrine::app
