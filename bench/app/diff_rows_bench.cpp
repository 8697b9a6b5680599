// The diff view's row rebuild on a diff of 100,000 lines in 1,000 files with 200 comments, against the
// goals each operation must stay within on the main thread (reported as shares of its goal).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>

#include "app/app_bench_main.h"
#include "diff_view/diff_view.h"
#include "services/global.h"
#include "services/state.h"

namespace tavrine::app {
namespace {

// Times whole-diff operations on a `DiffView`: rebuilding the rows, collapsing the files, and
// replacing the diff under a scrolled view with a selection. The ordinary cases share one
// `fixture` built on first use, and the huge-file cases share a second static model, so generation
// is paid once and falls outside the timed steps. A case sets the global layout with `use_layout`,
// creates its own view, gives it a viewport and a diff, then hands `measure` an untimed setup and
// a timed step.
constexpr uint32_t FILES = 1000, LINES = 100, COMMENTS = 200;

// Per file two hunks of 50 lines: context around five removed lines followed by five added ones.
std::shared_ptr<const model::DiffModel> generated() {
    auto shared = std::make_shared<model::DiffShared>();
    for (uint32_t f = 0; f < FILES; ++f) {
        auto file = std::make_shared<model::FileModel>();
        file->path = "src/dir" + std::to_string(f / 50) + "/file" + std::to_string(f) + ".cpp";
        file->key = file->path;
        uint32_t old_no = 1, new_no = 1;
        for (uint32_t h = 0; h < 2; ++h) {
            // Skips 100 numbers before each hunk, matching the last value of the hunk record. A
            // hunk uses 40 numbers a side, so the first covers 101 up to but not including 141,
            // the second 241 up to 281.
            old_no += 100;
            new_no += 100;
            const auto first = static_cast<uint64_t>(file->lines.size());
            const uint32_t old_start = old_no;
            for (uint32_t i = 0; i < LINES / 2; ++i) {
                model::ModelLine line;
                model::LineNo no;
                line.text_start = static_cast<uint32_t>(file->text.size());
                // Two groups of 25 fill a hunk. Each has as many added as removed lines, so the
                // old and new numbers agree again after it.
                uint32_t k = i % 25;
                if (k >= 10 && k < 15) {
                    line.kind = LineKind::Removed;
                    no.old_no = old_no++;
                } else if (k >= 15 && k < 20) {
                    line.kind = LineKind::Added;
                    no.new_no = new_no++;
                } else {
                    no.old_no = old_no++;
                    no.new_no = new_no++;
                }
                file->add_line(no, line.text_start, line.kind);
                file->text += "    int value = compute(argument, other);";
            }
            file->hunks.push_back({"void function()", first, file->lines.size(), old_start, old_no, 100});
        }
        shared->files.push_back(std::move(file));
    }
    auto model = std::make_shared<model::DiffModel>();
    model->shared = shared;
    return model;
}

std::vector<model::LocatedComment> comments_of(const model::DiffModel& m) {
    std::vector<model::LocatedComment> out;
    for (uint32_t c = 0; c < COMMENTS; ++c) {
        model::LocatedComment lc;
        // Gives files 0, 5, 10 up to 995. The division is on integers, so more COMMENTS than FILES
        // would make the step 0 and put them all in file 0.
        lc.file_index = c * (FILES / COMMENTS);
        // Index 30 is a context line (30 % 25 = 5), so it has a new number: 101 + 25 = 126, as 5
        // of the 30 lines before it are removed ones.
        lc.line_index = 30;
        lc.located_line = lc.located_end_line = m.shared->files[*lc.file_index]->new_no(30);
        lc.comment.id = std::to_string(c);
        lc.comment.status = review::CommentStatus::Open;
        out.push_back(std::move(lc));
    }
    return out;
}

struct Fixture {
    // Has to stay declared before `comments`, whose initialiser reads it.
    std::shared_ptr<const model::DiffModel> model = generated();
    std::vector<model::LocatedComment> comments = comments_of(*model);
};
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Changes only the layout in a copy of the current settings. The value is global and outlives the
// benchmark, so each case sets it again rather than rely on what ran before.
void use_layout(Layout layout) {
    Settings settings = Settings::global();
    settings.layout = layout;
    Global<Settings>::set(settings);
}

// Times `step` alone (setup outside it) and reports the mean as a share of `goal_ms`.
template <class Setup, class Step>
void measure(benchmark::State& state, double goal_ms, Setup setup, Step step) {
    using clock = std::chrono::steady_clock;
    clock::duration spent{};
    for (auto _ : state) {
        setup();
        auto start = clock::now();
        step();
        spent += clock::now() - start;
    }
    const double ms = std::chrono::duration<double, std::milli>(spent).count();
    using Counter = benchmark::Counter;
    state.counters["ms"] = Counter(ms, Counter::kAvgIterations);
    // With a goal of 10 ms, 160 ms over 20 iterations gives `ms` 8 and `of_goal` 0.8; a value
    // above 1 misses the goal.
    state.counters["of_goal"] = Counter(ms / goal_ms, Counter::kAvgIterations);
}

void rebuild(benchmark::State& state, Layout layout, double goal_ms) {
    use_layout(layout);
    DiffView view;
    view.set_viewport(1200, 900);
    view.set_diff(fixture().model, fixture().comments, false);
    measure(
        state, goal_ms, [] {}, [&] { view.rebuild_rows(); });
    // Fetched after the timed rebuilds, so the counters describe the last layout. The division
    // below relies on there being at least one row.
    const auto& rows = *view.rows();
    state.counters["rows"] = static_cast<double>(rows.rows.size());
    state.counters["bytes_per_row"] =
        static_cast<double>(rows.rows.bytes() + rows.tops.bytes()) / static_cast<double>(rows.rows.size());
}
void rebuild_unified(benchmark::State& state) { rebuild(state, Layout::Unified, 10); }
void rebuild_split(benchmark::State& state) { rebuild(state, Layout::Split, 15); }
BENCHMARK(rebuild_unified)->Unit(benchmark::kMillisecond);
BENCHMARK(rebuild_split)->Unit(benchmark::kMillisecond);

// A commit of one new file of 1.48 million lines (a generated data file: a single hunk of added lines)
// beside two small changes, laid out on the main thread once the diff has loaded.
std::shared_ptr<const model::DiffModel> one_huge_file() {
    constexpr uint32_t HUGE_LINES = 1'480'000;
    auto file = std::make_shared<model::FileModel>();
    file->path = "data/records.json";
    file->key = file->path;
    file->status = FileStatus::Added;
    file->added = HUGE_LINES;
    file->lines_below = 0;
    file->lines.reserve(HUGE_LINES);
    // Line i takes bytes 20 * i to 20 * i + 20 of the text filled below. The largest start,
    // 29,599,980, fits in 32 bits.
    for (uint32_t i = 0; i < HUGE_LINES; ++i) file->add_line({0, i + 1}, i * 20, LineKind::Added);
    file->text.assign(size_t{HUGE_LINES} * 20, 'x');
    file->hunks.push_back({"", 0, HUGE_LINES, 1, 1, 0});
    auto shared = std::make_shared<model::DiffShared>();
    shared->files.push_back(std::move(file));
    for (uint32_t lines : {1500u, 2u}) {
        auto small = std::make_shared<model::FileModel>();
        small->path = "src/file" + std::to_string(lines) + ".c";
        small->key = small->path;
        small->status = FileStatus::Modified;
        for (uint32_t i = 0; i < lines; ++i) {
            model::ModelLine line;
            model::LineNo no;
            line.kind = i % 2 ? LineKind::Added : LineKind::Removed;
            // Removed and added lines alternate in pairs that share a number: i = 0 and 1 get 1, i
            // = 2 and 3 get 2. With 1500 lines the last is 750, so the hunk ends at 751.
            no.old_no = no.new_no = i / 2 + 1;
            small->add_line(no, line.text_start, line.kind);
        }
        small->text.assign(lines, 'y');
        small->hunks.push_back({"", 0, lines, 1, 1 + lines / 2, 0});
        shared->files.push_back(std::move(small));
    }
    auto model = std::make_shared<model::DiffModel>();
    model->shared = shared;
    return model;
}

void rebuild_huge_file(benchmark::State& state, Layout layout, double goal_ms) {
    use_layout(layout);
    static const auto huge = one_huge_file();
    DiffView view;
    view.set_viewport(1200, 900);
    view.set_diff(huge, {}, false);
    measure(
        state, goal_ms, [] {}, [&] { view.rebuild_rows(); });
    state.counters["rows"] = static_cast<double>(view.rows()->rows.size());
}
void rebuild_huge_file_unified(benchmark::State& state) { rebuild_huge_file(state, Layout::Unified, 16); }
void rebuild_huge_file_split(benchmark::State& state) { rebuild_huge_file(state, Layout::Split, 16); }
BENCHMARK(rebuild_huge_file_unified)->Unit(benchmark::kMillisecond);
BENCHMARK(rebuild_huge_file_split)->Unit(benchmark::kMillisecond);

void collapse_all(benchmark::State& state) {
    use_layout(Layout::Unified);
    DiffView view;
    view.set_viewport(1200, 900);
    view.set_diff(fixture().model, fixture().comments, false);
    // Without `expand_all` before each step, iterations after the first would collapse files that
    // are already collapsed.
    measure(
        state, 2, [&] { view.expand_all(); }, [&] { view.collapse_all(); });
}
BENCHMARK(collapse_all)->Unit(benchmark::kMillisecond);

void set_diff_keeping_place(benchmark::State& state) {
    use_layout(Layout::Unified);
    DiffView view;
    view.set_viewport(1200, 900);
    view.set_diff(fixture().model, fixture().comments, false);
    // Opens the 100 lines above the first hunk of a file halfway through the diff; that hunk
    // starts at old number 101.
    view.expand_hidden(fixture().model->shared->files[500]->path, 1, 101, ExpandKind::Above);
    view.scroll_to(view.rows()->total_height() / 2);
    view.settle_scroll();
    const auto& files = fixture().model->shared->files;
    // A reload: the same file records again (the selection carries over), the comments copied.
    auto next = std::make_shared<model::DiffModel>(*fixture().model);
    // The selection is set again before each reload, so every timed `set_diff` has one to carry
    // over.
    measure(
        state, 20, [&] { view.selection = DiffSelection{400, 3, 0, 402, 7, 4, 2, false}; },
        [&] { view.set_diff(next, fixture().comments, true); });
    // Checked once after the loop, so it speaks for the last reload; a missing selection marks the
    // run as an error.
    if (!view.selection || files.empty()) state.SkipWithError("the selection was dropped");
}
BENCHMARK(set_diff_keeping_place)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
