// A frame's file header cards over a conflicted file of 100,000 lines with no marker left (the scan's
// worst case: every line read): the visible header and the sticky one built each frame, with the marker
// scan cached per model and file, against scanning anew each frame; reported as a share of the 2 ms
// frame budget.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>

#include "app/app_bench_main.h"
#include "cards/file_header_card.h"
#include "services/fonts.h"
#include "services/global.h"
#include "services/state.h"

namespace tavrine::app::diff_view {
namespace {

constexpr double BUDGET_MS = 2;
constexpr uint32_t LINES = 100'000;

std::shared_ptr<const model::DiffModel> conflicted_file() {
    auto file = std::make_shared<model::FileModel>();
    file->path = "src/generated/conflicted.cpp";
    file->group.tag = model::DiffSource::Tag::None;
    for (uint32_t i = 0; i < LINES; ++i) {
        model::ModelLine line;
        model::LineNo no;
        line.text_start = uint32_t(file->text.size());
        line.kind = i % 7 == 3 ? tavrine::LineKind::Added : tavrine::LineKind::Context;
        no.old_no = line.kind == tavrine::LineKind::Context ? i + 1 : 0;
        no.new_no = i + 1;
        file->add_line(no, line.text_start, line.kind);
        file->text += i % 50 == 0 ? "=======" : "    int value = compute(left, right) + offset;";
    }
    file->hunks.push_back({"", 0, LINES, 1, LINES, 0});
    file->added = LINES / 7;
    auto model = std::make_shared<model::DiffModel>();
    auto shared = std::make_shared<model::DiffShared>();
    shared->files.push_back(file);
    model->shared = shared;
    return model;
}

void frame(benchmark::State& state, bool cached) {
    auto model = conflicted_file();
    MarkerScans scans;
    FileHeaderInputs in;
    in.file = model->shared->files[0].get();
    in.flags.conflicted = true;
    in.width = 1600;
    using clock = std::chrono::steady_clock;
    clock::duration spent{};
    for (auto _ : state) {
        auto start = clock::now();
        for (int header = 0; header < 2; ++header) {  // the row's header and the sticky one
            in.markers = cached ? scans.has_markers(model, 0) : has_conflict_markers(*in.file);
            benchmark::DoNotOptimize(file_header_card(in));
        }
        spent += clock::now() - start;
    }
    const double ms = std::chrono::duration<double, std::milli>(spent).count();
    state.counters["of_budget"] = benchmark::Counter(ms / BUDGET_MS, benchmark::Counter::kAvgIterations);
}

void headers_cached(benchmark::State& state) { frame(state, true); }
void headers_scanning_each_frame(benchmark::State& state) { frame(state, false); }
BENCHMARK(headers_cached)->Unit(benchmark::kMicrosecond);
BENCHMARK(headers_scanning_each_frame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrine::app::diff_view

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
