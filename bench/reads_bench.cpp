// Repository reads at scale: the porcelain status parser, one batch object read for many names, and the
// scan for folders that hold anything not ignored.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "git/objects.h"
#include "git/paths.h"
#include "git/repo.h"
#include "git/status.h"
#include "temp_repo.h"

namespace {

using namespace tavrine;

// One million records: mostly modified files, some untracked, renames with their sources, conflicts.
const std::string& million_records() {
    static const std::string output = [] {
        std::string out;
        out.reserve(40'000'000);
        for (int i = 0; i < 1'000'000; ++i) {
            std::string path = "src/module" + std::to_string(i % 1000) + "/file" + std::to_string(i) + ".cpp";
            switch (i % 10) {
            case 0: out += "?? " + path; break;
            case 1: out += "R  " + path + '\0' + path + ".old"; break;
            case 2: out += "UU " + path; break;
            default: out += " M " + path; break;
            }
            out += '\0';
        }
        return out;
    }();
    return output;
}

void BM_ParseStatusMillionRecords(benchmark::State& state) {
    const auto& output = million_records();
    for (auto _ : state) {
        auto status = WorktreeStatus::parse(output);
        benchmark::DoNotOptimize(status.changed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_ParseStatusMillionRecords)->Unit(benchmark::kMillisecond);

// A repository holding 50,000 small blobs, written in one fast-import pack.
struct BlobRepo {
    testing::TempRepo repo;
    std::vector<std::string> ids;
    BlobRepo() {
        std::string stream;
        for (int i = 0; i < 50'000; ++i) {
            std::string content = "blob number " + std::to_string(i) + "\n" + std::string(200, 'x') + "\n";
            stream += "blob\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
        }
        bench::git(repo, {"fast-import", "--quiet"}, stream);
        auto listed = bench::git(repo, {"cat-file", "--batch-all-objects", "--batch-check=%(objectname)"});
        size_t start = 0;
        while (start < listed.size()) {
            size_t nl = listed.find('\n', start);
            ids.push_back(listed.substr(start, nl - start));
            start = nl + 1;
        }
    }
};

void BM_CatBatch50kNames(benchmark::State& state) {
    static BlobRepo blobs;
    auto repo = blobs.repo.repo();
    for (auto _ : state) {
        auto got = objects::cat_batch(repo, blobs.ids, 8000, NO_LIMIT);
        if (!got || got->size() != blobs.ids.size()) state.SkipWithError("cat_batch failed");
        benchmark::DoNotOptimize(got);
    }
    state.counters["names"] = static_cast<double>(blobs.ids.size());
}
BENCHMARK(BM_CatBatch50kNames)->Unit(benchmark::kMillisecond);

// About 210,000 untracked folders: a tree 20 x 20 x 20 x 25 wide beside 20 chains 100 folders deep (one
// scan pass per level), next to tracked files and an ignored build folder.
struct DeepTree {
    testing::TempRepo repo;
    DeepTree() {
        repo.write(".gitignore", "build/\n");
        repo.write("tracked/a.txt", "a\n");
        repo.commit("tracked");
        repo.write("build/out/x.o", "o");
        auto make = [](const std::string& dir) { ::mkdir(dir.c_str(), 0755); };
        std::string wide = repo / "wide";
        make(wide);
        for (int a = 0; a < 20; ++a) {
            std::string da = wide + "/a" + std::to_string(a);
            make(da);
            for (int b = 0; b < 20; ++b) {
                std::string db = da + "/b" + std::to_string(b);
                make(db);
                for (int c = 0; c < 20; ++c) {
                    std::string dc = db + "/c" + std::to_string(c);
                    make(dc);
                    testing::write_file(dc + "/file.txt", "x\n");
                    for (int d = 0; d < 25; ++d) make(dc + "/d" + std::to_string(d));
                }
            }
        }
        std::string deep = repo / "deep";
        make(deep);
        for (int chain = 0; chain < 20; ++chain) {
            std::string dir = deep + "/c" + std::to_string(chain);
            make(dir);
            for (int depth = 0; depth < 100; ++depth) make(dir += "/d" + std::to_string(depth));
            testing::write_file(dir + "/leaf.txt", "leaf\n");
        }
        bench::check_setup("210,000 folders");
    }
};

void BM_UnignoredDirsDeepTree(benchmark::State& state) {
    static DeepTree tree;
    auto repo = tree.repo.repo();
    for (auto _ : state) {
        auto dirs = paths::unignored_dirs(repo, {});
        benchmark::DoNotOptimize(dirs);
        state.counters["folders"] = static_cast<double>(dirs.size());
    }
}
BENCHMARK(BM_UnignoredDirsDeepTree)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The fixtures hold hundreds of thousands of files and folders: they are made on a memory file system
// when there is one, so that making and removing them does not dwarf what is measured.
int main(int argc, char** argv) {
    if (::access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
