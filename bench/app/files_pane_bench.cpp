// The Files pane over 100,000 changed files (a generated vendored folder): one filter keystroke (the rows
// the filter keeps), one scrolled frame of the list painted onto an image, and finding the row of the
// file at the top of the diff, each reported as a share of the 8 ms frame budget.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <string>

#include "app/app_bench_main.h"
#include "services/fonts.h"
#include "services/global.h"
#include "services/state.h"
#include "sidebar/files_index.h"
#include "sidebar/sidebar.h"
#include "ui/text_input.h"

namespace tavrine::app {
namespace {

constexpr size_t FILES = 100000;
constexpr double BUDGET_MS = 8;

std::shared_ptr<const model::DiffModel> generated() {
    auto shared = std::make_shared<model::DiffShared>();
    shared->grouped = true;
    for (size_t i = 0; i < FILES; ++i) {
        auto file = std::make_shared<model::FileModel>();
        file->path = "vendor/github.com/Some-Org/package" + std::to_string(i / 100) + "/internal/File_" +
                     std::to_string(i) + ".go";
        file->key = file->path;
        file->group.tag = i < FILES / 2 ? model::DiffSource::Tag::Staged : model::DiffSource::Tag::Unstaged;
        file->added = static_cast<uint32_t>(i % 40);
        file->removed = static_cast<uint32_t>(i % 7);
        shared->files.push_back(std::move(file));
    }
    auto model = std::make_shared<model::DiffModel>();
    model->shared = std::move(shared);
    return model;
}

const std::shared_ptr<const model::DiffModel>& shared_model() {
    static auto model = [] {
        auto m = generated();
        (void)files_index(*m);  // built once per model, when it is first shown
        return m;
    }();
    return model;
}

void report(benchmark::State& state, std::chrono::steady_clock::duration spent) {
    double ms = std::chrono::duration<double, std::milli>(spent).count();
    state.counters["of_budget"] = benchmark::Counter(ms / BUDGET_MS, benchmark::Counter::kAvgIterations);
}

// A keystroke that keeps a few hundred files: every path is looked at, none lower-cased again.
void filter_keystroke(benchmark::State& state) {
    const auto& model = shared_model();
    const char* filters[] = {"package7 file_7", "package7 file_71", "package7 file_7"};
    size_t n = 0;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto rows = matching_files(*model, filters[n++ % 3]);
        spent += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(rows.data());
    }
    report(state, spent);
}
BENCHMARK(filter_keystroke)->Unit(benchmark::kMicrosecond);

// The first index build of a new model, for scale: paid once per load, not per keystroke.
void index_build(benchmark::State& state) {
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        state.PauseTiming();
        auto model = generated();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(files_index(*model).distinct_paths);
        spent += std::chrono::steady_clock::now() - start;
    }
    report(state, spent);
}
BENCHMARK(index_build)->Unit(benchmark::kMillisecond)->Iterations(3);

// One frame of the list scrolled by one row, painted onto an image of the sidebar's size.
void scrolled_frame(benchmark::State& state) {
    Sidebar sidebar(new TextInput("", Lines::Single));  // takes the field
    sidebar.resize(320, 900);
    SidebarState content;
    content.model = shared_model();
    sidebar.set_state(content);
    auto* list = sidebar.files_list();
    QImage image(list->size(), QImage::Format_ARGB32_Premultiplied);
    double offset = 0;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        offset += FILE_ROW_HEIGHT;
        auto start = std::chrono::steady_clock::now();
        list->scroll_to(offset);
        list->render(&image);
        spent += std::chrono::steady_clock::now() - start;
    }
    report(state, spent);
    state.counters["rows"] = static_cast<double>(list->painted_rows());
}
BENCHMARK(scrolled_frame)->Unit(benchmark::kMicrosecond);

// The row of the file at the top of the diff, as each current-file change looks it up.
void current_file_row(benchmark::State& state) {
    auto rows = matching_files(*shared_model(), "");
    uint64_t file = 0;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        file = (file + 7919) % FILES;
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(row_of_file(rows, file));
        spent += std::chrono::steady_clock::now() - start;
    }
    report(state, spent);
}
BENCHMARK(current_file_row)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
