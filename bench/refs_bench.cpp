// Listing 20,000 refs: parsing for-each-ref's output alone, and the whole query on a real repository
// (5,000 local branches, 100 of them with upstreams they are ahead of and behind, 12,000 remote-tracking
// branches, 3,000 tags) against git listing them with the same counts.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "fixture.h"
#include "git/branch.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

using Clock = std::chrono::steady_clock;

// Both benchmarks use these counts. LOCAL must be at least 100, because LOCAL / 100 is the step of
// the loop that sets upstreams and a step of zero would never end it. REMOTE must exceed 4950, the
// highest index used as an upstream.
constexpr size_t LOCAL = 5000, REMOTE = 12000, TAGS = 3000;

// Follows the field order of the for-each-ref format in BM_RefsOfARepository: eleven fields split
// by 0x1f, one ref per line. The doubled separator leaves the work tree path empty.
std::string synthetic_output() {
    std::string out;
    // Different n give different ids, padded with zeros to 40 hex digits: n = 1 gives 32 zeros and
    // then 9e3779b1.
    auto id = [](size_t n) { return fmt::format("{:040x}", n * 2654435761u); };
    auto line = [&](std::string_view ref, size_t n, std::string_view upstream, std::string_view track,
                    std::string_view type, std::string_view peeled, std::string_view peeled_type) {
        out += fmt::format("{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f\x1f{}\x1f{}\x1f{}\x1f{}\n", ref, id(n),
                           n == 0 ? "*" : "", upstream, track, 1700000000 + n, type, peeled, peeled_type,
                           1700000000 + n);
    };
    for (size_t i = 0; i < LOCAL; ++i) {
        // 5,000 / 50 makes 100 tracked branches, as many as the repository benchmark sets up.
        bool tracked = i % 50 == 0;
        line(fmt::format("refs/heads/feature/topic-{}", i), i,
             tracked ? fmt::format("origin/topic-{}", i) : "", tracked ? "ahead 3, behind 12" : "", "commit",
             "", "");
    }
    for (size_t i = 0; i < REMOTE; ++i) {
        line(fmt::format("refs/remotes/origin/team/branch-{}", i), i, "", "", "commit", "", "");
    }
    for (size_t i = 0; i < TAGS; ++i) {
        bool annotated = i % 2 == 0;
        // The digits of i make the version, so no name repeats: 1234 becomes v12.3.4.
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
    // The remote-tracking branches belong to a configured remote, or no upstream can be set to them.
    bench::git(repo, {"remote", "add", "origin", repo.url()});
    std::string updates;
    for (size_t i = 0; i < LOCAL; ++i) {
        updates += fmt::format("create refs/heads/feature/topic-{} {}\n", i, commits[i % 20]);
    }
    for (size_t i = 0; i < REMOTE; ++i) {
        // The shift by 7 keeps each upstream off the commit of its local branch, so there is a
        // count to compute: topic-50 is at commits[10], its upstream at commits[17].
        updates += fmt::format("create refs/remotes/origin/team/branch-{} {}\n", i, commits[(i + 7) % 20]);
    }
    for (size_t i = 0; i < TAGS; ++i) updates += fmt::format("create refs/tags/t{} {}\n", i, commits[i % 20]);
    bench::git(repo, {"update-ref", "--stdin"}, updates);
    // Packing has to follow the creation of the refs: it gathers them into one store instead of a
    // loose file each.
    bench::git(repo, {"pack-refs", "--all"});
    for (size_t i = 0; i < LOCAL; i += LOCAL / 100) {
        bench::git(repo, {"branch", "-q", "--set-upstream-to", fmt::format("origin/team/branch-{}", i),
                          fmt::format("feature/topic-{}", i)});
    }
    bench::check_setup("20,000 refs");
    auto handle = repo.repo();
    // git alone printing the query's fields for the same refs, ahead/behind counts included, in the same
    // run: each iteration one of each.
    const Args git_args = {
        "for-each-ref",
        "--format=%(refname)%1f%(objectname)%1f%(HEAD)%1f%(upstream:short)%1f%(upstream:track,nobracket)%1f"
        "%(committerdate:unix)%1f%(worktreepath)%1f%(objecttype)%1f%(*objectname)%1f%(*objecttype)%1f"
        "%(creatordate:unix)",
        "refs/heads", "refs/remotes", "refs/tags"};
    std::vector<double> ours, git_alone;
    size_t count = 0, tracked = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto refs = branch::refs(handle);
        auto middle = Clock::now();
        auto listed = cmd::run(handle.command(git_args));
        auto end = Clock::now();
        // Checked after the last clock reading, so it costs neither side time, and before refs is
        // dereferenced. If both fail, our own error is reported.
        if (!refs || !listed || !listed->success()) {
            state.SkipWithError(refs ? "git for-each-ref failed" : refs.error().full().c_str());
            break;
        }
        ours.push_back(std::chrono::duration<double>(middle - start).count());
        git_alone.push_back(std::chrono::duration<double>(end - middle).count());
        // Only our query counts as the iteration's time; git's run goes into the ratio alone.
        state.SetIterationTime(ours.back());
        count = refs->branches.size() + refs->tags.size();
        tracked = 0;
        for (const auto& b : refs->branches) tracked += b.ahead > 0 || b.behind > 0;
    }
    // The last iteration must have seen 5000 / 50 = 100 branches that differ from their upstream.
    // The division equals the number of set-up steps only while LOCAL is a multiple of LOCAL /
    // 100.
    if (tracked != LOCAL / (LOCAL / 100))
        bench::setup_failed(fmt::format("{} branches ahead or behind", tracked));
    state.counters["refs"] = static_cast<double>(count);
    state.counters["ahead_or_behind"] = static_cast<double>(tracked);
    state.counters["over_git"] = bench::median(ours) / bench::median(git_alone);
}
// A fixed count spares the library its trial calls with growing counts, each of which would build
// the whole repository again.
BENCHMARK(BM_RefsOfARepository)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine

BENCHMARK_MAIN();
