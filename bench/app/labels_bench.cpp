// A list of 1,000 rows of truncated, highlighted labels painted as one frame (the budget at 60 fps is
// 16.7 ms): from the label cache as on every frame after the first, with the cache emptied before each
// frame (every row shaped and shortened again), and the cache lookups alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

#include "app/app_bench_main.h"
#include "services/fonts.h"
#include "services/theme.h"
#include "ui/tooltip.h"
#include "ui/truncated_label.h"

namespace {

using namespace tavrine::app;
using namespace tavrine::app::ui;

constexpr int ROWS = 1000, ROW_HEIGHT = 22, WIDTH = 420;

struct Rows {
    std::vector<TruncatedLabel> labels;
    LabelStyle style;
};

// Paths, commit subjects and branch names of the kinds the lists show, with fuzzy-match marks.
const Rows& rows() {
    // Built on the first call, which both benchmarks make before their timed loops, so making the
    // rows is not measured. Font and palette are read only then.
    static const Rows made = [] {
        Rows r;
        r.style.font = interface_font(13);
        r.style.color = palette().text;
        r.style.line_height = 18;
        HighlightStyle mark;
        mark.color = palette().accent;
        mark.weight = 700;
        const char* words[] = {"watcher", "status",  "refresh", "history", "graph",
                               "sidebar", "diff",    "inline",  "staging", "review",
                               "anchor",  "palette", "picker",  "branch",  "worktree"};
        for (int i = 0; i < ROWS; ++i) {
            // The three word indices move at different rates: row 100 takes words 10, 6 and 14,
            // "anchor", "diff" and "worktree". The row number keeps each text unique.
            std::string text;
            Truncation truncation = Truncation(i % 3);
            if (truncation == Truncation::Start) {
                text = "tavrine-app/src/" + std::string(words[i % 15]) + "/" + words[(i / 15) % 15] + "/" +
                       words[(i / 7) % 15] + "_" + std::to_string(i) + ".cpp";
            } else {
                text = "Rework the " + std::string(words[i % 15]) + " so that the " + words[(i / 15) % 15] +
                       " and the " + words[(i / 7) % 15] + " agree after every change (" + std::to_string(i) +
                       ")";
            }
            // The offsets must be taken before `text` is moved below. The last mark counts from
            // the end, 37 to 41 in a 45-byte text; a text under 8 bytes would wrap the unsigned
            // subtraction, and one under 23 would make this mark overlap the one before it.
            std::vector<HighlightRange> highlights{
                {2, 6, mark}, {11, 15, mark}, {text.size() - 8, text.size() - 4, mark}};
            r.labels.push_back(TruncatedLabel{std::move(text), std::move(highlights), truncation});
        }
        return r;
    }();
    return made;
}

void paint_frame(QPainter& painter, LineCache& cache) {
    const Rows& r = rows();
    for (int i = 0; i < ROWS; ++i) {
        // Fifty rows of 22 px fill the 1,100 px image, so row 50 starts again at the top: 20
        // layers over each other, with each of the 1,000 rows inside the image rather than clipped
        // away.
        QRectF bounds(8, qreal((i * ROW_HEIGHT) % 1100), WIDTH - 24, ROW_HEIGHT);
        paint_label(painter, bounds, r.labels[std::size_t(i)], r.style, cache);
    }
}

enum class Cache { Kept, EmptiedEachFrame };

void paint_1000_rows(benchmark::State& state, Cache mode) {
    LineCache cache;
    // Declared before the painter so that the painter is destroyed first; a `QPainter` must not
    // outlive the `QImage` it paints on.
    QImage image(WIDTH, 1100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    paint_frame(painter, cache);  // the first frame shapes
    for (auto _ : state) {
        // Inside the timed loop, so emptying the cache counts towards the frame too.
        if (mode == Cache::EmptiedEachFrame) cache.clear();
        paint_frame(painter, cache);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK_CAPTURE(paint_1000_rows, cached, Cache::Kept)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(paint_1000_rows, shaped_every_frame, Cache::EmptiedEachFrame)
    ->Unit(benchmark::kMillisecond);

void lookup_1000_rows(benchmark::State& state) {
    LineCache cache;
    const Rows& r = rows();
    // Asks for each line once with the style and width of the timed loop, so the first shaping
    // stays out of the figure.
    for (const TruncatedLabel& label : r.labels) (void)cache.line(label, r.style, WIDTH - 24);
    for (auto _ : state) {
        for (const TruncatedLabel& label : r.labels)
            benchmark::DoNotOptimize(cache.line(label, r.style, WIDTH - 24));
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(lookup_1000_rows)->Unit(benchmark::kMicrosecond);

}  // namespace

// Font work needs a `QGuiApplication`, which the stock `BENCHMARK_MAIN` would not create.
int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
