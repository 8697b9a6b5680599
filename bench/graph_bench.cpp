// The history pane's graph over a large synthetic history: sorting and laying out about 100,000 commits
// with a long first-parent line, merged topic branches and 700 remote branches, most of them forked from a
// few release points. Building and freeing the inputs and results is left out of the timings.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <random>

#include "graph.h"

namespace tavrine {
namespace {

struct Generated {
    std::vector<CommitSummary> commits;  // newest first, as git's date order gives them
    std::string head;
};

Generated generate(size_t mainline, size_t topics, size_t remotes) {
    std::mt19937_64 random(42);
    struct Timed {
        int64_t time;
        CommitSummary commit;
    };
    std::vector<Timed> all;
    size_t counter = 0;
    auto make = [&](int64_t time, std::vector<std::string> parents) {
        CommitSummary c;
        c.id = fmt::format("{:016x}{:024x}", random(), ++counter);
        c.parents = std::move(parents);
        c.author_time = time;
        c.subject = "commit";
        all.push_back({time, c});
        return all.back().commit.id;
    };

    // The main line, oldest first, with merges of short topic branches along it.
    std::vector<std::string> main_ids;
    std::vector<int64_t> main_times;
    const size_t merge_every = std::max<size_t>(1, mainline / std::max<size_t>(1, topics));
    for (size_t i = 0; i < mainline; ++i) {
        int64_t time = static_cast<int64_t>(i) * 1000;
        std::vector<std::string> parents;
        if (i > 0) parents.push_back(main_ids.back());
        if (i > 40 && i % merge_every == 0) {
            size_t fork = i - 1 - random() % 30;
            std::string tip = main_ids[fork];
            size_t length = 1 + random() % 6;
            for (size_t k = 0; k < length; ++k) {
                tip = make(main_times[fork] + 1 + static_cast<int64_t>(k) * (999 * 30 / 7), {tip});
            }
            parents.push_back(tip);
        }
        main_ids.push_back(make(time, parents));
        main_times.push_back(time);
    }

    // Remote branches, most of them forked from a handful of release points.
    std::vector<size_t> releases;
    for (size_t k = 1; k <= 20; ++k) releases.push_back(mainline * k / 21);
    for (size_t b = 0; b < remotes; ++b) {
        size_t fork = random() % 4 ? releases[random() % releases.size()] : random() % mainline;
        std::string tip = main_ids[fork];
        size_t length = 1 + random() % 60;
        int64_t time = main_times[fork];
        for (size_t k = 0; k < length; ++k) {
            time += 1 + static_cast<int64_t>(random() % 20000);
            tip = make(time, {tip});
        }
    }

    std::stable_sort(all.begin(), all.end(), [](const Timed& a, const Timed& b) { return a.time > b.time; });
    Generated out;
    out.head = main_ids.back();
    out.commits.reserve(all.size());
    // Copied, not moved: records parsed from git's output are allocated in list order.
    for (const auto& t : all) out.commits.push_back(t.commit);
    return out;
}

const Generated& history() {
    static const Generated generated = generate(70000, 4000, 700);
    return generated;
}

// Sorting alone (layout 0), and sorting then laying out as the metadata loader does on every refresh
// (layout 1). Copies of the history are made and freed outside the timed part: the loader keeps its
// records.
void BM_Sort(benchmark::State& state) {
    const auto& h = history();
    const bool with_layout = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = h.commits;
        state.ResumeTiming();
        auto sorted = graph::sort(std::move(copy), h.head);
        graph::Layout result;
        if (with_layout) result = graph::layout(sorted, h.head);
        benchmark::DoNotOptimize(sorted.data());
        benchmark::DoNotOptimize(result.rows.data());
        state.PauseTiming();
        result = {};
        sorted = {};
        copy = {};
        state.ResumeTiming();
    }
    state.counters["commits"] = static_cast<double>(h.commits.size());
}
BENCHMARK(BM_Sort)->ArgName("layout")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Layout(benchmark::State& state) {
    const auto& h = history();
    const auto sorted = graph::sort(h.commits, h.head);
    uint64_t width = 0;
    size_t widest_row = 0;
    for (auto _ : state) {
        auto result = graph::layout(sorted, h.head);
        benchmark::DoNotOptimize(result.rows.data());
        state.PauseTiming();
        width = result.width;
        widest_row = 0;
        for (const auto& row : result.rows) widest_row = std::max(widest_row, row.below.size());
        result = {};
        state.ResumeTiming();
    }
    state.counters["commits"] = static_cast<double>(sorted.size());
    state.counters["width"] = static_cast<double>(width);
    state.counters["most_lines_in_a_row"] = static_cast<double>(widest_row);
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);

void BM_Range(benchmark::State& state) {
    const auto& h = history();
    const auto sorted = graph::sort(h.commits, h.head);
    for (auto _ : state) {
        auto result = graph::range(sorted, 0, sorted.size() / 2);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_Range)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine

BENCHMARK_MAIN();
