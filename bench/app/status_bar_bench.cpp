// The tab's status bar: a repaint of the 24 px bar with every item showing (the watch warning, a long
// work-tree path, a flash with its Undo, the menus, the layout switch and the palette chip), a redraw
// that changes nothing, and one that changes the message. Each reports its share of a 1 ms budget (a
// 16th of a 60 fps frame) and the git commands run meanwhile, which must stay 0: the bar is built from
// the view's fields and the settings alone.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <memory>

#include "app/app_bench_main.h"
#include "app/bar_bench.h"
#include "git/repo.h"
#include "repo_view/layout.h"
#include "repo_view/repo_view.h"
#include "repo_view/status_bar.h"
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
        view->meta.current_branch = "main";
        view->not_watching = true;
        view->resize(1400, 800);
        view->show();
        QApplication::processEvents();
        view->flash_message("Committed 1a2b3c4 Teach the parser about raw strings and their delimiters");
        view->flash_offers_undo_commit = true;
        view->request_redraw();
    }
};

Tab& tab() {
    static Tab made;
    return made;
}

void status_bar_repaint(benchmark::State& state) {
    bench::time_repaint(state, tab().view->frame->status_bar(), BUDGET_MS);
}
BENCHMARK(status_bar_repaint)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void status_bar_unchanged_refresh(benchmark::State& state) {
    StatusBar* bar = tab().view->frame->status_bar();
    size_t git_before = git::GIT_CALLS.load();
    uint64_t rebuilds = bar->rebuilds();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) bar->refresh();
    bench::report_budget(state, std::chrono::steady_clock::now() - start, BUDGET_MS, git_before);
    state.counters["rebuilds"] = double(bar->rebuilds() - rebuilds);
}
BENCHMARK(status_bar_unchanged_refresh)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void status_bar_changed_refresh(benchmark::State& state) {
    RepoView& view = *tab().view;
    StatusBar* bar = view.frame->status_bar();
    size_t git_before = git::GIT_CALLS.load();
    auto start = std::chrono::steady_clock::now();
    bool busy = false;
    for (auto _ : state) {
        busy = !busy;
        if (busy)
            view.busy_label = "Staging 3 lines…";
        else
            view.busy_label.reset();
        bar->refresh();
    }
    bench::report_budget(state, std::chrono::steady_clock::now() - start, BUDGET_MS, git_before);
}
BENCHMARK(status_bar_changed_refresh)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The view goes while the application still runs: a widget outliving it crashes at exit.
    return tavrine::app::run_app_benchmarks(argc, argv, [] { tab().view.reset(); });
}
