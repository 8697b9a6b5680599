// Partial patches at scale: a new file of N lines with every line (or every other line) picked, in both
// directions and in a shuffled picking order; and a hunk whose every added line carries git's no-newline
// mark, against the same hunk without the marks. Time per line must stay flat as N grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "staging/stage.h"

namespace {

using namespace tavrine;

// git's diff of an added file of `lines` lines, and the picking of every `step`-th added line.
struct AddedFile {
    std::string raw;
    std::vector<stage::PickedLine> picked;

    AddedFile(uint32_t lines, uint32_t step, bool shuffled, bool no_newline_marks = false) {
        raw =
            "diff --git a/big.txt b/big.txt\nnew file mode 100644\nindex 0000000..1111111\n"
            "--- /dev/null\n+++ b/big.txt\n@@ -0,0 +1," +
            std::to_string(lines) + " @@\n";
        for (uint32_t i = 1; i <= lines; ++i) {
            std::string text = "line number " + std::to_string(i) + " of the generated file";
            raw += '+' + text + '\n';
            if (no_newline_marks) raw += "\\ No newline at end of file\n";
            if ((i - 1) % step == 0) picked.push_back({text, i, LineKind::Added});
        }
        if (shuffled) std::shuffle(picked.begin(), picked.end(), std::mt19937(7));
    }
};

// git's diff of a file of `lines` lines all replaced (one run of removals, then one of additions), and
// the picking of every other addition: each picked addition moves next to its pair.
struct ReplacedFile {
    std::string raw;
    std::vector<stage::PickedLine> picked;

    explicit ReplacedFile(uint32_t lines) {
        raw =
            "diff --git a/big.txt b/big.txt\nindex 1111111..2222222 100644\n--- a/big.txt\n+++ b/big.txt\n"
            "@@ -1," +
            std::to_string(lines) + " +1," + std::to_string(lines) + " @@\n";
        for (uint32_t i = 1; i <= lines; ++i) raw += "-old line " + std::to_string(i) + '\n';
        for (uint32_t i = 1; i <= lines; ++i) {
            std::string text = "new line " + std::to_string(i);
            raw += '+' + text + '\n';
            if (i % 2 == 1) picked.push_back({text, i, LineKind::Added});
        }
    }
};

void BM_PickEveryOtherReplacement(benchmark::State& state) {
    const auto lines = static_cast<uint32_t>(state.range(0));
    ReplacedFile file(lines);
    for (auto _ : state) {
        auto patch = stage::partial_patch(file.raw, file.picked, stage::Direction::Forward);
        if (!patch || !*patch) state.SkipWithError("no patch");
        benchmark::DoNotOptimize(patch);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * lines);
}

void run(benchmark::State& state, uint32_t step, bool shuffled, stage::Direction direction) {
    const auto lines = static_cast<uint32_t>(state.range(0));
    AddedFile file(lines, step, shuffled);
    for (auto _ : state) {
        auto patch = stage::partial_patch(file.raw, file.picked, direction);
        if (!patch || !*patch) state.SkipWithError("no patch");
        benchmark::DoNotOptimize(patch);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * lines);
}

void BM_PickEveryLine(benchmark::State& state) { run(state, 1, false, stage::Direction::Forward); }
void BM_PickEveryLineShuffled(benchmark::State& state) { run(state, 1, true, stage::Direction::Forward); }
void BM_PickEveryOtherLine(benchmark::State& state) { run(state, 2, false, stage::Direction::Forward); }
void BM_UnpickEveryOtherLine(benchmark::State& state) { run(state, 2, false, stage::Direction::Reverse); }

// Every added line followed by a no-newline mark (each mark must be dropped but the last), timed against
// the same hunk without marks in the same run: `vs_unmarked` stays near 1 at every size.
void BM_NoNewlineMarks(benchmark::State& state) {
    const auto lines = static_cast<uint32_t>(state.range(0));
    AddedFile marked(lines, 1, false, true);
    AddedFile plain(lines, 1, false);
    using Clock = std::chrono::steady_clock;
    Clock::duration marked_time{}, plain_time{};
    for (auto _ : state) {
        auto start = Clock::now();
        auto patch = stage::partial_patch(marked.raw, marked.picked, stage::Direction::Forward);
        auto middle = Clock::now();
        auto unmarked = stage::partial_patch(plain.raw, plain.picked, stage::Direction::Forward);
        auto end = Clock::now();
        if (!patch || !*patch || !unmarked || !*unmarked) state.SkipWithError("no patch");
        benchmark::DoNotOptimize(patch);
        benchmark::DoNotOptimize(unmarked);
        marked_time += middle - start;
        plain_time += end - middle;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ns_per_marked_line"] =
        std::chrono::duration<double, std::nano>(marked_time).count() / (runs * lines);
    state.counters["vs_unmarked"] = std::chrono::duration<double>(marked_time).count() /
                                    std::chrono::duration<double>(plain_time).count();
}

BENCHMARK(BM_PickEveryLine)->RangeMultiplier(10)->Range(500, 50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickEveryLineShuffled)->RangeMultiplier(10)->Range(500, 50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickEveryOtherLine)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpickEveryOtherLine)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickEveryOtherReplacement)->Arg(5'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoNewlineMarks)
    ->Arg(2'000)
    ->Arg(5'000)
    ->Arg(10'000)
    ->Arg(16'000)
    ->Arg(20'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
