// The window's tab chrome with 50 open repositories: laying out and painting the title bar's strip and
// the rail, against half a 120 Hz frame (4.17 ms), reported as shares of it; and a fast tab drag across
// the strip, which saves the state file after every reorder: its cost per reorder and how many saves a
// second a drag at 120 pointer events per second makes.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <memory>
#include <vector>

#include "app/app_bench_main.h"
#include "fixture.h"
#include "services/global.h"
#include "services/state.h"
#include "temp_repo.h"
#include "workspace/discovery.h"
#include "workspace/tab_rail.h"
#include "workspace/title_bar.h"
#include "workspace/workspace.h"

namespace tavrine::app {
namespace {

constexpr double BUDGET_MS = 1000.0 / 120.0 / 2.0;
constexpr size_t TABS = 50;
constexpr double POINTER_HZ = 120;
constexpr double PX_PER_EVENT = 40;  // a fast drag: 4,800 px/s

struct Fixture {
    testing::TempDir config;
    testing::ScopedEnv env{"TAVRINE_CONFIG_DIR", config.path()};
    std::vector<std::unique_ptr<testing::TempRepo>> repos;
    std::unique_ptr<Workspace> workspace;
    int saves = 0;

    explicit Fixture(TabPosition position) {
        Settings settings;
        settings.tab_position = position;
        Global<Settings>::set(settings);
        std::vector<std::string> paths;
        for (size_t i = 0; i < TABS; ++i) {
            repos.push_back(std::make_unique<testing::TempRepo>());
            paths.push_back(repos.back()->path());
        }
        AppState state;
        state.repos = paths;
        workspace = std::make_unique<Workspace>(state);
        workspace->restore(spawn_discovery(paths), {});
        workspace->resize(1400, 900);
        workspace->show();
        QApplication::processEvents();
        if (workspace->tabs.size() != TABS) bench::setup_failed("the tabs did not open");
        QObject::connect(workspace.get(), &Workspace::saved, [this] { ++saves; });
    }
};

template <class Step>
void against_budget(benchmark::State& state, Step step) {
    using clock = std::chrono::steady_clock;
    clock::duration spent{};
    for (auto _ : state) {
        auto start = clock::now();
        step();
        spent += clock::now() - start;
    }
    const double ms = std::chrono::duration<double, std::milli>(spent).count();
    using Counter = benchmark::Counter;
    state.counters["ms"] = Counter(ms, Counter::kAvgIterations);
    state.counters["of_budget"] = Counter(ms / BUDGET_MS, Counter::kAvgIterations);
}

// The strip read from the 50 views, laid out and painted.
void repaint_strip(benchmark::State& state) {
    Fixture f(TabPosition::Top);
    TitleBar& bar = *f.workspace->title_bar();
    against_budget(state, [&] {
        bar.refresh();
        benchmark::DoNotOptimize(bar.grab());
    });
}
BENCHMARK(repaint_strip)->Unit(benchmark::kMillisecond);

// The same for the wide rail.
void repaint_rail(benchmark::State& state) {
    Fixture f(TabPosition::Left);
    TabRail& rail = *f.workspace->tab_rail();
    against_budget(state, [&] {
        rail.refresh(224, false);
        benchmark::DoNotOptimize(rail.grab());
    });
}
BENCHMARK(repaint_rail)->Unit(benchmark::kMillisecond);

// A drag of the first tab to the end of the strip and back, one pointer event every 40 px: each
// event is offered to every tab as the strip does; a reorder saves the state file and lays out again.
void fast_tab_drag(benchmark::State& state) {
    Fixture f(TabPosition::Top);
    Workspace& w = *f.workspace;
    TitleBar& bar = *w.title_bar();
    using clock = std::chrono::steady_clock;
    clock::duration spent{};
    size_t events = 0;
    const int saves_before = f.saves;
    for (auto _ : state) {
        const RepoView* dragged = w.tabs[0];
        auto start = clock::now();
        for (int direction : {1, -1}) {
            const auto& tabs = bar.tabs();
            const double from = tabs.front().rect.left() + 5, to = tabs.back().rect.right() - 5;
            const double a = direction > 0 ? from : to, b = direction > 0 ? to : from;
            for (double x = a; direction > 0 ? x <= b : x >= b; x += direction * PX_PER_EVENT) {
                std::vector<QRectF> rects;
                for (const StripTab& tab : bar.tabs()) rects.push_back(tab.rect);
                for (size_t i = 0; i < rects.size(); ++i)
                    w.move_tab(i, dragged, x, rects[i].left(), rects[i].width());
                ++events;
            }
        }
        spent += clock::now() - start;
    }
    w.dragged_tab = nullptr;
    const double ms = std::chrono::duration<double, std::milli>(spent).count();
    const double saves = f.saves - saves_before;
    using Counter = benchmark::Counter;
    state.counters["saves_per_s"] = Counter(saves / (static_cast<double>(events) / POINTER_HZ));
    state.counters["event_of_budget"] = Counter(ms / static_cast<double>(events) / BUDGET_MS);
    state.counters["reorder_of_budget"] = Counter(saves > 0 ? ms / saves / BUDGET_MS : 0);
}
BENCHMARK(fast_tab_drag)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
