// Listing 20,000 refs: parsing for-each-ref's output alone, and the whole query on a real repository
// (5,000 local branches, 100 of them with upstreams, 12,000 remote-tracking branches, 3,000 tags).
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "branch.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

constexpr size_t LOCAL = 5000, REMOTE = 12000, TAGS = 3000;

std::string synthetic_output() {
    std::string out;
    auto id = [](size_t n) { return fmt::format("{:040x}", n * 2654435761u); };
    auto line = [&](std::string_view ref, size_t n, std::string_view upstream, std::string_view track,
                    std::string_view type, std::string_view peeled, std::string_view peeled_type) {
        out += fmt::format("{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f\x1f{}\x1f{}\x1f{}\x1f{}\n", ref, id(n),
                           n == 0 ? "*" : "", upstream, track, 1700000000 + n, type, peeled, peeled_type,
                           1700000000 + n);
    };
    for (size_t i = 0; i < LOCAL; ++i) {
        bool tracked = i % 50 == 0;
        line(fmt::format("refs/heads/feature/topic-{}", i), i, tracked ? fmt::format("origin/topic-{}", i) : "",
             tracked ? "ahead 3, behind 12" : "", "commit", "", "");
    }
    for (size_t i = 0; i < REMOTE; ++i) {
        line(fmt::format("refs/remotes/origin/team/branch-{}", i), i, "", "", "commit", "", "");
    }
    for (size_t i = 0; i < TAGS; ++i) {
        bool annotated = i % 2 == 0;
        line(fmt::format("refs/tags/v{}.{}.{}", i / 100, i / 10 % 10, i % 10), i, "", "",
             annotated ? "tag" : "commit", annotated ? id(i + 1) : "", annotated ? "commit" : "");
    }
    return out;
}

void BM_ParseRefs(benchmark::State& state) {
    const std::string output = synthetic_output();
    for (auto _ : state) {
        auto refs = branch::parse_refs(output);
        benchmark::DoNotOptimize(refs.branches.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
    state.counters["refs"] = LOCAL + REMOTE + TAGS;
}
BENCHMARK(BM_ParseRefs)->Unit(benchmark::kMillisecond);

void BM_RefsOfARepository(benchmark::State& state) {
    testing::TempRepo repo;
    std::vector<std::string> commits;
    for (int i = 0; i < 20; ++i) commits.push_back(repo.commit_file("f.txt", fmt::format("{}\n", i), "c"));
    std::string updates;
    for (size_t i = 0; i < LOCAL; ++i) {
        updates += fmt::format("create refs/heads/feature/topic-{} {}\n", i, commits[i % 20]);
    }
    for (size_t i = 0; i < REMOTE; ++i) {
        updates += fmt::format("create refs/remotes/origin/team/branch-{} {}\n", i, commits[(i + 7) % 20]);
    }
    for (size_t i = 0; i < TAGS; ++i) updates += fmt::format("create refs/tags/t{} {}\n", i, commits[i % 20]);
    repo.git_raw({"update-ref", "--stdin"}, updates);
    repo.git({"pack-refs", "--all"});
    for (size_t i = 0; i < LOCAL; i += LOCAL / 100) {
        repo.git({"branch", "-q", "--set-upstream-to", fmt::format("origin/team/branch-{}", i),
                  fmt::format("feature/topic-{}", i)});
    }
    auto handle = repo.repo();
    size_t count = 0;
    for (auto _ : state) {
        auto refs = handle.refs();
        if (!refs) {
            state.SkipWithError(refs.error().full().c_str());
            break;
        }
        count = refs->branches.size() + refs->tags.size();
    }
    state.counters["refs"] = static_cast<double>(count);
}
BENCHMARK(BM_RefsOfARepository)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine

BENCHMARK_MAIN();
