// The scroll benchmark: with TAVRINE_BENCH_SCROLL set, the diff scrolls by itself a fixed step a frame
// and every two seconds prints how regularly frames came and what the diff's own frame work cost.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "preview/store.h"

namespace tavrine::app::diff_view::bench {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr float DEFAULT_STEP = 1500;

// The step a frame for the variable's value: a finite decimal number above 0, else 1500; none (off)
// when the variable is unset or not UTF-8.
[[nodiscard]] std::optional<float> parse_step(const char* value);
// TAVRINE_BENCH_SCROLL, read once.
[[nodiscard]] std::optional<float> scroll_step();
// TAVRINE_BENCH_LOAD is set, read once.
[[nodiscard]] bool load_timings();

// The next offset of a benchmark frame: one step further, or back to the top once at the bottom.
[[nodiscard]] float next_offset(float offset, float step, float max_offset);

struct PreviewCounts {
    uint64_t decoded = 0, evicted = 0, bytes = 0;
    bool operator==(const PreviewCounts&) const = default;
};

// The store's figures; all 0 without a store.
[[nodiscard]] PreviewCounts preview_counts(const preview::Previews* store);

struct BenchState {
    std::vector<double> intervals;  // ms between the ends of consecutive frames
    std::vector<double> cpu;        // ms from prepaint's start to paint's end
    Instant start{};
    std::optional<Instant> last;
    uint64_t rows = 0;
};

// Records one frame that ended at `now` and whose prepaint started at `started` (the state is created
// by the first frame); the statistics line once the window is complete, else nothing.
[[nodiscard]] std::optional<std::string> record(std::optional<BenchState>& state, Instant now,
                                                Instant started, uint64_t rows, PreviewCounts previews);

// The process-wide state behind its lock: records and prints the line to standard error.
void record_frame(Instant started, uint64_t rows, PreviewCounts previews);

}  // namespace tavrine::app::diff_view::bench
