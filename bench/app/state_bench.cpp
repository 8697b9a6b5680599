// The state file with many unsent commit drafts: parsing its text and serialising it at 2,000, 5,000,
// 10,000 and 20,000 drafts, plus the whole save (serialise, write, flush, rename) at 10,000. Each run
// prints the time per draft (flat when the work grows linearly) and its share of the 20 ms that a parse or
// a save of 10,000 drafts may take (below 1 is within the budget).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <string>

#include "services/state.h"
#include "temp_repo.h"

namespace {

using namespace tavrine::app;

constexpr double BUDGET_SECONDS = 0.020;

// Drafts keyed as the commit box keys them (one per repository path), with a subject and a body.
AppState state_with_drafts(int64_t count) {
    AppState state;
    state.repos = {"/home/ada/src/tavrine", "/home/ada/src/other"};
    for (int64_t i = 0; i < count; ++i) {
        state.commit_drafts.emplace(
            fmt::format("/home/ada/src/projects/group-{:03}/repository-{:06}", i % 997, i),
            fmt::format("Fix the \"quoted\" case {}\n\nThe reader now keeps the draft of every repository.",
                        i));
    }
    return state;
}

// Runs `step` once per iteration and reports the time per draft (microseconds) and the mean time as a
// share of the budget.
template <class Step>
void measure(benchmark::State& state, Step step) {
    using clock = std::chrono::steady_clock;
    clock::duration spent{};
    for (auto _ : state) {
        auto start = clock::now();
        step();
        spent += clock::now() - start;
    }
    const double seconds = std::chrono::duration<double>(spent).count();
    const auto drafts = static_cast<double>(state.range(0));
    using Counter = benchmark::Counter;
    state.counters["us_per_draft"] = Counter(seconds * 1e6 / drafts, Counter::kAvgIterations);
    state.counters["of_20ms"] = Counter(seconds / BUDGET_SECONDS, Counter::kAvgIterations);
}

void parse_drafts(benchmark::State& state) {
    const std::string text = serialize_state(state_with_drafts(state.range(0)));
    measure(state, [&] {
        auto parsed = parse_state(text);
        if (!parsed) state.SkipWithError("the state was rejected");
        benchmark::DoNotOptimize(parsed);
    });
}
BENCHMARK(parse_drafts)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void serialize_drafts(benchmark::State& state) {
    const AppState app_state = state_with_drafts(state.range(0));
    measure(state, [&] { benchmark::DoNotOptimize(serialize_state(app_state)); });
}
BENCHMARK(serialize_drafts)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void save_drafts(benchmark::State& state) {
    const AppState app_state = state_with_drafts(state.range(0));
    tavrine::testing::TempDir dir;
    measure(state, [&] {
        if (!save_state_to(dir.path(), app_state)) state.SkipWithError("the save failed");
    });
}
BENCHMARK(save_drafts)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
