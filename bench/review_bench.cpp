// Reading a branch's review: Store::events over a large main log, alone and with spools in three linked
// work trees that repeat part of it. There is no git command to compare with, so after the benchmarks
// the program prints each read as a ratio of the time it is allowed (the median of 15 runs; the reader
// uses several threads for long logs, so their processor time is printed beside it), and a
// `tavrine resolve ID TEXT` on a 200,000-line log as a ratio of one plain read of that log.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "cli.h"
#include "fixture.h"
#include "review/review.h"
#include "review_log.h"
#include "temp_repo.h"

namespace {

using namespace tavrine;
using namespace tavrine::review;
using bench::synthetic_log;

struct Fixture {
    testing::TempRepo repo;
    testing::TempDir others;
    std::unique_ptr<Store> store;

    Fixture(size_t lines, int spools) {
        repo.commit_file("a.txt", "a\n", "first");
        store = std::make_unique<Store>(Store::for_branch(repo.repo(), "main"));
        testing::write_file(store->main_log, synthetic_log(lines));
        for (int i = 0; i < spools; ++i) {
            std::string root = others / ("wt" + std::to_string(i));
            repo.git({"worktree", "add", "-q", root, "-b", "wt" + std::to_string(i)});
            // Each spool repeats the log's last 500 lines and adds 500 of its own.
            testing::write_file(root + "/.tavrine/spool/main.jsonl",
                                synthetic_log(500, lines - 500) + synthetic_log(500, lines + 1000 * i));
        }
        bench::check_setup("review log and spools");
    }
};

void BM_StoreEvents(benchmark::State& state) {
    Fixture fixture(static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)));
    size_t count = 0;
    for (auto _ : state) {
        auto events = fixture.store->events();
        if (!events) state.SkipWithError(events.error().full().c_str());
        count = events ? events->size() : 0;
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = static_cast<double>(count);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StoreEvents)->Args({10000, 0})->Args({100000, 3})->Unit(benchmark::kMillisecond);

void BM_ParseLine(benchmark::State& state) {
    std::string log = synthetic_log(4);
    auto first = log.substr(0, log.find('\n'));
    for (auto _ : state) benchmark::DoNotOptimize(LoggedEvent::parse_line(first));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(first.size()));
}
BENCHMARK(BM_ParseLine);

void BM_EncodeLine(benchmark::State& state) {
    std::string log = synthetic_log(4);
    auto event = LoggedEvent::parse_line(log.substr(0, log.find('\n')));
    for (auto _ : state) benchmark::DoNotOptimize(event->encode_line());
}
BENCHMARK(BM_EncodeLine);

// The reads the application makes while the user waits, with the time each may take.
struct Budget {
    const char* name;
    size_t lines;
    int spools;
    double milliseconds;
};
constexpr Budget BUDGETS[] = {
    {"10,000 lines", 10000, 0, 10.0},
    {"100,000 lines with three spools", 100000, 3, 150.0},
};

double cpu_milliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The wall-clock time of one read, and in `cpu` the processor time of every thread of this process
// meanwhile (the reader may use several).
double read_milliseconds(const Store& store, double* cpu = nullptr) {
    double cpu_start = cpu_milliseconds();
    auto start = std::chrono::steady_clock::now();
    auto events = store.events();
    auto end = std::chrono::steady_clock::now();
    if (cpu) *cpu = cpu_milliseconds() - cpu_start;
    benchmark::DoNotOptimize(events);
    if (!events) std::fprintf(stderr, "Store::events failed: %s\n", events.error().full().c_str());
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> times) {
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    return times[times.size() / 2];
}

void print_budget_ratios() {
    constexpr int ROUNDS = 15;
    for (auto& budget : BUDGETS) {
        Fixture fixture(budget.lines, budget.spools);
        (void)read_milliseconds(*fixture.store);  // the files into the page cache
        std::vector<double> times, cpu_times;
        for (int round = 0; round < ROUNDS; ++round) {
            double cpu = 0;
            times.push_back(read_milliseconds(*fixture.store, &cpu));
            cpu_times.push_back(cpu);
        }
        std::printf("Store::events, %s: %.2f× of the %.0f ms budget (processor time of all threads: %.2f×)\n",
                    budget.name, median(times) / budget.milliseconds, budget.milliseconds,
                    median(cpu_times) / budget.milliseconds);
    }
}

// `tavrine resolve ID TEXT` run in this process (its output dropped), in milliseconds.
double resolve_milliseconds(const Fixture& fixture, const std::string& id) {
    std::vector<std::string> args{"tavrine", "--repo", fixture.repo.path(), "resolve", id, "Done."};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    std::ostringstream dropped;
    auto* kept = std::cout.rdbuf(dropped.rdbuf());
    auto start = std::chrono::steady_clock::now();
    int code = cli::main(static_cast<int>(argv.size()), argv.data());
    auto end = std::chrono::steady_clock::now();
    std::cout.rdbuf(kept);
    if (code != 0) std::fprintf(stderr, "tavrine resolve failed with %d\n", code);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void print_resolve_ratio() {
    constexpr int ROUNDS = 7;
    Fixture fixture(200000, 0);
    (void)read_milliseconds(*fixture.store);
    std::vector<double> reads, resolves;
    for (int round = 0; round < ROUNDS; ++round) {
        reads.push_back(read_milliseconds(*fixture.store));
        resolves.push_back(resolve_milliseconds(fixture, "100000"));
    }
    std::printf("tavrine resolve ID TEXT, 200,000 lines: %.2f× one read of the log\n",
                median(resolves) / median(reads));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_budget_ratios();
    print_resolve_ratio();
    return 0;
}
