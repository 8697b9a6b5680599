// The diff on screen scrolled as the scroll switch scrolls it: a 1600 × 1000 widget at font 13 over a
// generated diff of 100,000 lines (and of 1,000, which must cost the same per frame), 1,500 px a frame,
// unified and split, plus 5,000-character lines scrolled sideways and the change markers rebuilt for a
// new height. Each frame's cost (prepaint to the end of paint) is reported as avg and p99 shares of the
// 4 ms budget of the diff's frame work (the split 100,000-line frames also as shares of their own 6 ms
// budget, "of_split_budget"); markers against their 2 ms budget. TAVRINE_BENCH_DIRECT=1 draws
// every line directly (no painted strips), for runs alternated with the shipped drawing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <string>
#include <string_view>

#include "app/app_bench_main.h"
#include "diff_view/diff_widget.h"
#include "diff_view/diff_widget_bench.h"
#include "services/fonts.h"
#include "services/global.h"
#include "services/state.h"
#include "ui/shaped_line.h"

namespace tavrine::app {
namespace {

constexpr int WIDTH = 1600, HEIGHT = 1000;
constexpr double FRAME_BUDGET_MS = 4, SPLIT_FRAME_BUDGET_MS = 6, MARKER_BUDGET_MS = 2;
constexpr float STEP = 1500;

const char* const CODE[] = {
    "    for (std::size_t i = 0; i < values.size(); ++i) total += weight(values[i], i);",
    "    if (!result) return Error(\"could not read the index: \" + result.error().text());",
    "    const auto& entry = entries.at(index); // a comment after the code",
    "    return std::make_shared<const Model>(std::move(files), revision, options.context);",
    "}",
    "",
};

// Files of 500 lines each: runs of context, removed and added lines, a changed word on each changed one.
std::shared_ptr<const model::DiffModel> generated(uint32_t lines, std::size_t width = 0,
                                                  bool unique = false) {
    auto shared = std::make_shared<model::DiffShared>();
    constexpr uint32_t PER_FILE = 500;
    for (uint32_t base = 0; base < lines; base += PER_FILE) {
        auto file = std::make_shared<model::FileModel>();
        file->path = "src/generated/file_" + std::to_string(base / PER_FILE) + ".cpp";
        file->key = file->path;
        uint32_t old_no = 1, new_no = 1;
        const uint32_t count = std::min(PER_FILE, lines - base);
        for (uint32_t i = 0; i < count; ++i) {
            model::ModelLine line;
            model::LineNo no;
            line.text_start = uint32_t(file->text.size());
            std::string text = CODE[i % std::size(CODE)];
            if (width) text = std::string(width, char('a' + i % 26));
            if (unique && !text.empty()) text += " // " + std::to_string(base + i);
            uint32_t k = i % 20;
            if (k >= 8 && k < 11) {
                line.kind = tavrine::LineKind::Removed;
                no.old_no = old_no++;
            } else if (k >= 11 && k < 14) {
                line.kind = tavrine::LineKind::Added;
                no.new_no = new_no++;
            } else {
                no.old_no = old_no++;
                no.new_no = new_no++;
            }
            if (line.kind != tavrine::LineKind::Context && text.size() > 12) {
                file->span_lines.push_back(i);
                file->spans.emplace_back(4, 12);
            }
            file->add_line(no, line.text_start, line.kind);
            file->text += text;
            file->added += line.kind == tavrine::LineKind::Added;
            file->removed += line.kind == tavrine::LineKind::Removed;
        }
        file->hunks.push_back({"generated", 0, file->lines.size(), 1, old_no, 0});
        file->lines_below = 0;
        shared->files.push_back(std::move(file));
    }
    auto model = std::make_shared<model::DiffModel>();
    model->shared = std::move(shared);
    return model;
}

bool strips_by_default() {
    static const bool on = [] {
        const char* direct = std::getenv("TAVRINE_BENCH_DIRECT");
        return !direct || std::string_view(direct) != "1";
    }();
    return on;
}

struct Screen {
    QWidget window;
    DiffView* view;
    DiffWidget* widget;
    QImage image{WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied};

    Screen(Layout layout, std::shared_ptr<const model::DiffModel> model, bool strips = strips_by_default()) {
        Settings settings;
        settings.layout = layout;
        settings.font_size = 13;
        Global<Settings>::set(settings);
        window.resize(WIDTH, HEIGHT);
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        view = new DiffView(&window);
        outer->addWidget(view);
        auto* inner = new QVBoxLayout(view);
        inner->setContentsMargins(0, 0, 0, 0);
        widget = new DiffWidget(view);
        widget->set_strip_cache(strips);
        inner->addWidget(widget);
        window.layout()->activate();
        view->QWidget::layout()->activate();
        view->set_diff(std::move(model), {}, false);
        frame();
    }
    // One painted frame; its cost from the start of prepaint to the end of paint, in ms.
    double frame() {
        QPainter painter(&image);
        widget->viewport()->render(&painter);
        painter.end();
        auto end = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::milli>(end - widget->last_frame().started).count();
    }
};

struct Costs {
    double avg = 0, p99 = 0;
};

Costs costs_of(std::vector<double> costs) {
    std::sort(costs.begin(), costs.end());
    const std::size_t n = costs.size();
    if (n == 0) return {};
    return {std::accumulate(costs.begin(), costs.end(), 0.0) / double(n),
            costs[std::min(n * 99 / 100, n - 1)]};
}

void report(benchmark::State& state, const std::vector<double>& costs, double budget,
            const std::string& prefix = "") {
    Costs c = costs_of(costs);
    state.counters[prefix + "avg_of_budget"] = c.avg / budget;
    state.counters[prefix + "p99_of_budget"] = c.p99 / budget;
}

// The frames of `a` and `b` as ratios of each other: "ratio" < 1 means `a` is cheaper.
void report_ratio(benchmark::State& state, const std::vector<double>& a, const std::vector<double>& b,
                  const std::string& name) {
    Costs x = costs_of(a), y = costs_of(b);
    state.counters[name + "_avg_ratio"] = y.avg > 0 ? x.avg / y.avg : 0;
    state.counters[name + "_p99_ratio"] = y.p99 > 0 ? x.p99 / y.p99 : 0;
}

// One frame of `s` scrolled down by the step, with ASCII text placed on the grid or laid out.
double scroll_frame(Screen& s, ui::GridShaping shaping, float step = STEP) {
    ui::set_grid_shaping(shaping);
    s.view->jump_to(diff_view::bench::next_offset(s.view->scroll_offset(), step, s.view->max_offset()));
    double cost = s.frame();
    ui::set_grid_shaping(ui::GridShaping::Direct);
    return cost;
}

// The diff scrolled as shipped, with frames of a second view that lays every line out interleaved, so
// both are measured under the same load: "laid_out_" shares and "grid" ratios (grid / laid out).
void scroll(benchmark::State& state, Layout layout, uint32_t lines) {
    auto model = generated(lines);
    Screen s(layout, model), old(layout, model);
    std::vector<double> costs, old_costs;
    for (auto _ : state) {
        costs.push_back(scroll_frame(s, ui::GridShaping::Direct));
        old_costs.push_back(scroll_frame(old, ui::GridShaping::LaidOut));
    }
    state.counters["line_pieces"] = double(s.widget->last_frame().pieces.size());
    report(state, costs, FRAME_BUDGET_MS);
    if (layout == Layout::Split) {
        Costs c = costs_of(costs);
        state.counters["avg_of_split_budget"] = c.avg / SPLIT_FRAME_BUDGET_MS;
        state.counters["p99_of_split_budget"] = c.p99 / SPLIT_FRAME_BUDGET_MS;
    }
    report(state, old_costs, FRAME_BUDGET_MS, "laid_out_");
    report_ratio(state, costs, old_costs, "grid");
}

void unified_100k(benchmark::State& s) { scroll(s, Layout::Unified, 100'000); }
void split_100k(benchmark::State& s) { scroll(s, Layout::Split, 100'000); }
BENCHMARK(unified_100k)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(split_100k)->Unit(benchmark::kMillisecond)->Iterations(400);

// A 1,000-line diff must scroll at the cost of a 100,000-line one: frames of the two interleaved,
// "small_to_large" ratios (1k / 100k) within 1 ± 0.1; the 1k diff soon has every line in the shape cache,
// so the 100k one's new lines must cost about as little to lay out as a cached line.
void small_against_large(benchmark::State& state, Layout layout) {
    Screen small(layout, generated(1'000)), large(layout, generated(100'000));
    std::vector<double> small_costs, large_costs;
    for (auto _ : state) {
        small_costs.push_back(scroll_frame(small, ui::GridShaping::Direct));
        large_costs.push_back(scroll_frame(large, ui::GridShaping::Direct));
    }
    report(state, small_costs, FRAME_BUDGET_MS);
    report_ratio(state, small_costs, large_costs, "small_to_large");
}
void unified_1k(benchmark::State& s) { small_against_large(s, Layout::Unified); }
void split_1k(benchmark::State& s) { small_against_large(s, Layout::Split); }
BENCHMARK(unified_1k)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(split_1k)->Unit(benchmark::kMillisecond)->Iterations(400);

// Each frame of the 100,000-line diff painted twice: as the scroll brings its lines in, then again with
// every line and label cached. "new_to_cached" ratios (new / cached) near 1 mean that a line coming into
// view costs what a cached one does, whatever else differs between a small diff and a large one.
void new_against_cached(benchmark::State& state) {
    Screen s(Layout::Unified, generated(100'000));
    std::vector<double> fresh, cached;
    for (auto _ : state) {
        fresh.push_back(scroll_frame(s, ui::GridShaping::Direct));
        cached.push_back(s.frame());
    }
    report(state, fresh, FRAME_BUDGET_MS);
    report_ratio(state, fresh, cached, "new_to_cached");
}
BENCHMARK(new_against_cached)->Unit(benchmark::kMillisecond)->Iterations(400);

// The 100,000-line diff scrolled with each row filled once in its final colours, interleaved with a view
// that fills the background and blends each row's layers over it: "layered_" shares and "flat" ratios
// (flat / layered).
void flat_against_layered(benchmark::State& state, Layout layout) {
    auto model = generated(100'000);
    Screen s(layout, model), layered(layout, model);
    layered.widget->set_flat_fills(false);
    std::vector<double> costs, layered_costs;
    for (auto _ : state) {
        costs.push_back(scroll_frame(s, ui::GridShaping::Direct));
        layered_costs.push_back(scroll_frame(layered, ui::GridShaping::Direct));
    }
    report(state, costs, FRAME_BUDGET_MS);
    report(state, layered_costs, FRAME_BUDGET_MS, "layered_");
    report_ratio(state, costs, layered_costs, "flat");
}
void flat_unified(benchmark::State& s) { flat_against_layered(s, Layout::Unified); }
void flat_split(benchmark::State& s) { flat_against_layered(s, Layout::Split); }
BENCHMARK(flat_unified)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(flat_split)->Unit(benchmark::kMillisecond)->Iterations(400);

// Short lines are drawn from tiles shared by lines of one content, made when a content comes again; a
// diff whose every line is different (as most of a real one) must lose nothing by it: the 100,000-line
// diff with a number on each line, scrolled with and without painted tiles interleaved, "tiles" ratios
// (tiles / direct); and the same scrolled 60 px a frame, as a wheel or a drag scrolls, where a line stays in
// view for many frames.
void unique_lines(benchmark::State& state, Layout layout, float step = STEP) {
    auto model = generated(100'000, 0, true);
    Screen s(layout, model, true), direct(layout, model, false);
    std::vector<double> costs, direct_costs;
    bool first = true;  // which screen goes first alternates: the second runs on what the first warmed
    for (auto _ : state) {
        if (first) costs.push_back(scroll_frame(s, ui::GridShaping::Direct, step));
        direct_costs.push_back(scroll_frame(direct, ui::GridShaping::Direct, step));
        if (!first) costs.push_back(scroll_frame(s, ui::GridShaping::Direct, step));
        first = !first;
    }
    report(state, costs, FRAME_BUDGET_MS);
    report(state, direct_costs, FRAME_BUDGET_MS, "direct_");
    report_ratio(state, costs, direct_costs, "tiles");
}
void unique_unified(benchmark::State& s) { unique_lines(s, Layout::Unified); }
void unique_split(benchmark::State& s) { unique_lines(s, Layout::Split); }
BENCHMARK(unique_unified)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(unique_split)->Unit(benchmark::kMillisecond)->Iterations(400);
void unique_unified_slow(benchmark::State& s) { unique_lines(s, Layout::Unified, 60); }
void unique_split_slow(benchmark::State& s) { unique_lines(s, Layout::Split, 60); }
BENCHMARK(unique_unified_slow)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(unique_split_slow)->Unit(benchmark::kMillisecond)->Iterations(400);

// One frame of `screen` moved sideways to `x`, its ASCII text placed on the grid or laid out.
double sideways_frame(Screen& screen, float x, ui::GridShaping shaping) {
    ui::set_grid_shaping(shaping);
    screen.view->set_scroll_x(x);
    double cost = screen.frame();
    ui::set_grid_shaping(ui::GridShaping::Direct);
    return cost;
}

float next_x(float x) { return x > 30'000 ? 0 : x + 40; }

// Each iteration moves both screens to the next sideways offset, `a` first; their frames' costs, in turn.
std::pair<std::vector<double>, std::vector<double>> sideways_in_turns(benchmark::State& state, Screen& a,
                                                                      ui::GridShaping a_shaping, Screen& b,
                                                                      ui::GridShaping b_shaping) {
    std::vector<double> a_costs, b_costs;
    float x = 0;
    for (auto _ : state) {
        x = next_x(x);
        a_costs.push_back(sideways_frame(a, x, a_shaping));
        b_costs.push_back(sideways_frame(b, x, b_shaping));
    }
    return {std::move(a_costs), std::move(b_costs)};
}

// 5,000-character lines moved sideways 40 px a frame, every frame a new window of text; interleaved with
// a view that lays the windows out, as above.
void long_lines_sideways(benchmark::State& state) {
    auto model = generated(1'000, 5'000);
    Screen s(Layout::Unified, model), old(Layout::Unified, model);
    auto [costs, old_costs] =
        sideways_in_turns(state, s, ui::GridShaping::Direct, old, ui::GridShaping::LaidOut);
    report(state, costs, FRAME_BUDGET_MS);
    report(state, old_costs, FRAME_BUDGET_MS, "laid_out_");
    report_ratio(state, costs, old_costs, "grid");
}
BENCHMARK(long_lines_sideways)->Unit(benchmark::kMillisecond)->Iterations(400);

// The same sideways scroll, unified and split, interleaved with a view that draws every line directly:
// "direct_" shares and "strips" ratios (painted strips / direct), with how many tiles a frame paints anew
// and shows.
void strips_sideways(benchmark::State& state, Layout layout) {
    auto model = generated(1'000, 5'000);
    Screen s(layout, model, true), direct(layout, model, false);
    auto [costs, direct_costs] =
        sideways_in_turns(state, s, ui::GridShaping::Direct, direct, ui::GridShaping::Direct);
    report(state, costs, FRAME_BUDGET_MS);
    report(state, direct_costs, FRAME_BUDGET_MS, "direct_");
    report_ratio(state, costs, direct_costs, "strips");
    const diff_view::StripCache& strips = *s.widget->strip_cache();
    state.counters["tiles_painted_per_frame"] = double(strips.painted()) / double(costs.size());
    state.counters["tiles_shown_per_frame"] =
        double(strips.painted() + strips.found()) / double(costs.size());
}
void strips_sideways_unified(benchmark::State& s) { strips_sideways(s, Layout::Unified); }
void strips_sideways_split(benchmark::State& s) { strips_sideways(s, Layout::Split); }
BENCHMARK(strips_sideways_unified)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(strips_sideways_split)->Unit(benchmark::kMillisecond)->Iterations(400);

// The markers of 100,000 rows rasterised again, as after a rebuild or a new viewport height.
void markers_100k(benchmark::State& state) {
    Screen s(Layout::Unified, generated(100'000));
    std::vector<double> costs;
    float height = HEIGHT;
    for (auto _ : state) {
        height = height == HEIGHT ? HEIGHT - 1 : HEIGHT;
        auto start = std::chrono::steady_clock::now();
        auto spans = diff_view::marker_spans(*s.view->rows(), height);
        benchmark::DoNotOptimize(spans.data());
        costs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    report(state, costs, MARKER_BUDGET_MS);
}
BENCHMARK(markers_100k)->Unit(benchmark::kMillisecond);

// A view left alone: how many frames it paints in half a second once settled (none is the goal).
void idle(benchmark::State& state) {
    Screen s(Layout::Unified, generated(1'000));
    s.window.show();
    double paints = 0;
    for (auto _ : state) {
        QApplication::processEvents();
        const uint64_t before = s.widget->paints();
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        paints += double(s.widget->paints() - before);
    }
    state.counters["paints_per_half_second"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(idle)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
