// Staging from the diff on the main thread: the request for 10,000 selected lines built by the "s" key
// (everything after it runs in the repository view's job) as a share of its 10 ms, and the frames of a
// 1600 × 1000 diff of a 100,000-line unstaged file with the whole file selected (so the selection's
// stage bar shows) against the same frames without a selection, as shares of the 4 ms frame budget.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>

#include "app/app_bench_main.h"
#include "app/generated_diff.h"
#include "diff_view/diff_widget.h"
#include "diff_widget_screen.h"
#include "services/global.h"
#include "services/state.h"

namespace tavrine::app {
namespace {

constexpr int WIDTH = 1600, HEIGHT = 1000;
constexpr double REQUEST_BUDGET_MS = 10, FRAME_BUDGET_MS = 4;

DiffSelection whole_file(const model::DiffModel& model) {
    const model::FileModel& file = *model.shared->files[0];
    const uint32_t last = uint32_t(file.lines.size() - 1);
    return {0, 0, 0, 0, last, uint32_t(file.line_text(last).size()), 2, true};
}

using bench::ms_since;

void stage_10k_selected_lines(benchmark::State& state) {
    Global<Settings>::set(Settings{});
    // 10,000 changed lines: 30 of every 100 lines are changed.
    DiffView view;
    view.set_diff(bench::generated_diff(33'340, true), {}, false);
    const DiffSelection all = whole_file(*view.shown_model());
    size_t picked = 0;
    QObject::connect(&view, &DiffView::raised, [&](const DiffViewEvent& e) {
        if (const auto* s = std::get_if<diff_event::StagingRequested>(&e))
            picked = std::get<staging_op::Lines>(s->op).files[0].lines.size();
    });
    double spent = 0;
    for (auto _ : state) {
        view.selection = all;
        auto start = std::chrono::steady_clock::now();
        view.stage_selection(false);
        spent += ms_since(start);
    }
    using Counter = benchmark::Counter;
    state.counters["of_10ms"] = Counter(spent / REQUEST_BUDGET_MS, Counter::kAvgIterations);
    state.counters["lines"] = double(picked);
}
BENCHMARK(stage_10k_selected_lines)->Unit(benchmark::kMillisecond);

// The whole window's diff, the code font at 13 px; a frame painted into one image kept for every frame.
QSize with_font_13(QSize size) {
    Settings settings;
    settings.font_size = 13;
    Global<Settings>::set(settings);
    return size;
}

struct Screen : test::DiffScreen {
    QImage image{WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied};
    explicit Screen(std::shared_ptr<const model::DiffModel> model)
        : DiffScreen(with_font_13({WIDTH, HEIGHT})) {
        view->set_diff(std::move(model), {}, false);
        (void)frame();
    }
    double frame() {
        QPainter painter(&image);
        widget->viewport()->render(&painter);
        painter.end();
        return ms_since(widget->last_frame().started);
    }
};

double p99(std::vector<double> costs) {
    if (costs.empty()) return 0;
    std::sort(costs.begin(), costs.end());
    return costs[std::min(costs.size() * 99 / 100, costs.size() - 1)];
}

// Alternate frames with and without the selection at the same offsets, so both see the same machine.
void frames_with_the_whole_file_selected(benchmark::State& state) {
    Screen s(bench::generated_diff(100'000, true));
    const DiffSelection all = whole_file(*s.view->shown_model());
    std::vector<double> with, without;
    float offset = 0;
    for (auto _ : state) {
        offset = offset + 1500 > s.view->max_offset() ? 0 : offset + 1500;
        s.view->jump_to(offset);
        s.view->selection.reset();
        without.push_back(s.frame());
        s.view->selection = all;
        with.push_back(s.frame());
    }
    if (s.widget->last_frame().action_bar.buttons.empty()) state.SkipWithError("the stage bar did not show");
    state.counters["p99_selected_of_4ms"] = p99(with) / FRAME_BUDGET_MS;
    state.counters["p99_unselected_of_4ms"] = p99(without) / FRAME_BUDGET_MS;
    state.counters["selected_vs_unselected"] = p99(with) / std::max(p99(without), 1e-9);
}
BENCHMARK(frames_with_the_whole_file_selected)->Unit(benchmark::kMillisecond)->Iterations(300);

// The bar's own share of a frame over the same selection: built with what its buttons send kept from
// the frame before, against working that out again as every frame would without the cache.
void selection_bar_of_a_frame(benchmark::State& state) {
    Screen s(bench::generated_diff(100'000, true));
    const std::optional<DiffSelection> all = whole_file(*s.view->shown_model());
    s.view->jump_to(s.view->max_offset() / 2);
    diff_view::BarInputs in;
    in.selection = &all;
    in.model = s.view->shown_model();
    in.rows = s.view->rows();
    in.conflicted = s.view->conflicted();
    in.scroll_offset = s.view->scroll_offset();
    in.viewport_height = HEIGHT;
    in.bounds = QRectF(0, 0, WIDTH, HEIGHT);
    in.content_width = WIDTH - 12;
    diff_view::BarCache warm;
    (void)diff_view::selection_action_bar(in, warm);
    double kept = 0, again = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto bar = diff_view::selection_action_bar(in, warm);
        kept += ms_since(start);
        benchmark::DoNotOptimize(bar.buttons.data());
        diff_view::BarCache cold;
        start = std::chrono::steady_clock::now();
        auto fresh = diff_view::selection_action_bar(in, cold);
        again += ms_since(start);
        benchmark::DoNotOptimize(fresh.buttons.data());
    }
    using Counter = benchmark::Counter;
    state.counters["kept_of_4ms"] = Counter(kept / FRAME_BUDGET_MS, Counter::kAvgIterations);
    state.counters["uncached_of_4ms"] = Counter(again / FRAME_BUDGET_MS, Counter::kAvgIterations);
}
BENCHMARK(selection_bar_of_a_frame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
