// Interface texts are looked up for every visible row on every frame: the cost of one lookup, with and
// without arguments, through the process-wide loader (the resource is parsed once, outside the loop).
#include <benchmark/benchmark.h>

#include "services/i18n.h"

namespace {

using tavrine::app::t;

void lookup_plain(benchmark::State& state) {
    (void)t("app-name");
    for (auto _ : state) {
        for (int i = 0; i < 100'000; ++i) benchmark::DoNotOptimize(t("menu-open-repo"));
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(lookup_plain)->Unit(benchmark::kMillisecond);

void lookup_with_text_argument(benchmark::State& state) {
    (void)t("app-name");
    for (auto _ : state) {
        for (int i = 0; i < 100'000; ++i) {
            benchmark::DoNotOptimize(t("toast-open-failed", {{"name", "tavrine"}}));
        }
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(lookup_with_text_argument)->Unit(benchmark::kMillisecond);

void lookup_with_plural_selection(benchmark::State& state) {
    (void)t("app-name");
    for (auto _ : state) {
        for (int i = 0; i < 100'000; ++i) {
            benchmark::DoNotOptimize(t("time-ago", {{"count", i % 60}, {"unit", "minutes"}}));
        }
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(lookup_with_plural_selection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
