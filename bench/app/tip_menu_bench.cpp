// Opening the commit tip menu on a commit that 500 branches point at (local ones, remote twins and
// remote-only ones among 20,000 refs): building its groups and items from the loaded refs, without git.
// "of_frame" is the mean time of one build over the 16 ms frame budget.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "app_bench_main.h"
#include "repo_view/tip_menu.h"

namespace {

using namespace tavrine;
using namespace tavrine::app;
using Clock = std::chrono::steady_clock;

constexpr double FRAME_SECONDS = 0.016;

std::vector<BranchInfo> make_refs(const std::string& tip) {
    std::vector<BranchInfo> refs;
    for (int i = 0; i < 20000; ++i) {
        BranchInfo b;
        bool on_tip = i % 40 == 0;  // 500 of them
        b.tip = on_tip ? tip : std::string(40, char('a' + i % 5));
        b.is_remote = i % 3 != 0;
        b.name = (b.is_remote ? "origin/topic-" : "topic-") + std::to_string(b.is_remote ? i / 2 : i);
        refs.push_back(std::move(b));
    }
    return refs;
}

void BM_TipMenuOn500Tips(benchmark::State& state) {
    const std::string tip(40, 'f');
    auto refs = make_refs(tip);
    double seconds = 0;
    size_t items = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        TipMenu menu{branch_tip_actions(refs, tip, "/work/tree"), {}, true};
        auto built = tip_menu_items(menu, std::nullopt, true);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        items = built.size();
        benchmark::DoNotOptimize(built);
    }
    state.counters["of_frame"] = seconds / double(state.iterations()) / FRAME_SECONDS;
    state.counters["items"] = double(items);
}
BENCHMARK(BM_TipMenuOn500Tips)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
