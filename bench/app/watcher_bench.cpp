// Watching a large work tree. A checkout that rewrites 10,000 files while the tree is watched: how busy
// the filter is on the watcher's thread against the time git takes for the checkout itself (below 1 it
// keeps up), the events it handles per second, how many merged batches reach the main thread per 180 ms
// window, and the longest main-thread step of a window against the 16 ms frame budget. The filter alone
// over 10,000 events with 5,000 ignored paths: time per event and set lookups per path. Registering
// 50,000 folders: time against `find -type d` walking the same tree, and the watches it takes.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "fixture.h"
#include "loading/watch_filter.h"
#include "loading/watch_task.h"
#include "services/fs_watcher.h"
#include "temp_repo.h"

namespace {

using namespace tavrine::app;
using tavrine::bench::setup_failed;
using Clock = std::chrono::steady_clock;

constexpr int FILES = 10000;
constexpr double FRAME_SECONDS = 0.016;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// 10,000 files in 100 folders, on two branches that differ in every file, plus an ignored build folder.
tavrine::testing::TempRepo& checkout_repo() {
    static tavrine::testing::TempRepo* repo = [] {
        auto* r = new tavrine::testing::TempRepo();
        r->write(".gitignore", "build/\n");
        for (int i = 0; i < FILES; ++i) r->write(fmt::format("src/d{:03}/f{:05}.txt", i % 100, i), "one\n");
        r->write("build/out.o", "x");
        tavrine::bench::git(*r, {"add", "-A"});
        tavrine::bench::git(*r, {"commit", "-qm", "one"});
        tavrine::bench::git(*r, {"branch", "-q", "one"});
        tavrine::bench::git(*r, {"checkout", "-qb", "two"});
        for (int i = 0; i < FILES; ++i) r->write(fmt::format("src/d{:03}/f{:05}.txt", i % 100, i), "two\n");
        tavrine::bench::git(*r, {"commit", "-qam", "two"});
        return r;
    }();
    return *repo;
}

// Checks out the other branch while the tree is watched, and follows the batches to the last file.
void checkout_10000_files(benchmark::State& state) {
    auto& repo = checkout_repo();
    auto ignored = std::make_shared<IgnoredSet>();
    auto [sender, receiver] = make_watch_channel();
    std::atomic<int64_t> filter_ns{0}, events{0};
    FsHandler filter = watch_filter(WatchRoots::of(repo.repo()), ignored, std::move(sender));
    refresh_ignored_set(*ignored, repo.repo(), {});
    FsWatcher watcher([&](const tavrine::Result<FsEvent>& event) {
        auto start = Clock::now();
        filter(event);
        filter_ns += std::chrono::nanoseconds(Clock::now() - start).count();
        ++events;
    });
    if (watcher.watch_recursive(repo.path()) != WatchCoverage::Whole) setup_failed("watching the work tree");

    QObject owner;
    double longest_step = 0;
    // The real window, with each of its main-thread steps timed.
    WatchTimer timer = [&, qt = qt_watch_timer()](std::chrono::milliseconds delay, QObject* context,
                                                  std::function<void()> fire) {
        qt(delay, context, [&longest_step, fire = std::move(fire)] {
            auto start = Clock::now();
            fire();
            longest_step = std::max(longest_step, seconds(Clock::now() - start));
        });
    };
    std::unordered_set<std::string> seen;
    int batches = 0;
    auto task = run_watch_window(&owner, std::move(receiver), timer, [&](WatchBatch batch) {
        ++batches;
        for (auto& path : batch.worktree_paths)
            if (path.ends_with(".txt")) seen.insert(std::move(path));
    });

    double git_total = 0, filter_total = 0, span_total = 0, longest = 0;
    int64_t event_total = 0, batch_total = 0;
    bool one = true;
    for (auto _ : state) {
        seen.clear();
        batches = 0;
        longest_step = 0;
        filter_ns = 0;
        events = 0;
        // git runs beside the main thread, which stays free to run the windows as they fall due.
        auto start = Clock::now();
        std::atomic<bool> git_ok{false};
        std::atomic<int64_t> git_ns{0};
        std::thread checkout([&, branch = std::string(one ? "one" : "two")] {
            auto out = repo.git_raw({"checkout", "-q", branch});
            git_ns = std::chrono::nanoseconds(Clock::now() - start).count();
            git_ok = out.success();
        });
        one = !one;
        auto until = Clock::now() + std::chrono::seconds(60);
        while (seen.size() < static_cast<size_t>(FILES) && Clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        checkout.join();
        if (!git_ok) setup_failed("git checkout failed");
        if (seen.size() < static_cast<size_t>(FILES)) state.SkipWithError("changed files went unreported");
        auto last = Clock::now();
        git_total += git_ns / 1e9;
        filter_total += filter_ns / 1e9;
        span_total += seconds(last - start);
        event_total += events;
        batch_total += batches;
        longest = std::max(longest, longest_step);
    }
    using Counter = benchmark::Counter;
    // Fewer batches than windows in the whole span: one per window at the most, nothing lost in between.
    double windows =
        std::ceil(span_total / state.iterations() / (WATCH_WINDOW.count() / 1000.0)) * state.iterations();
    state.counters["filter_of_git_checkout"] = filter_total / git_total;
    state.counters["events_per_s"] = Counter(static_cast<double>(event_total) / filter_total);
    state.counters["batches_per_180ms"] = static_cast<double>(batch_total) / windows;
    state.counters["longest_main_step_of_16ms"] = longest / FRAME_SECONDS;
    state.counters["events_per_file"] = static_cast<double>(event_total) / (FILES * state.iterations());
}
BENCHMARK(checkout_10000_files)->Unit(benchmark::kMillisecond)->Iterations(6);

// The filter alone: 10,000 events at depths 3 to 6, a third of them under ignored folders, against a
// set of 5,000 ignored paths.
void filter_10000_events(benchmark::State& state) {
    WatchRoots roots{"/home/ada/src/big", "/home/ada/src/big/.git", "/home/ada/src/big/.git"};
    IgnoredSet ignored;
    for (int i = 0; i < 5000; ++i)
        ignored.paths.insert(fmt::format("{}/node_modules/pkg{:04}", roots.workdir, i));
    ignored.paths.insert(roots.workdir + "/build");
    std::vector<FsEvent> events;
    for (int i = 0; i < FILES; ++i) {
        std::string path;
        switch (i % 3) {
        case 0:
            path = fmt::format("{}/src/mod{:02}/part{:02}/f{:05}.rs", roots.workdir, i % 37, i % 11, i);
            break;
        case 1:
            path = fmt::format("{}/node_modules/pkg{:04}/lib/f{:05}.js", roots.workdir, i % 5000, i);
            break;
        default: path = fmt::format("{}/docs/a/b/c/f{:05}.md", roots.workdir, i); break;
        }
        events.push_back(FsEvent{FsEventKind::Modified, {std::move(path)}, false});
    }
    // Lookups as the filter makes them: the path, then each folder above it up to the first ignored one.
    int64_t lookups = 0;
    for (auto& event : events) {
        std::string_view p = event.paths[0];
        while (p.size() > roots.workdir.size()) {
            ++lookups;
            if (ignored.paths.contains(p)) break;
            p = p.substr(0, p.rfind('/'));
        }
    }
    size_t kept = 0;
    double spent = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        kept = 0;
        for (auto& event : events) kept += filter_watch_event(roots, ignored, event).has_value();
        benchmark::DoNotOptimize(kept);
        spent += seconds(Clock::now() - start);
    }
    if (kept != static_cast<size_t>(2 * FILES / 3 + 1))
        state.SkipWithError("the filter kept the wrong events");
    using Counter = benchmark::Counter;
    state.counters["lookups_per_path"] = static_cast<double>(lookups) / FILES;
    state.counters["events_per_s"] = Counter(static_cast<double>(FILES), Counter::kIsIterationInvariantRate);
    // Were the filter on the main thread, the share of a frame that 10,000 events would take.
    state.counters["of_16ms"] = spent / static_cast<double>(state.iterations()) / FRAME_SECONDS;
}
BENCHMARK(filter_10000_events)->Unit(benchmark::kMillisecond);

// 50 folders of 1,000 folders each, one file in every tenth.
const tavrine::testing::TempDir& folder_tree() {
    static tavrine::testing::TempDir* dir = [] {
        auto* d = new tavrine::testing::TempDir();
        for (int i = 0; i < 50; ++i) {
            std::string top = fmt::format("{}/t{:02}", d->path(), i);
            if (::mkdir(top.c_str(), 0755) != 0) setup_failed("mkdir " + top);
            for (int j = 0; j < 1000; ++j) {
                std::string sub = fmt::format("{}/s{:04}", top, j);
                if (::mkdir(sub.c_str(), 0755) != 0) setup_failed("mkdir " + sub);
                if (j % 10 == 0) tavrine::testing::write_file(sub + "/f.txt", "x\n");
            }
        }
        return d;
    }();
    return *dir;
}

void register_50000_folders(benchmark::State& state) {
    auto& tree = folder_tree();
    double watch_total = 0, find_total = 0;
    size_t watches = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto out = tavrine::testing::run_program({"find", tree.path(), "-type", "d"});
        find_total += seconds(Clock::now() - start);
        if (!out.success()) setup_failed("find: " + out.err);

        FsWatcher watcher(nullptr);
        start = Clock::now();
        auto coverage = watcher.watch_recursive(tree.path());
        watch_total += seconds(Clock::now() - start);
        if (coverage != WatchCoverage::Whole) {
            state.SkipWithError("the system's watch limit is too low for 50,000 folders");
            break;
        }
        watches = watcher.watch_count();
    }
    state.counters["of_find"] = watch_total / find_total;
    state.counters["watches"] = static_cast<double>(watches);
}
BENCHMARK(register_50000_folders)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
