// The tab's frame on a repository tab: a repaint of the 44 px top bar (its budget is 1 ms, a 16th of a
// 60 fps frame), a redraw request that changes nothing (the bars compare their records and rebuild
// nothing), and one that changes the scope bar. Each reports its share of the 1 ms budget, and the git
// commands run meanwhile, which must stay 0: drawing the frame runs no git and reads no file.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <memory>

#include "app/app_bench_main.h"
#include "app/bar_bench.h"
#include "git/repo.h"
#include "repo_view/layout.h"
#include "repo_view/repo_view.h"
#include "repo_view/scope_bar.h"
#include "services/fonts.h"
#include "services/global.h"
#include "services/state.h"
#include "temp_repo.h"

namespace {

using namespace tavrine;
using namespace tavrine::app;

constexpr double BUDGET_MS = 1.0;

struct Tab {
    testing::TempRepo repo;
    std::unique_ptr<RepoView> view;
    Tab() {
        repo.commit_file("a.txt", "a\n", "root");
        view = std::make_unique<RepoView>(repo.repo());
        view->meta.current_branch = "feature/a-rather-long-branch-name-for-the-button";
        view->meta.default_base = "main";
        view->loading = true;
        view->resize(1400, 800);
        view->show();
        QApplication::processEvents();
        view->request_redraw();
    }
};

// Made at first use and dropped before the application ends: a widget outliving it crashes at exit.
std::unique_ptr<Tab>& tab_slot() {
    static std::unique_ptr<Tab> made;
    return made;
}

Tab& tab() {
    auto& made = tab_slot();
    if (!made) made = std::make_unique<Tab>();
    return *made;
}

void top_bar_repaint(benchmark::State& state) {
    bench::time_repaint(state, tab().view->frame->top_bar(), BUDGET_MS);
}
BENCHMARK(top_bar_repaint)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void unchanged_redraw(benchmark::State& state) {
    RepoView& view = *tab().view;
    size_t git_before = git::GIT_CALLS.load();
    uint64_t rebuilds = view.frame->scope_bar()->rebuilds();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) view.request_redraw();
    bench::report_budget(state, std::chrono::steady_clock::now() - start, BUDGET_MS, git_before);
    state.counters["rebuilds"] = double(view.frame->scope_bar()->rebuilds() - rebuilds);
}
BENCHMARK(unchanged_redraw)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void changed_redraw(benchmark::State& state) {
    RepoView& view = *tab().view;
    size_t git_before = git::GIT_CALLS.load();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        view.loading = !view.loading;
        view.request_redraw();
    }
    bench::report_budget(state, std::chrono::steady_clock::now() - start, BUDGET_MS, git_before);
}
BENCHMARK(changed_redraw)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return tavrine::app::run_app_benchmarks(argc, argv, [] { tab_slot().reset(); });
}
