// Placing a file's comments again after it changed: 500 comments in a 50,000-line file, half of them
// moved by lines inserted above, the file's squashed lines worked out once for all of them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "review/anchor.h"

namespace {

using namespace tavrine;

struct Fixture {
    std::vector<std::string> before, after;
    std::vector<std::string_view> before_view, after_view;
    std::vector<std::pair<Anchor, uint32_t>> comments;

    Fixture() {
        for (int i = 0; i < 50000; ++i)
            before.push_back("    value_" + std::to_string(i) + " = compute(" + std::to_string(i % 97) +
                             ");");
        // Lines inserted in the middle move the comments of the second half.
        after = before;
        after.insert(after.begin() + 25000, 40, "    // inserted");
        before_view.assign(before.begin(), before.end());
        after_view.assign(after.begin(), after.end());
        for (uint32_t k = 0; k < 500; ++k) {
            uint32_t line = 1 + k * 100;
            comments.emplace_back(Anchor::capture(before_view, line, line + 1), line);
        }
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_LocateAllOnOneFile(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        anchor::Lines lines(f.after_view);
        size_t relocated = 0;
        for (auto& [anchor, line] : f.comments) {
            relocated += anchor.locate(lines, line, line + 1).outcome == anchor::Outcome::Relocated;
        }
        benchmark::DoNotOptimize(relocated);
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_LocateAllOnOneFile)->Unit(benchmark::kMillisecond);

void BM_LocateUnchanged(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        anchor::Lines lines(f.before_view);
        for (auto& [anchor, line] : f.comments)
            benchmark::DoNotOptimize(anchor.locate(lines, line, line + 1));
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_LocateUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
