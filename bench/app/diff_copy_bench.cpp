// Copying a whole 100,000-line file (Ctrl+A then Ctrl+C: the selection's text built in one pass) as a
// share of the 50 ms it may take, and one pointer move of a text drag (one hit test and the selection's
// new end) as a share of the diff element's 4 ms frame.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>

#include "app/app_bench_main.h"
#include "app/generated_diff.h"
#include "diff_view/copy.h"
#include "diff_view/diff_widget.h"
#include "diff_view/pointer.h"
#include "services/fonts.h"
#include "services/global.h"
#include "services/state.h"

namespace tavrine::app::diff_view {
namespace {

constexpr uint32_t LINES = 100'000;
constexpr double COPY_BUDGET_MS = 50, FRAME_BUDGET_MS = 4;

using bench::ms_since;

void select_all_copy(benchmark::State& state) {
    DiffView view;
    view.set_diff(bench::generated_diff(LINES), {}, false);
    const auto& files = view.shown_model()->shared->files;
    const uint32_t last = LINES - 1;
    double spent = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        DiffSelection all{0, 0, 0, 0, last, line_end(files, 0, last), 2, true};
        auto copied = selected_text(files, *view.rows(), all, Sides::Both);
        spent += ms_since(start);
        bytes = copied->text.size();
        benchmark::DoNotOptimize(copied->text.data());
    }
    using Counter = benchmark::Counter;
    state.counters["of_50ms"] = Counter(spent / COPY_BUDGET_MS, Counter::kAvgIterations);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(select_all_copy)->Unit(benchmark::kMillisecond);

void drag_move(benchmark::State& state) {
    QWidget window;
    window.resize(1600, 1000);
    auto* view = new DiffView(&window);
    view->resize(1600, 1000);
    auto* widget = new DiffWidget(view);
    widget->resize(1600, 1000);
    view->set_diff(bench::generated_diff(LINES), {}, false);
    (void)widget->viewport()->grab();
    view->jump_to(view->rows()->total_height() / 2);
    (void)widget->viewport()->grab();
    const DiffFrame& frame = widget->last_frame();
    press(*view, frame, {QPointF(400, 100), false, 1});
    double spent = 0;
    int step = 0;
    for (auto _ : state) {
        QPointF at(300 + (step * 37) % 900, 100 + (step * 53) % 800);
        ++step;
        auto start = std::chrono::steady_clock::now();
        update_drag(*view, frame, at);
        spent += ms_since(start);
        benchmark::DoNotOptimize(view->selection);
    }
    using Counter = benchmark::Counter;
    state.counters["of_frame"] = Counter(spent / FRAME_BUDGET_MS, Counter::kAvgIterations);
}
BENCHMARK(drag_move)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrine::app::diff_view

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
