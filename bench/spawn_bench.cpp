// What one git call costs: starting the child and reading what it prints, for many short calls (the
// common case of every query) and for one call that streams 100 MB, against the bare process layer.
#include <benchmark/benchmark.h>

#include "fixture.h"
#include "git/repo.h"
#include "process/cmd.h"
#include "temp_repo.h"
#include "text/text.h"

namespace {

using namespace tavrine;

constexpr size_t stream_size = 100u << 20;

// One small repository with a commit and a 100 MB blob, built once for every benchmark.
struct Fixture {
    testing::TempRepo repo;
    std::string big_blob;

    Fixture() {
        repo.commit_file("a.txt", "hello\n", "first");
        std::string line = "a line of text that a large generated file might hold, more or less\n";
        std::string content;
        content.reserve(stream_size + line.size());
        while (content.size() < stream_size) content += line;
        content.resize(stream_size);
        auto id = repo.repo().run_with_input({"hash-object", "-w", "--stdin"}, content);
        if (!id) bench::setup_failed("hash-object of the 100 MB blob: " + id.error().full());
        big_blob = std::string(text::trim(*id));
        bench::check_setup("a commit and a 100 MB blob");
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_ProcessLayerOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto out = cmd::run(cmd::Command("/bin/true"));
        if (!out || !out->success()) state.SkipWithError("could not run /bin/true");
    }
}
BENCHMARK(BM_ProcessLayerOnly)->Unit(benchmark::kMicrosecond);

void BM_GitVersion(benchmark::State& state) {
    for (auto _ : state) {
        if (!git::installed()) state.SkipWithError("git is not installed");
    }
}
BENCHMARK(BM_GitVersion)->Unit(benchmark::kMicrosecond);

void BM_ShortGitCall(benchmark::State& state) {
    auto repo = fixture().repo.repo();
    for (auto _ : state) {
        auto out = repo.text({"rev-parse", "HEAD"});
        if (!out) state.SkipWithError(out.error().full().c_str());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ShortGitCall)->Unit(benchmark::kMicrosecond);

// Many short calls at once from several threads, as background tasks make them.
void BM_ShortGitCallsInParallel(benchmark::State& state) {
    auto repo = fixture().repo.repo();
    for (auto _ : state) {
        auto out = repo.try_text({"rev-parse", "HEAD"});
        if (!out) state.SkipWithError("rev-parse failed");
    }
}
BENCHMARK(BM_ShortGitCallsInParallel)->Threads(4)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_FailingGitCall(benchmark::State& state) {
    auto repo = fixture().repo.repo();
    for (auto _ : state) {
        auto out = repo.output({"rev-parse", "--verify", "--quiet", "no-such-ref"});
        if (out) state.SkipWithError("the ref exists");
    }
}
BENCHMARK(BM_FailingGitCall)->Unit(benchmark::kMicrosecond);

void BM_Stream100MB(benchmark::State& state) {
    auto& f = fixture();
    if (f.big_blob.empty()) {
        state.SkipWithError("could not write the blob");
        return;
    }
    auto repo = f.repo.repo();
    for (auto _ : state) {
        auto out = repo.output({"cat-file", "blob", f.big_blob});
        if (!out || out->size() != stream_size) state.SkipWithError("short read");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream_size));
}
BENCHMARK(BM_Stream100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Input written from the writer thread while git reads it.
void BM_Input16MB(benchmark::State& state) {
    auto repo = fixture().repo.repo();
    std::string input(16u << 20, 'x');
    for (auto _ : state) {
        auto out = repo.run_with_input({"hash-object", "--stdin"}, input);
        if (!out) state.SkipWithError(out.error().full().c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_Input16MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
