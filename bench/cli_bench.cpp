// The `tavrine` program as agents run it: a fresh process for every command. `tavrine comments` in a
// repository whose review log holds 10,000 lines is timed against the same command in a repository
// built the same way with an empty log (a `tavrine` that reads nothing), the two run in turn; after the
// benchmarks the program prints the median of each, and their ratio, which may be at most 2.
//
// The program timed is the one built beside this benchmark, or the one named by --tavrine=PATH (to time
// an earlier build with the same fixture).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "review/review.h"
#include "review_log.h"
#include "temp_repo.h"

extern char** environ;

namespace {

using namespace tavrine;

std::string program = TAVRINE_CLI;

// A repository with one commit whose review of main holds `lines` lines (an empty file for none).
struct Repository {
    testing::TempRepo repo;
    explicit Repository(size_t lines) {
        repo.commit_file("a.txt", "a\n", "first");
        testing::write_file(Store::for_branch(repo.repo(), "main").main_log, bench::synthetic_log(lines));
        bench::check_setup("repository with a review log");
    }
};

struct Timing {
    double wall_ms = 0;
    double cpu_ms = 0;  // the child's user and system time
};

double ms(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Runs the program with `args` in `dir`, its output dropped, as a fresh process.
Timing run(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) bench::setup_failed("can't start " + program + ": " + std::strerror(failed));
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) bench::setup_failed("lost the tavrine process");
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) bench::setup_failed(program + " failed in " + dir);
    return {std::chrono::duration<double, std::milli>(end - start).count(),
            ms(usage.ru_utime) + ms(usage.ru_stime)};
}

const std::vector<std::string> COMMENTS{"comments"};

void BM_CommentsProcess(benchmark::State& state) {
    Repository fixture(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto timing = run(fixture.repo.path(), COMMENTS);
        state.SetIterationTime(timing.wall_ms / 1e3);
    }
}
BENCHMARK(BM_CommentsProcess)->Arg(0)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HelpProcess(benchmark::State& state) {
    testing::TempDir dir;
    for (auto _ : state) state.SetIterationTime(run(dir.path(), {"--help"}).wall_ms / 1e3);
}
BENCHMARK(BM_HelpProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

void print_ratio() {
    constexpr int ROUNDS = 31;
    Repository empty(0), full(10000);
    (void)run(full.repo.path(), COMMENTS);  // the files into the page cache
    (void)run(empty.repo.path(), COMMENTS);
    std::vector<double> empty_wall, full_wall, empty_cpu, full_cpu;
    for (int round = 0; round < ROUNDS; ++round) {
        // In turn, the first of each pair alternating, so that a change of the machine's load meets both.
        for (int side = 0; side < 2; ++side) {
            bool is_full = (side + round) % 2 == 0;
            auto timing = run(is_full ? full.repo.path() : empty.repo.path(), COMMENTS);
            (is_full ? full_wall : empty_wall).push_back(timing.wall_ms);
            (is_full ? full_cpu : empty_cpu).push_back(timing.cpu_ms);
        }
    }
    double fw = bench::median(full_wall), ew = bench::median(empty_wall);
    double fc = bench::median(full_cpu), ec = bench::median(empty_cpu);
    std::printf(
        "tavrine comments, 10,000 lines: %.1f ms (processor %.1f ms); empty log: %.1f ms (processor %.1f "
        "ms)\n",
        fw, fc, ew, ec);
    std::printf(
        "tavrine comments / empty: %.1f× (at most 2×; processor time %.1f×), median of %d runs each\n",
        fw / ew, ec > 0 ? fc / ec : 0.0, ROUNDS);
}

}  // namespace

int main(int argc, char** argv) {
    // Our own flag first, so that Google Benchmark does not refuse it.
    std::vector<char*> kept;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], "--tavrine=", 10) == 0) {
            program = argv[i] + 10;
        } else {
            kept.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(kept.size());
    benchmark::Initialize(&count, kept.data());
    if (benchmark::ReportUnrecognizedArguments(count, kept.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratio();
    return 0;
}
