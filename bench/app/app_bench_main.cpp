/*
 * Sets the platform before creating the QApplication that reads it, then hands the command line to
 * the benchmark library; an argument left over after that ends the run with 1, before any
 * benchmark or `after`.
 */
#include "app/app_bench_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include "services/fonts.h"
#include "services/global.h"
#include "services/state.h"

namespace tavrine::app {

int run_app_benchmarks(int argc, char** argv, const std::function<void()>& after) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    register_fonts();
    Global<Settings>::set({});
    Global<OneBranchRepos>::set({});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // `app` still lives here, so widgets can be destroyed.
    if (after) after();
    return 0;
}

}  // namespace tavrine::app
