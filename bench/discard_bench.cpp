// Discarding and undoing at scale: 10,000 paths (half tracked and edited, half untracked) saved through one
// fast-import, restored and deleted in batched argument lists, then put back from one streamed cat-file;
// and a large binary, to show that its content is streamed rather than held in memory. Each is timed
// against git alone doing the same work on the same files in the same run, interleaved, and reported as
// the ratio of the medians (`over_git`, below 1 when faster than git).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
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

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs git in the work tree with `input` on its standard input (and `index` as its index file when
// given); the seconds it took.
double time_git(const Repo& repo, const Args& args, const std::string& input = {},
                const std::string& index = {}) {
    cmd::Command command = repo.command(args);
    if (!index.empty()) command.env("GIT_INDEX_FILE", index);
    auto start = Clock::now();
    auto out = cmd::run(std::move(command), input);
    double seconds = seconds_since(start);
    if (!out || !out->success()) bench::setup_failed("git " + args.front());
    return seconds;
}

// Times ours and git's alternately, each after its own `prepare`, so that a load on the machine falls on
// both alike; the ratio of their medians goes into the counters.
template <class Prepare, class Ours, class Git>
void against_git(benchmark::State& state, Prepare prepare, Ours ours, Git git) {
    std::vector<double> our_times, git_times;
    size_t calls = 0;
    for (auto _ : state) {
        auto run_git = [&] {
            auto prepared = prepare();
            git_times.push_back(git(prepared));
        };
        if (our_times.size() % 2 == 1) run_git();
        auto prepared = prepare();
        size_t before = git_calls();
        auto start = Clock::now();
        bool ok = ours(prepared);
        our_times.push_back(seconds_since(start));
        calls += git_calls() - before;
        if (our_times.size() % 2 == 0) run_git();
        state.SetIterationTime(our_times.back());
        if (!ok) {
            state.SkipWithError("the operation failed");
            break;
        }
    }
    state.counters["over_git"] = bench::median(our_times) / bench::median(git_times);
    state.counters["git_ms"] = bench::median(git_times) * 1e3;
    state.counters["git_runs"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
}

long max_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A 128 MiB binary discarded and put back: the peak memory of the process grows by far less than that.
// git's share is the same round trip by hand: `git hash-object -w` of the file, then `git cat-file blob`
// of its id into it. It runs first, so that no earlier benchmark has raised the peak already.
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
    std::string id = bench::git(repo, {"hash-object", "big.bin"});
    id.resize(id.find_last_not_of('\n') + 1);
    long rss_before = max_rss_kib();
    against_git(
        state, [] { return 0; },
        [&](int) {
            auto undo = discard::discard_paths(r, paths);
            if (!undo) return false;
            auto skipped = discard::undo_discard(r, *undo);
            return skipped && skipped->empty();
        },
        [&](int) {
            double seconds = time_git(r, {"hash-object", "-w", "big.bin"});
            // The blob goes straight into the file, never through this process's memory.
            cmd::Command command("sh");
            command.arg("-c").arg("exec git cat-file blob \"$0\" > big.bin").arg(id).current_dir(repo.path());
            auto start = Clock::now();
            auto out = cmd::run(std::move(command));
            if (!out || !out->success()) bench::setup_failed("git cat-file blob");
            return seconds + seconds_since(start);
        });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(max_rss_kib() - rss_before) / 1024.0;
}
BENCHMARK(BM_DiscardAndUndoLargeBinary)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// git's share of a discard: saving every file (`git hash-object -w --stdin-paths`), restoring the tracked
// ones (`git restore --worktree`) and deleting the untracked ones, as `git clean` would.
void BM_Discard10kPaths(benchmark::State& state) {
    static ManyPaths many;
    Repo repo = many.repo.repo();
    std::string all, tracked;
    for (int i = 0; i < PATHS; ++i) {
        all += many.paths[i] + "\n";
        if (i % 2 == 0) tracked += many.paths[i] + '\0';
    }
    against_git(
        state, [&] { return (many.make_dirty(), 0); },
        [&](int) {
            auto undo = discard::discard_paths(repo, many.paths);
            return undo && undo->backups.size() == PATHS;
        },
        [&](int) {
            double seconds = time_git(repo, {"hash-object", "-w", "--stdin-paths"}, all);
            seconds += time_git(
                repo, {"restore", "--worktree", "--pathspec-from-file=-", "--pathspec-file-nul"}, tracked);
            auto start = Clock::now();
            for (int i = 1; i < PATHS; i += 2) ::unlink((many.repo / many.paths[i]).c_str());
            return seconds + seconds_since(start);
        });
}
BENCHMARK(BM_Discard10kPaths)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// git's share of an undo: `git checkout-index` writing the same 10,000 saved blobs to the same paths, from
// an index of its own that holds them.
void BM_Undo10kPaths(benchmark::State& state) {
    static ManyPaths many;
    Repo repo = many.repo.repo();
    std::string index = many.repo.git_dir() + "/bench-saved-index";
    bool indexed = false;
    against_git(
        state,
        [&] {
            many.make_dirty();
            auto undo = discard::discard_paths(repo, many.paths).value_or(discard::Undo{});
            if (!indexed && undo.backups.size() == PATHS) {
                std::string entries;
                for (const discard::Backup& backup : undo.backups)
                    entries += "100644 " + backup.saved->id + "\t" + backup.path + "\n";
                time_git(repo, {"update-index", "--index-info"}, entries, index);
                indexed = true;
            }
            return undo;
        },
        [&](const discard::Undo& undo) {
            auto skipped = discard::undo_discard(repo, undo);
            return undo.backups.size() == PATHS && skipped && skipped->empty();
        },
        [&](const discard::Undo&) {
            return time_git(repo, {"checkout-index", "-f", "-a"}, {}, index);
        });
}
BENCHMARK(BM_Undo10kPaths)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
