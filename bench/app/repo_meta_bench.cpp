// A tab's metadata load on a large repository (100,000 commits, 5,000 refs, a tree of 100,000 files):
// each phase of the full load, the light load, and N background tabs starting together (their loads
// go through the git gate one at a time), each against git running the load's two heaviest queries
// alone (`status` and the 2,000-commit `log` of all refs), taken in turns in the same run, with the
// number of git processes each started.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "../fixture.h"
#include "git/repo.h"
#include "loading/meta.h"
#include "services/git_gate.h"
#include "temp_repo.h"
#include "text/text.h"

namespace tavrine {
using app::load_meta;
using app::MetaInput;
using app::MetaPhases;
using app::RepoMeta;
namespace {

using Clock = std::chrono::steady_clock;
double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct BigRepo {
    testing::TempRepo repo;
    BigRepo() {
        std::string stream;
        stream.reserve(40'000'000);
        // The first commit holds every file; the others change one file each.
        stream += "blob\nmark :1\ndata 2\nx\n\n";
        constexpr size_t COMMITS = 100'000, FILES = 100'000, REFS = 5'000;
        for (size_t n = 0; n < COMMITS; ++n) {
            std::string subject = fmt::format("Change {}", n);
            stream += fmt::format("commit refs/heads/main\nmark :{}\n", n + 2);
            stream += fmt::format("committer A U Thor <a@example.com> {} +0000\n", 1'600'000'000 + n);
            stream += fmt::format("data {}\n{}\n", subject.size(), subject);
            if (n > 0) stream += fmt::format("from :{}\n", n + 1);
            if (n == 0) {
                for (size_t f = 0; f < FILES; ++f)
                    stream += fmt::format("M 100644 :1 d{}/f{}.txt\n", f % 300, f);
            } else {
                stream += fmt::format("M 100644 inline d{}/f{}.txt\ndata {}\n{}\n", n % 300, n % FILES,
                                      subject.size(), subject);
            }
            stream += '\n';
            if (n % (COMMITS / (REFS / 2)) == 0 && n > 0) {
                stream += fmt::format("reset refs/heads/b{}\nfrom :{}\n\n", n, n + 2);
                stream += fmt::format("reset refs/tags/t{}\nfrom :{}\n\n", n, n + 2);
            }
        }
        bench::git(repo, {"fast-import", "--quiet"}, stream);
        bench::git(repo, {"reset", "-q", "--hard", "main"});
        bench::git(repo, {"branch", "-q", "feature", "HEAD~5"});
        bench::git(repo, {"checkout", "-q", "feature"});
        repo.write("d1/f1.txt", "edited\n");
        bench::git(repo, {"status", "--porcelain"});  // refresh the index stamps once
    }
};

BigRepo& fixture() {
    static BigRepo big;
    return big;
}

// git's two heaviest queries of the load, one after the other, alone.
double git_alone(const Repo& repo) {
    auto start = Clock::now();
    (void)repo.output({"status", "--porcelain=v1", "-z", "--untracked-files=all"});
    (void)repo.output({"log", "-z", "--max-count=2000", "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%ai%x1f%s",
                       "HEAD", "--branches", "--remotes", "--tags", "--"});
    return ms(Clock::now() - start);
}

void BM_FullLoad(benchmark::State& state) {
    auto repo = fixture().repo.repo();
    std::vector<double> first, second, finish, whole, git;
    size_t processes = 0;
    for (auto _ : state) {
        git.push_back(git_alone(repo));
        size_t before = git::GIT_CALLS.load();
        MetaPhases phases;
        auto start = Clock::now();
        RepoMeta meta = load_meta(MetaInput{{}, repo, "main", false, false, {}}, &phases);
        whole.push_back(ms(Clock::now() - start));
        processes = git::GIT_CALLS.load() - before;
        first.push_back(ms(phases.first));
        second.push_back(ms(phases.second));
        finish.push_back(ms(phases.finish));
        benchmark::DoNotOptimize(meta);
    }
    double g = bench::median(git);
    state.counters["phase1_vs_git"] = bench::median(first) / g;
    state.counters["phase2_vs_git"] = bench::median(second) / g;
    state.counters["finish_vs_git"] = bench::median(finish) / g;
    state.counters["load_vs_git"] = bench::median(whole) / g;
    state.counters["git_processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_FullLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LightLoad(benchmark::State& state) {
    auto repo = fixture().repo.repo();
    RepoMeta previous = load_meta(MetaInput{{}, repo, "main", false, false, {}});
    std::vector<double> light, git;
    size_t processes = 0;
    for (auto _ : state) {
        git.push_back(git_alone(repo));
        size_t before = git::GIT_CALLS.load();
        auto start = Clock::now();
        RepoMeta meta = load_meta(MetaInput{previous, repo, "main", true, false, {}});
        light.push_back(ms(Clock::now() - start));
        processes = git::GIT_CALLS.load() - before;
        benchmark::DoNotOptimize(meta);
    }
    state.counters["light_vs_git"] = bench::median(light) / bench::median(git);
    state.counters["git_processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_LightLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

// N background tabs asking at start: their loads queue at the gate; the time until the last one
// finished against N times one load taken alone in the same run.
void BM_BackgroundTabsAtStart(benchmark::State& state) {
    auto repo = fixture().repo.repo();
    const auto tabs = static_cast<size_t>(state.range(0));
    std::vector<double> together, single;
    for (auto _ : state) {
        auto one = Clock::now();
        benchmark::DoNotOptimize(load_meta(MetaInput{{}, repo, "main", false, false, {}}));
        single.push_back(ms(Clock::now() - one));

        std::mutex mutex;
        std::condition_variable done;
        size_t finished = 0;
        std::vector<std::thread> jobs;
        auto start = Clock::now();
        for (size_t i = 0; i < tabs; ++i) {
            app::acquire_git_gate({}, [&](app::GitGuard guard) {
                std::lock_guard lock(mutex);
                jobs.emplace_back([&, held = std::make_shared<app::GitGuard>(std::move(guard))] {
                    benchmark::DoNotOptimize(load_meta(MetaInput{{}, repo, "main", false, false, {}}));
                    {
                        std::lock_guard lock(mutex);
                        ++finished;
                    }
                    done.notify_all();
                    held->release();
                });
            });
        }
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished == tabs; });
        together.push_back(ms(Clock::now() - start));
        lock.unlock();
        for (auto& j : jobs) j.join();
    }
    state.counters["all_vs_n_loads"] =
        bench::median(together) / (bench::median(single) * static_cast<double>(tabs));
}
BENCHMARK(BM_BackgroundTabsAtStart)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tavrine

int main(int argc, char** argv) {
    ::setenv("TAVRINE_COUNT_GIT", "1", 1);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
