// A staging job of 10,000 picked lines in a 50,000-line file, run by a tab as it runs the user's: how long
// the main thread's events wait at most while the job runs (a 1 ms timer's longest gap, against the
// 16 ms frame), and the whole job against git's own staging of the same file (`git add`) in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>

#include "app/app_bench_main.h"
#include "fixture.h"
#include "repo_view/repo_view.h"
#include "services/global.h"
#include "services/state.h"

namespace tavrine::app {
namespace {

constexpr int LINES = 50000, EVERY = 5;
constexpr double FRAME_MS = 16;

std::string text(bool changed) {
    std::string out;
    for (int i = 1; i <= LINES; ++i)
        out += "line " + std::to_string(i) + (changed && i % EVERY == 0 ? " changed" : "") + "\n";
    return out;
}

StagingOp picked() {
    FileLines file{"big.txt", {}, false};
    for (int i = EVERY; i <= LINES; i += EVERY) {
        auto n = static_cast<uint32_t>(i);
        file.lines.push_back({"line " + std::to_string(i), n, LineKind::Removed});
        file.lines.push_back({"line " + std::to_string(i) + " changed", n, LineKind::Added});
    }
    return staging_op::Lines{false, {std::move(file)}};
}

template <class F>
void pump_until(F done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void stage_10000_lines(benchmark::State& state) {
    testing::TempRepo repo;
    repo.commit_file("big.txt", text(false), "root");
    bench::check_setup("big.txt");
    RepoView view(repo.repo());
    pump_until([&] { return view.meta.meta_loaded && !view.loading; });
    using clock = std::chrono::steady_clock;
    double worst_gap_ms = 0, job_ms = 0, git_ms = 0;
    auto op = picked();
    for (auto _ : state) {
        repo.write("big.txt", text(true));
        bench::git(repo, {"reset", "-q"});
        QElapsedTimer gap;
        QTimer tick;
        tick.setInterval(1);
        double worst = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worst = std::max(worst, static_cast<double>(gap.nsecsElapsed()) / 1e6);
            gap.restart();
        });
        tick.start();
        gap.start();
        auto start = clock::now();
        view.run_staging(op);
        pump_until([&] { return !view.staging_task.is_live(); });
        job_ms += std::chrono::duration<double, std::milli>(clock::now() - start).count();
        tick.stop();
        worst_gap_ms = std::max(worst_gap_ms, worst);
        if (view.flash) bench::setup_failed("the job failed: " + view.flash->text);

        bench::git(repo, {"reset", "-q"});
        auto git_start = clock::now();
        bench::git(repo, {"add", "big.txt"});
        git_ms += std::chrono::duration<double, std::milli>(clock::now() - git_start).count();
    }
    state.counters["worst_wait_of_frame"] = worst_gap_ms / FRAME_MS;
    state.counters["job_vs_git_add"] = job_ms / git_ms;
}
BENCHMARK(stage_10000_lines)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
