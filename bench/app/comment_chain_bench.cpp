// A chain of 100 comment actions started at once on one tab: each waits only for the one before, so the
// whole chain takes about what the same 100 store writes take one after another without a view. Also the
// time from one action to its flash on an idle tab. Both against a `git rev-parse` taken in the same run.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <memory>

#include "../fixture.h"
#include "app/app_bench_main.h"
#include "loading/load_cache.h"
#include "repo_view/comment_tasks.h"
#include "repo_view/repo_view.h"
#include "review/comments.h"
#include "services/global.h"
#include "services/state.h"
#include "temp_repo.h"

namespace tavrine::app {
namespace {

using Clock = std::chrono::steady_clock;
double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr int CHAIN = 100;

struct Tab {
    testing::TempRepo repo;
    std::string id;
    std::unique_ptr<RepoView> view;
    Tab() {
        repo.commit_file("code.txt", "one\ntwo\nthree\n", "root");
        auto resolved = Target(Target::Worktree{}).resolve_with(repo.repo(), std::nullopt);
        review::NewComment comment;
        comment.file = "code.txt";
        comment.body = "why?";
        comment.line = 2;
        // A target that did not resolve is turned into the same Result type, so the one check
        // below stops the program for either failure.
        auto added = resolved ? Store::for_branch(repo.repo(), "main").add(repo.repo(), *resolved, comment)
                              : Result<review::Comment>(fail(resolved.error()));
        if (!added) bench::setup_failed("adding a comment: " + added.error().full());
        id = added->id;
        view = std::make_unique<RepoView>(repo.repo());
        pump_until([&] { return view->meta.meta_loaded && !view->loading; });
    }
};

// Built on the first call, so inside the running application, and shared by both benchmarks.
Tab& fixture() {
    static Tab tab;
    return tab;
}

// The yardstick for the ratios: one git command's time, its output dropped.
double git_once(const Repo& repo) {
    auto start = Clock::now();
    (void)repo.output({"rev-parse", "HEAD"});
    return ms(Clock::now() - start);
}

// Even steps resolve and odd ones reopen, so each action changes the comment's status. An even
// number of steps ends on Reopen and leaves the comment open, as the next round expects.
CommentActionKind nth(int i) { return i % 2 ? CommentActionKind::Reopen : CommentActionKind::Resolve; }

void chain_of_100_actions(benchmark::State& state) {
    auto& tab = fixture();
    ReviewPlace place{tab.repo.repo(), Target(Target::Branch{false, std::nullopt}),
                      std::optional<std::string>("main")};
    std::vector<double> chained, direct, git;
    for (auto _ : state) {
        git.push_back(git_once(place.repo));
        auto start = Clock::now();
        // The baseline: the same 100 actions on the same comment, run one by one without the view.
        for (int i = 0; i < CHAIN; ++i) benchmark::DoNotOptimize(run_comment_action(place, tab.id, nth(i)));
        direct.push_back(ms(Clock::now() - start));

        start = Clock::now();
        // The event loop does not run between these calls; it is pumped only after all 100 were
        // handed over.
        for (int i = 0; i < CHAIN; ++i) tab.view->on_diff_event(diff_event::CommentAction{tab.id, nth(i)});
        pump_until([&] { return !tab.view->comment_task.running(); });
        chained.push_back(ms(Clock::now() - start));
        // The last step is 99, which is odd, so the flash left standing must be the one of a
        // reopen.
        if (!tab.view->flash || tab.view->flash->text != "Reopened #" + tab.id)
            state.SkipWithError("no flash");
    }
    // Medians keep one slow round from shifting the result. With a chain of 500 ms and a git call
    // of 2.5 ms, an action takes 5 ms, or 2 git calls.
    double g = bench::median(git);
    state.counters["per_action_ms"] = bench::median(chained) / CHAIN;
    state.counters["chain_vs_direct_writes"] = bench::median(chained) / bench::median(direct);
    state.counters["per_action_vs_git"] = bench::median(chained) / CHAIN / g;
}
BENCHMARK(chain_of_100_actions)->Unit(benchmark::kMillisecond)->Iterations(5);

void one_action_to_its_flash(benchmark::State& state) {
    auto& tab = fixture();
    std::vector<double> latency, git;
    int i = 0;
    for (auto _ : state) {
        git.push_back(git_once(tab.repo.repo()));
        auto action = nth(i++);
        auto start = Clock::now();
        tab.view->on_diff_event(diff_event::CommentAction{tab.id, action});
        pump_until([&] { return !tab.view->comment_task.running(); });
        latency.push_back(ms(Clock::now() - start));
    }
    state.counters["action_to_flash_ms"] = bench::median(latency);
    state.counters["action_to_flash_vs_git"] = bench::median(latency) / bench::median(git);
}
// 40 is even, so the comment ends up open here too.
BENCHMARK(one_action_to_its_flash)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) {
    // The static Tab outlives the QApplication, so its view, a widget, is dropped while the
    // application still exists.
    return tavrine::app::run_app_benchmarks(argc, argv, [] { tavrine::app::fixture().view.reset(); });
}
