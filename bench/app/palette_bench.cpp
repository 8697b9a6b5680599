// The command palette on a diff of 100,000 files: building its entries and the palette when it opens,
// against its 50 ms budget; filtering 500,000 entries per keystroke of a query typed one character at a
// time (the stable ordering included), against the 8 ms budget; and the rows its list builds per frame.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <QApplication>

#include <chrono>

#include "app/app_bench_main.h"
#include "pickers/palette.h"
#include "pickers/palette_entries.h"
#include "ui/popup_list.h"
#include "ui/text_input.h"

namespace tavrine::app {
namespace {

using Clock = std::chrono::steady_clock;
double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr double OPEN_BUDGET_MS = 50;
constexpr double KEYSTROKE_BUDGET_MS = 8;

std::string path_of(size_t f) {
    return fmt::format("src/mod{}/part{}/file{}.txt", f % 211, (f / 211) % 13, f);
}

std::vector<std::string> paths(size_t count) {
    std::vector<std::string> out;
    out.reserve(count);
    for (size_t f = 0; f < count; ++f) out.push_back(path_of(f));
    return out;
}

void palette_open_100k_files(benchmark::State& state) {
    static const std::vector<std::string> files = paths(100'000);
    std::vector<CommitSummary> commits(200);
    for (size_t i = 0; i < commits.size(); ++i) {
        commits[i].id = fmt::format("{:040x}", i + 1);
        commits[i].subject = fmt::format("Change number {}", i);
    }
    PaletteTab tab;
    tab.files = files;
    tab.commits = commits;
    double total = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        CommandPalette palette(build_palette_entries(nullptr, {}, &tab));
        total += ms(Clock::now() - start);
        if (palette.matches().size() < files.size()) state.SkipWithError("entries missing");
    }
    double avg = total / static_cast<double>(state.iterations());
    state.counters["open_ms"] = avg;
    state.counters["of_budget"] = avg / OPEN_BUDGET_MS;
}
BENCHMARK(palette_open_100k_files)->Unit(benchmark::kMillisecond)->Iterations(5);

void palette_keystroke_500k(benchmark::State& state) {
    static const std::vector<std::string> files = paths(500'000);
    PaletteTab tab;
    tab.files = files;
    CommandPalette palette(build_palette_entries(nullptr, {}, &tab));
    palette.resize(palette.sizeHint());
    const std::string query = "mod17 file42";
    double worst = 0, total = 0;
    size_t strokes = 0;
    for (auto _ : state) {
        for (size_t n = 1; n <= query.size(); ++n) {
            palette.query()->set_text(query.substr(0, n));
            auto start = Clock::now();
            palette.filter();
            double spent = ms(Clock::now() - start);
            worst = std::max(worst, spent);
            total += spent;
            ++strokes;
        }
        state.PauseTiming();
        palette.query()->set_text("");
        palette.filter();
        state.ResumeTiming();
    }
    double avg = total / static_cast<double>(strokes);
    state.counters["keystroke_ms"] = avg;
    state.counters["avg_of_budget"] = avg / KEYSTROKE_BUDGET_MS;
    state.counters["worst_of_budget"] = worst / KEYSTROKE_BUDGET_MS;

    // Only the rows in view are built, however many match.
    palette.query()->set_text("");
    palette.filter();
    (void)palette.list()->grab();
    auto [first, last] = palette.list()->painted();
    state.counters["rows_built"] = static_cast<double>(last - first);
    state.counters["rows"] = static_cast<double>(palette.matches().size());
}
BENCHMARK(palette_keystroke_500k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
