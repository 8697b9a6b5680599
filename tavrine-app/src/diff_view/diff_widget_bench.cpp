/*
 * Computes the scroll benchmark's settings and its frame statistics. record_frame takes the time a
 * frame ended and passes it under a lock to record, which collects intervals and costs until a
 * window is full and then returns one formatted line. record works only on the state handed to it,
 * while the shared state lives in record_frame. The two environment switches are read on first use
 * and keep that value for the rest of the process.
 */
#include "diff_view/diff_widget_bench.h"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace tavrine::app::diff_view::bench {

namespace {

bool valid_utf8(std::string_view s) {
    for (int32_t i = 0, n = int32_t(s.size()); i < n;) {
        UChar32 c;
        // U8_NEXT moves i past the sequence itself and sets c below 0 for a malformed one.
        U8_NEXT(s.data(), i, n, c);
        if (c < 0) return false;
    }
    return true;
}

double ms(std::chrono::steady_clock::duration d) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
    return (double(secs.count()) + double(nanos.count()) / 1e9) * 1000;
}

struct Stats {
    double avg = 0, p99 = 0, max = 0;
};

// Sorts the caller's vector in place, so the order of the frames is lost. The p99 is picked by
// index: 120 values give 120 * 99 / 100 = 118, the second largest.
Stats stats(std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n == 0) return {};
    Stats s;
    s.avg = std::accumulate(values.begin(), values.end(), 0.0) / double(n);
    s.p99 = values[std::min(n * 99 / 100, n - 1)];
    s.max = values.back();
    return s;
}

}  // namespace

std::optional<float> parse_step(const char* value) {
    if (!value) return std::nullopt;
    std::string_view text(value);
    if (!valid_utf8(text)) return std::nullopt;
    // Only a plain decimal number counts: "inf", "nan", a negative or a zero step would stall the run
    // or make every offset meaningless.
    float step = 0;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(text.data(), last, step);
    // The number must use up the whole text: "1500px" stops before last and an empty text fails to
    // parse, so both give DEFAULT_STEP and the benchmark still runs.
    if (ec != std::errc() || end != last || !std::isfinite(step) || step <= 0) return DEFAULT_STEP;
    return step;
}

std::optional<float> scroll_step() {
    static const std::optional<float> step = parse_step(std::getenv("TAVRINE_BENCH_SCROLL"));
    return step;
}

bool load_timings() {
    static const bool on = std::getenv("TAVRINE_BENCH_LOAD") != nullptr;
    return on;
}

float next_offset(float offset, float step, float max_offset) {
    // With step 1500 and a maximum of 5000, offset 4000 goes to 5000, and the frame after that
    // starts again at 0.
    if (offset < max_offset) return std::min(offset + step, max_offset);
    return 0;
}

std::optional<std::string> record(std::optional<BenchState>& created, Instant now, Instant started,
                                  uint64_t rows, PreviewCounts previews) {
    if (!created)
        created = BenchState{{}, {}, now, std::nullopt, 0};
    else if (created->last)
        created->intervals.push_back(ms(now - *created->last));
    BenchState& state = *created;
    state.last = now;
    state.cpu.push_back(ms(now - started));
    state.rows = rows;
    // Both conditions must hold, so slow frames stretch the window past two seconds. The first
    // frame has no interval, so the first line needs at least 12 frames.
    if (now - state.start < std::chrono::seconds(2) || state.intervals.size() < 11) return std::nullopt;
    Stats interval = stats(state.intervals);
    Stats cpu = stats(state.cpu);
    std::string line = fmt::format(
        "bench: {} frames, interval avg {:.2f}ms p99 {:.2f}ms max {:.2f}ms | diff element cpu avg {:.2f}ms "
        "p99 "
        "{:.2f}ms max {:.2f}ms | {} line rows visible | previews {} decoded {} evicted {:.1f} MB held",
        state.cpu.size(), interval.avg, interval.p99, interval.max, cpu.avg, cpu.p99, cpu.max, state.rows,
        previews.decoded, previews.evicted, double(previews.bytes) / 1'000'000);
    state.intervals.clear();
    state.cpu.clear();
    state.start = now;
    // Keeping last lets the next window's first frame still yield an interval.
    state.last = now;
    return line;
}

PreviewCounts preview_counts(const preview::Previews* store) {
    if (!store) return {};
    return {store->decoded(), store->evicted(), store->total_bytes()};
}

void record_frame(Instant started, uint64_t rows, PreviewCounts previews) {
    static std::mutex lock;
    static std::optional<BenchState> state;
    Instant now = std::chrono::steady_clock::now();
    std::optional<std::string> line;
    {
        std::lock_guard guard(lock);
        line = record(state, now, started, rows, previews);
    }
    // Printed after the lock is released, so a slow standard error does not hold up another
    // caller.
    if (line) std::fprintf(stderr, "%s\n", line->c_str());
}

}  // namespace tavrine::app::diff_view::bench
