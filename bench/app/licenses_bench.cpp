// Writing the licences files, as every opening of the licences page does on the main thread, against
// the 16 ms of one frame measured in the same run (below 1 fits in a frame).
#include <benchmark/benchmark.h>

#include <chrono>

#include "temp_repo.h"
#include "workspace/licenses.h"

namespace tavrine::app {
namespace {

constexpr double FRAME_SECONDS = 0.016;

void write_license_files(benchmark::State& state) {
    tavrine::testing::TempDir cache;
    using clock = std::chrono::steady_clock;
    clock::duration spent{};
    for (auto _ : state) {
        auto start = clock::now();
        auto written = write_licenses_to(cache.path());
        spent += clock::now() - start;
        if (!written) state.SkipWithError("the licence files could not be written");
    }
    using Counter = benchmark::Counter;
    state.counters["of_16ms"] =
        Counter(std::chrono::duration<double>(spent).count() / FRAME_SECONDS, Counter::kAvgIterations);
}
BENCHMARK(write_license_files)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine::app

BENCHMARK_MAIN();
