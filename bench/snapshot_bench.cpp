// Work-tree snapshots of a repository with 20,000 tracked files and a .gitignore in every tenth folder:
// the reused snapshot index (its freshness checks included) and a snapshot right after the real index
// changed, which copies the index again.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "fixture.h"
#include "git/repo.h"
#include "git/snapshot.h"
#include "temp_repo.h"

namespace {

using namespace tavrine;

struct WideRepo {
    testing::TempRepo repo;
    WideRepo() {
        for (int folder = 0; folder < 200; ++folder) {
            std::string dir = "src/module" + std::to_string(folder) + "/";
            for (int file = 0; file < 100; ++file) {
                repo.write(dir + "file" + std::to_string(file) + ".cpp",
                           "int f" + std::to_string(file) + ";\n");
            }
            if (folder % 10 == 0) repo.write(dir + ".gitignore", "*.o\n");
        }
        repo.commit("many files");
        for (int i = 0; i < 100; ++i) repo.write("notes/untracked" + std::to_string(i) + ".txt", "note\n");
        bench::check_setup("20,000 files");
    }
};

WideRepo& wide() {
    static WideRepo repo;
    return repo;
}

void BM_SnapshotReused(benchmark::State& state) {
    auto repo = wide().repo.repo();
    if (!snapshot::snapshot_tree(repo)) state.SkipWithError("snapshot failed");
    for (auto _ : state) {
        auto tree = snapshot::snapshot_tree(repo);
        if (!tree) state.SkipWithError("snapshot failed");
        benchmark::DoNotOptimize(tree);
    }
}
BENCHMARK(BM_SnapshotReused)->Unit(benchmark::kMillisecond);

void BM_SnapshotAfterTheIndexChanged(benchmark::State& state) {
    auto repo = wide().repo.repo();
    std::string index = repo.git_dir + "/index";
    for (auto _ : state) {
        state.PauseTiming();
        ::utimensat(AT_FDCWD, index.c_str(), nullptr, 0);  // now: newer than the snapshot index
        state.ResumeTiming();
        auto tree = snapshot::snapshot_tree(repo);
        if (!tree) state.SkipWithError("snapshot failed");
        benchmark::DoNotOptimize(tree);
    }
}
BENCHMARK(BM_SnapshotAfterTheIndexChanged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
