// Filtering per keystroke against the 8 ms budget: 100,000 and 500,000 realistic paths (40-80 bytes,
// a few upper-case and accented) for queries of the kinds people type, and the branch picker with
// 20,000 refs filtering and folding. "of_budget" is the mean time of one filter run over 8 ms. Every
// query's matches and scores must be those of the plain reference that matches one name at a time; a
// comparison with an earlier revision is scripts/bench-compare's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/generated_paths.h"
#include "fuzzy/fuzzy.h"
#include "fuzzy/fuzzy_test_support.h"
#include "pickers/branch_picker.h"
#include "temp_repo.h"

namespace {

using namespace tavrine;
using namespace tavrine::app;
using Clock = std::chrono::steady_clock;

constexpr double BUDGET_SECONDS = 0.008;

std::vector<std::string> make_paths(size_t count) { return bench::generated_paths(count, false); }

const fuzzy::Haystacks& haystacks(size_t count) {
    static std::vector<std::pair<size_t, fuzzy::Haystacks>> made;
    for (auto& [n, h] : made)
        if (n == count) return h;
    fuzzy::Haystacks h;
    for (const auto& path : make_paths(count)) h.add(path);
    made.emplace_back(count, std::move(h));
    return made.back().second;
}

void report(benchmark::State& state, double seconds, size_t matches) {
    state.counters["of_budget"] = seconds / double(state.iterations()) / BUDGET_SECONDS;
    state.counters["matches"] = double(matches);
}

// Whether filtering gave what matching one name at a time gives: the same matches in the same order
// with the same scores.
bool same_as_reference(const fuzzy::Pattern& pattern, const fuzzy::Haystacks& names,
                       const std::vector<fuzzy::Match>& got) {
    fuzzy::Matcher matcher;
    const std::vector<fuzzy::Match> expected = fuzzy::test::one_at_a_time(pattern, names, matcher);
    if (got.size() != expected.size()) return false;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].index != expected[i].index || got[i].score != expected[i].score) return false;
    return true;
}

void filter_paths(benchmark::State& state, const char* query) {
    const auto& names = haystacks(size_t(state.range(0)));
    fuzzy::Matcher matcher;
    fuzzy::Pattern pattern = fuzzy::Pattern::parse(query);
    std::vector<fuzzy::Match> out;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        matcher.filter(pattern, names, {}, true, out);
        benchmark::DoNotOptimize(out.data());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (!same_as_reference(pattern, names, out)) state.SkipWithError("results differ from the reference");
    report(state, seconds, out.size());
}

#define PATH_QUERY(name, query) \
    BENCHMARK_CAPTURE(filter_paths, name, query)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond)
PATH_QUERY(one_letter, "s");
PATH_QUERY(three_letters, "flv");
PATH_QUERY(two_words, "src view");
PATH_QUERY(no_match, "zqxj");
PATH_QUERY(upper_case, "DiffP");
PATH_QUERY(accented, "café");
PATH_QUERY(accented_cased, "Modèls");
PATH_QUERY(twenty_chars, "components/widgets/f");

// Typing "file" letter by letter, each step narrowing the one before.
void narrowing_keystrokes(benchmark::State& state) {
    const auto& names = haystacks(100000);
    fuzzy::Matcher matcher;
    double seconds = 0;
    size_t keystrokes = 0;
    for (auto _ : state) {
        fuzzy::Filter filter;
        std::string query;
        auto start = Clock::now();
        for (char c : std::string("file")) {
            query += c;
            filter.update(query, names, matcher);
            ++keystrokes;
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["of_budget"] = seconds / double(keystrokes) / BUDGET_SECONDS;
}
BENCHMARK(narrowing_keystrokes)->Unit(benchmark::kMillisecond);

// A picker over 20,000 refs: locals, remotes without a local namesake (folded) and tags.
void picker_20000_refs(benchmark::State& state, const char* query) {
    static testing::TempRepo repo;
    BranchPickerSetup setup;
    setup.mode = PickerMode::Base;
    setup.current = "main";
    auto paths = make_paths(20000);
    for (size_t i = 0; i < paths.size(); ++i) {
        BranchInfo info;
        info.name = (i % 3 == 0 ? "origin/" : "") + paths[i].substr(0, 20 + i % 20) + std::to_string(i);
        info.is_remote = i % 3 == 0;
        info.tip = std::string(40, 'a');
        info.date = int64_t(i);
        if (i % 10 == 9) {
            setup.tags.push_back(TagInfo{"v" + std::to_string(i), info.tip, std::nullopt, int64_t(i)});
        } else {
            setup.branches.push_back(std::move(info));
        }
    }
    BranchPicker picker(repo.repo(), setup);
    double seconds = 0;
    for (auto _ : state) {
        picker.on_query_changed("");
        auto start = Clock::now();
        picker.on_query_changed(query);
        benchmark::DoNotOptimize(picker.rows().data());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    report(state, seconds, picker.rows().size());
}
BENCHMARK_CAPTURE(picker_20000_refs, blank_and_folded, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(picker_20000_refs, one_letter, "s")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(picker_20000_refs, two_words, "src view")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
