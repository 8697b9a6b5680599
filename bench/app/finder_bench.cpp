// The history finder on a repository of 100,000 tracked files: listing them, building and sorting the
// tree and laying out its rows, against `git ls-files` alone taken in turns in the same run; and the
// build per path at 25,000 and at 100,000 paths, which stays level while building stays linear.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <QApplication>

#include <chrono>

#include "../fixture.h"
#include "app/app_bench_main.h"
#include "git/paths.h"
#include "model/file_tree.h"
#include "services/global.h"
#include "services/state.h"
#include "temp_repo.h"

namespace tavrine::app {
namespace {

using Clock = std::chrono::steady_clock;
double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr size_t FILES = 100'000;

// Folders three deep with names that need the digit-aware order ("file9" before "file10").
std::string path_of(size_t f) {
    return fmt::format("src/mod{}/part{}/file{}.txt", f % 211, (f / 211) % 13, f);
}

struct BigTree {
    testing::TempRepo repo;
    BigTree() {
        std::string stream = "blob\nmark :1\ndata 2\nx\n\ncommit refs/heads/main\n";
        stream += "committer A U Thor <a@example.com> 1600000000 +0000\ndata 4\nall\n";
        for (size_t f = 0; f < FILES; ++f) stream += fmt::format("M 100644 :1 {}\n", path_of(f));
        stream += '\n';
        bench::git(repo, {"fast-import", "--quiet"}, stream);
        // The index alone is what the listing reads: no need to write the files out.
        bench::git(repo, {"read-tree", "main"});
        bench::git(repo, {"symbolic-ref", "HEAD", "refs/heads/main"});
    }
};

BigTree& fixture() {
    static BigTree big;
    return big;
}

std::vector<std::string> listing(const Repo& repo) {
    auto paths = paths::tracked_files(repo);
    if (!paths || paths->size() != FILES) bench::setup_failed("git ls-files");
    return std::move(*paths);
}

void finder_on_100k_files(benchmark::State& state) {
    auto repo = fixture().repo.repo();
    std::vector<double> git, whole, tree;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(listing(repo));
        git.push_back(ms(Clock::now() - start));

        start = Clock::now();
        auto paths = listing(repo);
        auto listed = Clock::now();
        FileTree finder(path_of(FILES / 2));
        finder.finish_load(paths);
        auto done = Clock::now();
        whole.push_back(ms(done - start));
        tree.push_back(ms(done - listed));
        if (finder.rows.empty()) state.SkipWithError("no rows");
    }
    double g = bench::median(git);
    state.counters["ls_files_ms"] = g;
    state.counters["finder_vs_ls_files"] = bench::median(whole) / g;
    state.counters["tree_vs_ls_files"] = bench::median(tree) / g;
}
BENCHMARK(finder_on_100k_files)->Unit(benchmark::kMillisecond)->Iterations(7);

void build_per_path_stays_level(benchmark::State& state) {
    auto all = listing(fixture().repo.repo());
    std::vector<std::string> quarter(all.begin(), all.begin() + FILES / 4);
    std::vector<double> small, large;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(build_tree_entries(quarter));
        small.push_back(ms(Clock::now() - start) / static_cast<double>(quarter.size()));
        start = Clock::now();
        benchmark::DoNotOptimize(build_tree_entries(all));
        large.push_back(ms(Clock::now() - start) / static_cast<double>(all.size()));
    }
    // About 1 while the cost per path does not grow with the tree.
    state.counters["per_path_100k_vs_25k"] = bench::median(large) / bench::median(small);
}
BENCHMARK(build_per_path_stays_level)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
