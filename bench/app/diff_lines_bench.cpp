// The line pieces of one 1600 × 1000 diff frame (50 unified rows, or 50 split rows of two halves) with
// the real font: a frame shaped from nothing, a repaint, and a slow scroll of one line a frame, each
// reported as a share of the 2 ms frame budget and with the lines it shaped per frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>

#include "app/app_bench_main.h"
#include "diff_rows/shape_cache.h"
#include "diff_rows/split_lines.h"
#include "services/fonts.h"
#include "services/global.h"
#include "services/state.h"

namespace tavrine::app::diff_view {
namespace {

// Builds one synthetic model, then turns a window of its lines into paint pieces again and again
// under its own clock. `Frame` owns the model, the metrics, the cache and the state that points at
// them, and `build` refills `pieces` from a given first line. `frame` builds once to warm the
// cache, then on each iteration clears the cache, moves the window or leaves both alone before the
// timed build. `unified_draw` does the opposite: it builds once and times the drawing. The
// counters hold the timed part, while the library's time column also includes the untimed steps.
constexpr float WIDTH = 1600, HEIGHT = 1000, BUDGET_MS = 2;
constexpr uint32_t LINES = 4000;
const char* const CODE[] = {
    "    for (std::size_t i = 0; i < values.size(); ++i) total += weight(values[i], i);",
    "    if (!result) return Error(\"could not read the index: \" + result.error().text());",
    "\tconst auto& entry = entries.at(index); // TAB-indented, with a comment",
    "    return std::make_shared<const Model>(std::move(files), revision, options.context);",
    "}",
    "",
    "    auto [first, last] = std::equal_range(lines.begin(), lines.end(), wanted, compare_by_number);",
};

// One file of LINES lines: runs of context, removed and added lines, syntax colours on both sides and
// a changed word on each changed line.
std::shared_ptr<const model::DiffModel> generated() {
    auto file = std::make_shared<model::FileModel>();
    file->path = "src/model/generated.cpp";
    file->key = file->path;
    std::vector<std::string> old_lines, new_lines;
    uint32_t old_no = 1, new_no = 1;
    for (uint32_t i = 0; i < LINES; ++i) {
        model::ModelLine line;
        model::LineNo no;
        line.text_start = static_cast<uint32_t>(file->text.size());
        std::string text = CODE[i % std::size(CODE)];
        std::size_t tab = text.find('\t');
        if (tab != std::string::npos) {
            text.replace(tab, 1, "    ");
            file->tab_lines().push_back(i);
            file->tab_offsets().push_back(static_cast<uint32_t>(file->tab_map().size()));
            file->tab_map() += static_cast<char>(tab);
            file->tab_map() += static_cast<char>(4);
        }
        uint32_t k = i % 20;
        if (k >= 8 && k < 11) {
            line.kind = tavrine::LineKind::Removed;
            no.old_no = old_no++;
            old_lines.push_back(text);
        } else if (k >= 11 && k < 14) {
            line.kind = tavrine::LineKind::Added;
            no.new_no = new_no++;
            new_lines.push_back(text);
        } else {
            no.old_no = old_no++;
            no.new_no = new_no++;
            old_lines.push_back(text);
            new_lines.push_back(text);
        }
        // `span_lines` and `spans` grow together. The length test leaves out the entries "}" and
        // "", which are too short for the span.
        if (line.kind != tavrine::LineKind::Context && text.size() > 12) {
            file->span_lines.push_back(i);
            file->spans.emplace_back(4, 12);
        }
        file->add_line(no, line.text_start, line.kind);
        // Appended after `text_start` was read, and without a newline, so a line ends where the
        // next one starts and an empty line has zero length.
        file->text += text;
    }
    file->hunks.push_back({"generated", 0, file->lines.size(), 1, old_no, 0});
    auto runs_of = [](const std::vector<std::string>& lines) {
        auto runs = std::make_shared<HighlightRuns>();
        for (const std::string& line : lines) {
            // Taken before the line's runs are encoded; with the extra offset pushed after the
            // loop, line n owns the bytes from offset n to offset n + 1.
            runs->line_offsets.push_back(static_cast<uint32_t>(runs->bytes.size()));
            std::vector<HighlightRun> line_runs;
            // Six coloured bytes, then three plain ones. A 20-byte line gets 0 to 6 and 9 to 15;
            // the next start, 18, fails because 24 is not below 20.
            for (uint32_t at = 0; at + 6 < line.size(); at += 9)
                line_runs.push_back({at, at + 6, static_cast<uint8_t>(at % 40)});
            encode_line_runs(line_runs, runs->bytes);
        }
        runs->line_offsets.push_back(static_cast<uint32_t>(runs->bytes.size()));
        return runs;
    };
    file->highlights.set({runs_of(old_lines), runs_of(new_lines)});
    auto shared = std::make_shared<model::DiffShared>();
    shared->files.push_back(std::move(file));
    auto model = std::make_shared<model::DiffModel>();
    model->shared = std::move(shared);
    return model;
}

struct Frame {
    std::shared_ptr<const model::DiffModel> model = generated();
    TextMetrics metrics = text_metrics(13, ui::font_shaper());
    ShapeCache cache;
    RowLayout rows;
    std::optional<DiffSelection> selection;
    std::set<std::string> conflicted;
    FrameState state;
    std::vector<LinePaint> pieces;

    // `state` stores addresses of this object's own members, so a Frame has to stay where it was
    // constructed.
    explicit Frame(bool split) {
        state.line.metrics = &metrics;
        state.line.palette = &palettes()[0];
        state.line.shaper = &ui::font_shaper();
        state.line.cache = &cache;
        state.line.show_whitespace = ShowWhitespace::All;
        state.line.digits = 4;
        state.left = 0;
        state.content_width = WIDTH - 12;
        state.divider_x = std::floor(state.content_width / 2);
        // The 4 in both formulas has to match `digits`. With a character width of 8, text starts
        // at 64 in split and 104 in unified, leaving 794 - 64 = 730 and 1588 - 104 = 1484 for it.
        state.text_start_x = 8 + metrics.char_width * (split ? 4 + 3 : 2 * 4 + 4);
        state.line.text_width = (split ? state.divider_x : state.content_width) - state.text_start_x;
        state.model = model.get();
        state.rows = &rows;
        state.selection = &selection;
        state.conflicted = &conflicted;
    }

    // The pieces of the rows in view with `first` at the top.
    void build(uint32_t first, bool split) {
        pieces.clear();
        const auto rows_in_view = static_cast<uint32_t>(HEIGHT / metrics.line_height);
        for (uint32_t r = 0; r < rows_in_view; ++r) {
            uint32_t line = (first + r) % LINES;
            float y = static_cast<float>(r) * metrics.line_height;
            if (!split) {
                pieces.push_back(unified_line_piece(state, 0, line, y));
                continue;
            }
            // A removed line faces the added one after it; any other line both halves.
            const model::FileModel& file = *model->shared->files[0];
            LineKind kind = static_cast<LineKind>(file.lines[line].kind);
            uint32_t old_line = kind == LineKind::Added ? NO_LINE : line;
            uint32_t new_line = kind == LineKind::Removed ? NO_LINE : line;
            pieces.push_back(split_line_piece(state, 0, SplitSide::Old, old_line, y));
            pieces.push_back(split_line_piece(state, 0, SplitSide::New, new_line, y));
        }
    }
};

enum class Motion { Cold, Repaint, SlowScroll };

void frame(benchmark::State& state, bool split, Motion motion) {
    Frame f(split);
    using clock = std::chrono::steady_clock;
    clock::duration spent{};
    uint32_t top = 0;
    f.build(top, split);
    // Read after the warm-up build, so that build's shaping stays out of the `shapes` counter.
    uint64_t shapes_before = f.cache.shapes();
    for (auto _ : state) {
        if (motion == Motion::Cold) f.cache.clear();
        if (motion == Motion::SlowScroll) ++top;
        auto start = clock::now();
        f.build(top, split);
        spent += clock::now() - start;
        benchmark::DoNotOptimize(f.pieces.data());
    }
    const double ms = std::chrono::duration<double, std::milli>(spent).count();
    using Counter = benchmark::Counter;
    // kAvgIterations divides by the iteration count: 50 ms over 100 iterations gives 50 / 2 / 100
    // = 0.25 of the budget.
    state.counters["of_budget"] = Counter(ms / BUDGET_MS, Counter::kAvgIterations);
    state.counters["shapes"] =
        Counter(static_cast<double>(f.cache.shapes() - shapes_before), Counter::kAvgIterations);
    state.counters["pieces"] = static_cast<double>(f.pieces.size());
}

void unified_cold(benchmark::State& s) { frame(s, false, Motion::Cold); }
void unified_repaint(benchmark::State& s) { frame(s, false, Motion::Repaint); }
void unified_slow_scroll(benchmark::State& s) { frame(s, false, Motion::SlowScroll); }
void split_cold(benchmark::State& s) { frame(s, true, Motion::Cold); }
void split_repaint(benchmark::State& s) { frame(s, true, Motion::Repaint); }
void split_slow_scroll(benchmark::State& s) { frame(s, true, Motion::SlowScroll); }
BENCHMARK(unified_cold)->Unit(benchmark::kMicrosecond);
BENCHMARK(unified_repaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(unified_slow_scroll)->Unit(benchmark::kMicrosecond);
BENCHMARK(split_cold)->Unit(benchmark::kMicrosecond);
BENCHMARK(split_repaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(split_slow_scroll)->Unit(benchmark::kMicrosecond);

// Drawing a built frame onto an image the size of the window, for scale beside the building.
void unified_draw(benchmark::State& state) {
    Frame f(false);
    f.build(0, false);
    auto glyphs = build_gutter_glyphs(palettes()[0], 0, 13, ui::font_shaper());
    LineColors colors = line_colors(palettes()[0]);
    QImage image(static_cast<int>(WIDTH), static_cast<int>(HEIGHT), QImage::Format_ARGB32_Premultiplied);
    using clock = std::chrono::steady_clock;
    clock::duration spent{};
    for (auto _ : state) {
        // Filling the image and opening the painter stay outside the clock. The pieces are only
        // read, so each iteration draws the same frame.
        image.fill(Qt::black);
        QPainter painter(&image);
        auto start = clock::now();
        for (const LinePaint& line : f.pieces) draw_line(painter, line, *glyphs, f.metrics, colors);
        spent += clock::now() - start;
    }
    const double ms = std::chrono::duration<double, std::milli>(spent).count();
    state.counters["of_budget"] = benchmark::Counter(ms / BUDGET_MS, benchmark::Counter::kAvgIterations);
}
BENCHMARK(unified_draw)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrine::app::diff_view

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
