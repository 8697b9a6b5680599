// A tab opened on the uncommitted changes of a generated repository: 10,000 changed files in the work
// tree (TAVRINE_DIFF_START_FILES scales it) over a history of 2,000 commits, so that the metadata load
// (status, refs, history, counts) costs what it costs on a real repository. Each round times `git diff`
// of those files alone (the loader's own command line, its output drained), then a tab opened from its
// construction until its complete diff is applied and painted, then `git diff` alone again; the ratio of
// the tab to the mean of the two git runs around it, as a median over the rounds, is the figure (budget
// 1.10x). The metadata's own time is reported beside it.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../fixture.h"
#include "app/app_bench_main.h"
#include "app/git_alone.h"
#include "diff_view/diff_view.h"
#include "git/repo.h"
#include "git/streamed.h"
#include "loading/load_cache.h"
#include "model/diff_command.h"
#include "model/file_model.h"
#include "process/cmd.h"
#include "repo_view/repo_view.h"
#include "temp_repo.h"

namespace {

using namespace tavrine;
using namespace tavrine::app;
using Steady = std::chrono::steady_clock;

size_t file_count() {
    size_t files = 10'000;
    if (const char* env = std::getenv("TAVRINE_DIFF_START_FILES")) files = std::strtoul(env, nullptr, 10);
    if (files == 0) bench::setup_failed("TAVRINE_DIFF_START_FILES must be a positive number");
    return files;
}

std::string file_path(size_t k) { return fmt::format("src/d{}/f{}.cpp", k / 100, k); }

std::string file_text(size_t k, bool changed) {
    std::string out;
    for (size_t i = 0; i < 20; ++i)
        out += fmt::format("    value_{} = compute(alpha, {}, {}) + table[{}];\n", i,
                           changed && i % 5 == 2 ? "gamma" : "beta", k, i);
    return out;
}

struct Generated {
    testing::TempRepo repo;
    size_t files = file_count();
    std::vector<std::string> diff_args;

    Generated() {
        constexpr size_t HISTORY = 2000;
        std::string in;
        in += "commit refs/heads/main\ncommitter Bench <b@x> 1600000000 +0000\ndata 5\nfiles\n";
        for (size_t k = 0; k < files; ++k) {
            std::string text = file_text(k, false);
            in += fmt::format("M 100644 inline {}\ndata {}\n{}\n", file_path(k), text.size(), text);
        }
        for (size_t n = 1; n < HISTORY; ++n) {
            std::string subject = fmt::format("Change {}", n);
            in += fmt::format("commit refs/heads/main\ncommitter Bench <b@x> {} +0000\ndata {}\n{}\n",
                              1600000000 + n, subject.size(), subject);
            in +=
                fmt::format("M 100644 inline notes/n{}.txt\ndata {}\n{}\n", n % 50, subject.size(), subject);
        }
        bench::git(repo, {"fast-import", "--quiet", "--force"}, in);
        bench::git(repo, {"symbolic-ref", "HEAD", "refs/heads/main"});
        bench::git(repo, {"reset", "-q", "--hard", "main"});
        for (size_t k = 0; k < files; ++k) repo.write(file_path(k), file_text(k, true));
        bench::check_setup("work tree");

        auto resolved = Target(Target::Worktree{}).resolve_with(repo.repo(), std::nullopt);
        if (!resolved) bench::setup_failed("resolve: " + resolved.error().full());
        auto unstaged = model::group_resolved(*resolved, model::DiffSource{model::DiffSource::Tag::Unstaged});
        auto command = model::diff_command(unstaged, 3, false, {});
        if (!command) bench::setup_failed("diff command: " + command.error().full());
        diff_args = command->args();
        (void)git_alone();  // git's and the system's caches warm for every round alike
    }

    // `git diff` as the loader runs it, its output drained through a pipe of the loader's size.
    double git_alone() const {
        auto run = bench::run_git(repo.repo(), diff_args);
        if (run.bytes == 0) bench::setup_failed("git diff printed nothing");
        return run.total;
    }
};

Generated& generated() {
    static Generated made;
    return made;
}

struct Opened {
    double diff = 0;  // construction to the complete diff applied and painted
    double meta = 0;  // construction to the metadata applied
};

Opened open_uncommitted(const Generated& g) {
    Opened times;
    auto start = Steady::now();
    auto view = std::make_unique<RepoView>(g.repo.repo());
    view->scope = scope::Branch{Changes::Uncommitted};
    view->last_changes = Changes::Uncommitted;
    view->resize(1400, 900);
    view->show();
    pump_until([&] {
        if (view->meta.meta_loaded && times.meta == 0) times.meta = seconds_since(start);
        auto shown = view->diff_view->shown_model();
        return !view->loading && !view->load_task.is_live() && shown && shown->shared &&
               shown->shared->files.size() == g.files;
    });
    (void)view->grab();
    times.diff = seconds_since(start);
    // Whatever the tab still does (its metadata, colouring, watching) ends before the next git run.
    pump_until([&] {
        if (view->meta.meta_loaded && times.meta == 0) times.meta = seconds_since(start);
        return view->meta.meta_loaded && view->meta_applied_generation == view->meta_generation &&
               !view->loading && !view->highlight_task.is_live() && !view->prefetch_key;
    });
    view.reset();
    LoadCache::global().clear();
    QCoreApplication::processEvents();
    return times;
}

void open_uncommitted_scope(benchmark::State& state) {
    const Generated& g = generated();
    std::vector<double> ratios, diffs, metas, gits;
    double before = g.git_alone();
    for (auto _ : state) {
        Opened opened = open_uncommitted(g);
        double after = g.git_alone();
        state.SetIterationTime(opened.diff);
        ratios.push_back(opened.diff / ((before + after) / 2));
        diffs.push_back(opened.diff);
        metas.push_back(opened.meta);
        gits.push_back(after);
        before = after;
    }
    state.counters["ratio_to_git_diff"] = bench::median(ratios);
    state.counters["git_diff_ms"] = bench::median(gits) * 1000;
    state.counters["tab_diff_ms"] = bench::median(diffs) * 1000;
    state.counters["tab_meta_ms"] = bench::median(metas) * 1000;
    state.counters["files"] = static_cast<double>(g.files);
    state.SetLabel(fmt::format("{:.2f}x git diff alone (budget 1.10x), rounds {:.2f} to {:.2f}",
                               bench::median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                               *std::max_element(ratios.begin(), ratios.end())));
}
BENCHMARK(open_uncommitted_scope)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
