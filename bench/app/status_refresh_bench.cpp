// A tab's status refresh on a work tree of 100,000 files with 4,400 changes (4,000 files edited, 400
// new): the full refresh, the partial one of 200 saved paths and a background tab's full one on one
// thread, each from the request to the answer applied on the main thread, against git's `status` with
// the same options run alone, in turns in the same run; the main thread's share of reacting to a
// checkout's batch of 10,000 paths, against a 16 ms frame. Last, 25,000 untracked files more: past the
// status's entry limit the status is incomplete, so a single save reads the whole status.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../fixture.h"
#include "git/repo.h"
#include "git/status.h"
#include "loading/watch_task.h"
#include "repo_view/repo_view.h"
#include "services/global.h"
#include "services/state.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

using namespace app;
using Clock = std::chrono::steady_clock;

constexpr int FILES = 100'000, EDITED = 4'000, ADDED = 400, UNTRACKED = 25'000, PARTIAL = 200;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string file_name(int n) { return fmt::format("d{:03}/f{:06}.txt", n % 1000, n); }

struct StatusRepo {
    testing::TempRepo repo;
    std::vector<std::string> saved;  // absolute paths of edited files, for the partial refresh
    StatusRepo() {
        std::string stream = "blob\nmark :1\ndata 2\nx\n\n";
        stream += "commit refs/heads/main\nmark :2\ncommitter A U Thor <a@example.com> 1600000000 +0000\n";
        stream += "data 4\nall\n";
        for (int f = 0; f < FILES; ++f) stream += fmt::format("M 100644 :1 {}\n", file_name(f));
        stream += '\n';
        bench::git(repo, {"fast-import", "--quiet"}, stream);
        bench::git(repo, {"reset", "-q", "--hard", "main"});
        for (int n = 0; n < EDITED; ++n) {
            // Spread over the tree, as a real branch's edits are.
            int f = n * (FILES / EDITED);
            repo.write(file_name(f), "edited\n");
            if (saved.size() < PARTIAL) saved.push_back(repo / file_name(f));
        }
        for (int n = 0; n < ADDED; ++n) repo.write(fmt::format("new/n{:04}.txt", n), "new\n");
        bench::check_setup("status refresh repository");
        bench::git(repo, {"status", "--porcelain"});  // the index's stat data brought up to date once
    }
    void add_untracked() const {
        for (int n = 0; n < UNTRACKED; ++n)
            repo.write(fmt::format("many/m{:03}/u{:05}.txt", n % 250, n), "u\n");
        bench::check_setup("untracked files");
    }
};

StatusRepo& fixture() {
    static StatusRepo* big = new StatusRepo();
    return *big;
}

// Runs the main thread's events until `done` holds.
template <typename F>
void pump_until(F done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// A tab on the fixture, its first metadata load done; a clock that never moves keeps the last full
// status fresh, so that only the request decides between partial and full.
struct Tab {
    ManualClock clock;
    std::unique_ptr<RepoView> view;
    Tab() {
        set_view_clock(&clock);
        view = std::make_unique<RepoView>(fixture().repo.repo());
        pump_until([&] { return view->meta.meta_loaded && !view->loading; });
    }
    ~Tab() {
        view.reset();
        set_view_clock(nullptr);
    }
    // One request, up to its answer applied.
    double refresh(const std::vector<std::string>& paths) {
        uint64_t before = view->redraws();
        auto start = Clock::now();
        view->refresh_status(paths);
        pump_until([&] { return view->redraws() > before; });
        return seconds(Clock::now() - start);
    }
};

double git_alone(const Args& args) {
    auto start = Clock::now();
    auto out = fixture().repo.repo().output(args);
    if (!out) bench::setup_failed("git status: " + out.error().message());
    benchmark::DoNotOptimize(out);
    return seconds(Clock::now() - start);
}

const Args FULL = {"status", "--porcelain", "-z", "--untracked-files=all"};

Args partial_args() {
    Args args = FULL;
    args.push_back("--ignored=matching");
    args.push_back("--");
    for (const auto& path : fixture().saved)
        args.push_back(":(literal)" + path.substr(fixture().repo.path().size() + 1));
    return args;
}

Args one_path_args() {
    Args args = FULL;
    args.push_back("--ignored=matching");
    args.push_back("--");
    args.push_back(":(literal)" + fixture().saved.front().substr(fixture().repo.path().size() + 1));
    return args;
}

Args one_thread_args() {
    Args args = {"-c", "core.preloadIndex=false"};
    args.insert(args.end(), FULL.begin(), FULL.end());
    return args;
}

enum class Kind { Full, Partial, Background, IncompleteSave };

void run(benchmark::State& state, Kind kind) {
    fixture();
    if (kind == Kind::IncompleteSave) fixture().add_untracked();
    Tab tab;
    const Args& compared = kind == Kind::Partial      ? partial_args()
                           : kind == Kind::Background ? one_thread_args()
                                                      : FULL;
    std::vector<std::string> paths;
    if (kind == Kind::Partial) paths = fixture().saved;
    if (kind == Kind::IncompleteSave) paths = {fixture().saved.front()};
    std::vector<double> ratios, one_path_ratios;
    double whole_reads = 0;
    for (auto _ : state) {
        double git = git_alone(compared);
        double one_path = kind == Kind::IncompleteSave ? git_alone(one_path_args()) : 0;
        tab.view->in_background = kind == Kind::Background;
        // Only a whole read stores the index stamp it took.
        tab.view->meta.index_stamp.reset();
        double ours = tab.refresh(paths);
        tab.view->in_background = false;
        state.SetIterationTime(ours);
        ratios.push_back(ours / git);
        if (one_path > 0) one_path_ratios.push_back(ours / one_path);
        if (tab.view->meta.index_stamp) ++whole_reads;
    }
    const auto& status = *tab.view->meta.status;
    state.counters["x_git_status"] = bench::median(ratios);
    state.counters["changes"] = static_cast<double>(status.changed);
    state.counters["complete"] = status.entries ? 1 : 0;
    state.counters["whole_reads"] = whole_reads / static_cast<double>(state.iterations());
    // What the incomplete status costs a save: against asking git for the one saved path.
    if (!one_path_ratios.empty()) state.counters["x_one_path_status"] = bench::median(one_path_ratios);
}

void full_refresh(benchmark::State& state) { run(state, Kind::Full); }
void partial_refresh_200_paths(benchmark::State& state) { run(state, Kind::Partial); }
void background_full_refresh_one_thread(benchmark::State& state) { run(state, Kind::Background); }
void save_with_25000_untracked(benchmark::State& state) { run(state, Kind::IncompleteSave); }

// A checkout's merged batch of 10,000 changed files reaching the tab: the main thread's share of the
// reaction (the paths mapped, the request made, the reloads started), against a 16 ms frame.
void on_watch_event_10000_paths(benchmark::State& state) {
    constexpr double FRAME_SECONDS = 0.016;
    Tab tab;
    WatchBatch batch;
    batch.status_changed = true;
    for (int f = 0; f < 10'000; ++f) batch.worktree_paths.push_back(fixture().repo / file_name(f * 10));
    double longest = 0;
    for (auto _ : state) {
        uint64_t before = tab.view->redraws();
        auto start = Clock::now();
        tab.view->on_watch_event(batch);
        double took = seconds(Clock::now() - start);
        state.SetIterationTime(took);
        longest = std::max(longest, took);
        // The refresh it asked for lands before the next batch.
        pump_until([&] { return tab.view->redraws() > before && !tab.view->loading; });
    }
    state.counters["longest_of_16ms"] = longest / FRAME_SECONDS;
}

BENCHMARK(full_refresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(partial_refresh_200_paths)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(background_full_refresh_one_thread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(on_watch_event_10000_paths)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
// Last: it leaves the untracked files in the tree.
BENCHMARK(save_with_25000_untracked)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
}  // namespace tavrine

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tavrine::app::Global<tavrine::app::Settings>::set({});
    tavrine::app::Global<tavrine::app::OneBranchRepos>::set({});
    // Nothing else may reach the tab while it is measured.
    tavrine::app::view_watching().enabled = false;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
