// The command palette on a diff of realistic paths (40-80 bytes, a few upper-case and accented): opening it
// over 100,000 files (entries and palette built) against its 50 ms budget; filtering 500,000 entries per
// keystroke of queries typed one character at a time (the stable ordering included) against the 8 ms
// budget; and how many rows the list builds per frame. Every keystroke's rows must be those of the plain
// reference that matches one text at a time; a comparison with an earlier revision is
// scripts/bench-compare's.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <QApplication>

#include <chrono>

#include "app/app_bench_main.h"
#include "app/generated_paths.h"
#include "fuzzy/fuzzy.h"
#include "fuzzy/fuzzy_test_support.h"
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

std::vector<std::string> make_paths(size_t count) { return bench::generated_paths(count, true); }

std::vector<CommitSummary> commits() {
    std::vector<CommitSummary> out(200);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].id = fmt::format("{:040x}", i + 1);
        out[i].subject = fmt::format("Change number {} of the status bar", i);
    }
    return out;
}

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

// The texts the palette matches, "label detail".
std::vector<std::string> matched_texts(const std::vector<PaletteEntry>& entries) {
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const auto& e : entries) out.push_back(e.detail ? e.label + " " + *e.detail : e.label);
    return out;
}

void palette_open_100k_files(benchmark::State& state) {
    static const std::vector<std::string> files = make_paths(100'000);
    static const std::vector<CommitSummary> history = commits();
    PaletteTab tab;
    tab.files = files;
    tab.commits = history;
    const std::vector<std::string> texts = matched_texts(build_palette_entries(nullptr, {}, &tab));
    size_t bytes = 0;
    for (const auto& text : texts) bytes += text.size();
    std::vector<double> times, building, folding;
    for (auto _ : state) {
        auto start = Clock::now();
        auto entries = build_palette_entries(nullptr, {}, &tab);
        auto built = Clock::now();
        CommandPalette palette(std::move(entries));
        auto done = Clock::now();
        times.push_back(ms(done - start));
        building.push_back(ms(built - start));
        if (palette.matches().size() < files.size()) state.SkipWithError("entries missing");
        // The matcher's own folding of the same texts, for the share that is not the palette's.
        fuzzy::Haystacks names;
        auto fold = Clock::now();
        names.reserve(texts.size(), bytes);  // as the palette does
        for (const auto& text : texts) names.add(text);
        folding.push_back(ms(Clock::now() - fold));
    }
    double open = median(times);
    state.counters["open_ms"] = open;
    state.counters["of_budget"] = open / OPEN_BUDGET_MS;
    state.counters["entries_of_budget"] = median(building) / OPEN_BUDGET_MS;
    // Folding the same texts on one thread; the palette folds a list this long in parts side by side.
    state.counters["matcher_folding_of_budget"] = median(folding) / OPEN_BUDGET_MS;
}
BENCHMARK(palette_open_100k_files)->Unit(benchmark::kMillisecond)->Iterations(7);

void palette_keystroke_500k(benchmark::State& state, const char* query) {
    static const std::vector<std::string> files = make_paths(500'000);
    PaletteTab tab;
    tab.files = files;
    auto entries = build_palette_entries(nullptr, {}, &tab);
    fuzzy::Haystacks names;
    for (const auto& text : matched_texts(entries)) names.add(text);
    CommandPalette palette(std::move(entries));
    const std::string typed = query;
    // Each keystroke's rows as matching one text at a time gives them, to check the palette's against.
    std::vector<std::vector<fuzzy::Match>> expected(typed.size());
    {
        fuzzy::Matcher matcher;
        for (size_t n = 1; n <= typed.size(); ++n)
            expected[n - 1] =
                fuzzy::test::one_at_a_time(fuzzy::Pattern::parse(typed.substr(0, n)), names, matcher);
    }
    auto same_rows = [&](std::span<const fuzzy::Match> rows) {
        const PaletteMatches shown = palette.matches();
        if (rows.size() != shown.size()) return false;
        for (size_t r = 0; r < rows.size(); ++r)
            if (shown[r] != PaletteMatch{rows[r].index, rows[r].score}) return false;
        return true;
    };
    auto type = [&](size_t n) {
        palette.query()->set_text(typed.substr(0, n));
        const auto start = Clock::now();
        palette.filter();
        return ms(Clock::now() - start);
    };
    auto clear = [&] {
        palette.query()->set_text("");
        palette.filter();
    };
    double palette_ms = 0, worst = 0;
    std::vector<double> per_key(typed.size(), 0.0);  // each keystroke's time, summed over the rounds
    size_t strokes = 0, matches = 0;
    for (auto _ : state) {
        for (size_t n = 1; n <= typed.size(); ++n) {
            const double spent = type(n);
            palette_ms += spent;
            worst = std::max(worst, spent);
            per_key[n - 1] += spent;
            ++strokes;
            if (!same_rows(expected[n - 1])) state.SkipWithError("rows differ from the reference");
        }
        matches = palette.matches().size();
        clear();
    }
    const double count = static_cast<double>(strokes);
    state.counters["keystroke_ms"] = palette_ms / count;
    state.counters["avg_of_budget"] = palette_ms / count / KEYSTROKE_BUDGET_MS;
    state.counters["worst_of_budget"] = worst / KEYSTROKE_BUDGET_MS;
    state.counters["matches"] = static_cast<double>(matches);
    // Where the time goes as the query grows: each keystroke's mean, by how many characters it holds.
    for (size_t n = 1; n <= typed.size(); ++n)
        state.counters[fmt::format("key{}_ms", n)] = per_key[n - 1] / double(state.iterations());

    // Only the rows in view are built, however many match.
    (void)palette.list()->grab();
    auto [first, last] = palette.list()->painted();
    state.counters["rows_built"] = static_cast<double>(last - first);
}
BENCHMARK_CAPTURE(palette_keystroke_500k, one_word, "statusbar")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(palette_keystroke_500k, two_words, "view src")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
