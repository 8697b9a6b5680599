// Discarding and undoing at scale: 10,000 paths (half tracked and edited, half untracked) saved through one
// fast-import, restored and deleted in batched argument lists, then put back from one streamed cat-file;
// and a large binary, to show that its content is streamed rather than held in memory.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "git/repo.h"
#include "staging/discard.h"
#include "staging/undo.h"
#include "temp_repo.h"

namespace {

using namespace tavrine;

constexpr int PATHS = 10'000;

// Git runs are counted only when this is set before the first one.
const bool counting_git = (::setenv("TAVRINE_COUNT_GIT", "1", 1), true);

// 5,000 committed files in 100 folders, and the 5,000 untracked files that sit beside them when dirty.
struct ManyPaths {
    testing::TempRepo repo;
    std::vector<std::string> paths;

    ManyPaths() {
        for (int i = 0; i < PATHS; ++i) {
            paths.push_back("src/module" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".txt");
        }
        for (int i = 0; i < PATHS; i += 2) repo.write(paths[i], "committed " + std::to_string(i) + "\n");
        repo.commit("base");
        bench::check_setup("5,000 committed files");
    }

    void make_dirty() const {
        for (int i = 0; i < PATHS; ++i) repo.write(paths[i], "work in progress " + std::to_string(i) + "\n");
        bench::check_setup("5,000 changed files");
    }
};

size_t git_calls() { return git::GIT_CALLS.load(); }

void per_path_counters(benchmark::State& state, size_t calls) {
    state.counters["per_path"] = benchmark::Counter(
        PATHS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["git_runs"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
}

long max_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A 128 MiB binary discarded and put back: the peak memory of the process grows by far less than that.
// It runs first, so that no earlier benchmark has raised the peak already.
void BM_DiscardAndUndoLargeBinary(benchmark::State& state) {
    testing::TempRepo repo;
    const size_t size = 128u << 20;
    {
        std::string chunk(1 << 20, '\0');
        std::mt19937 random(3);
        std::FILE* out = std::fopen((repo / "big.bin").c_str(), "wb");
        for (size_t written = 0; written < size; written += chunk.size()) {
            for (char& c : chunk) c = static_cast<char>(random());
            std::fwrite(chunk.data(), 1, chunk.size(), out);
        }
        std::fclose(out);
    }
    Repo r = repo.repo();
    std::vector<std::string> paths{"big.bin"};
    long rss_before = max_rss_kib();
    for (auto _ : state) {
        auto undo = discard::discard_paths(r, paths);
        if (!undo) {
            state.SkipWithError("discard failed");
            break;
        }
        auto skipped = discard::undo_discard(r, *undo);
        if (!skipped || !skipped->empty()) state.SkipWithError("undo failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(max_rss_kib() - rss_before) / 1024.0;
}
BENCHMARK(BM_DiscardAndUndoLargeBinary)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Runs `measured` once per iteration after `prepare`, timing only `measured` and counting its git runs.
template <class Prepare, class Measured>
void run_per_path(benchmark::State& state, Prepare prepare, Measured measured) {
    size_t calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto prepared = prepare();
        size_t before = git_calls();
        state.ResumeTiming();
        bool ok = measured(prepared);
        state.PauseTiming();
        calls += git_calls() - before;
        if (!ok) state.SkipWithError("the operation failed");
        state.ResumeTiming();
    }
    per_path_counters(state, calls);
}

void BM_Discard10kPaths(benchmark::State& state) {
    static ManyPaths many;
    Repo repo = many.repo.repo();
    run_per_path(
        state, [&] { return (many.make_dirty(), 0); },
        [&](int) {
            auto undo = discard::discard_paths(repo, many.paths);
            return undo && undo->backups.size() == PATHS;
        });
}
BENCHMARK(BM_Discard10kPaths)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Undo10kPaths(benchmark::State& state) {
    static ManyPaths many;
    Repo repo = many.repo.repo();
    run_per_path(
        state,
        [&] {
            many.make_dirty();
            return discard::discard_paths(repo, many.paths).value_or(discard::Undo{});
        },
        [&](const discard::Undo& undo) {
            auto skipped = discard::undo_discard(repo, undo);
            return undo.backups.size() == PATHS && skipped && skipped->empty();
        });
}
BENCHMARK(BM_Undo10kPaths)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
