// Partial patches at scale: a new file of N lines with every line (or every other line) picked, in both
// directions and in a shuffled picking order. Time per line must stay flat as N grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "stage.h"

namespace {

using namespace tavrine;

// git's diff of an added file of `lines` lines, and the picking of every `step`-th added line.
struct AddedFile {
    std::string raw;
    std::vector<stage::PickedLine> picked;

    AddedFile(uint32_t lines, uint32_t step, bool shuffled) {
        raw =
            "diff --git a/big.txt b/big.txt\nnew file mode 100644\nindex 0000000..1111111\n"
            "--- /dev/null\n+++ b/big.txt\n@@ -0,0 +1," +
            std::to_string(lines) + " @@\n";
        for (uint32_t i = 1; i <= lines; ++i) {
            std::string text = "line number " + std::to_string(i) + " of the generated file";
            raw += '+' + text + '\n';
            if ((i - 1) % step == 0) picked.push_back({text, i, LineKind::Added});
        }
        if (shuffled) std::shuffle(picked.begin(), picked.end(), std::mt19937(7));
    }
};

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

BENCHMARK(BM_PickEveryLine)->RangeMultiplier(10)->Range(500, 50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickEveryLineShuffled)->RangeMultiplier(10)->Range(500, 50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickEveryOtherLine)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpickEveryOtherLine)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
