// A tab's diff load end to end, measured beside git in the same run. A generated commit changing many
// files (100,000 by default, about 500 MB of `git diff`; set TAVRINE_LOAD_BENCH_FILES to scale it) shown
// through `load_scope`, the streamed job and `apply_load`: the whole load against `git diff` alone on the
// same arguments, the first file on the diff view after git's first byte against its 100 ms budget, and
// the peak memory against the diff's bytes. Then, on a 5,000-file uncommitted diff, the git runs and the
// time of a cold load, an unchanged in-place reload, a cache hit and reloads of 1, 50 and 200 changed
// paths; the load cache's insert, trim and get with 64 entries of 2,000 files against 1 ms; and a clicked
// commit's load with a prefetch of a large commit in flight against the same load alone.
#include <QApplication>
#include <QTimer>

#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/git_alone.h"
#include "diff_view/diff_view.h"
#include "fixture.h"
#include "git/repo.h"
#include "git/streamed.h"
#include "highlight/whole_file_texts.h"
#include "loading/load_cache.h"
#include "loading/scope_load.h"
#include "model/diff_command.h"
#include "model/file_tree.h"
#include "process/cmd.h"
#include "repo_view/repo_view.h"
#include "services/global.h"
#include "services/state.h"
#include "temp_repo.h"

using namespace tavrine;
using namespace tavrine::app;
using Steady = std::chrono::steady_clock;

using bench::children_cpu;
using bench::GitRun;
using bench::run_git;

namespace {

double seconds_since(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Runs the event loop until `done` holds; a load that never ends stops the program.
void pump_until(const std::function<bool()>& done, double limit_seconds = 600) {
    QTimer wake;
    wake.start(5);  // so that a condition no event announces is still seen
    auto start = Steady::now();
    while (!done()) {
        if (seconds_since(start) > limit_seconds) bench::setup_failed("the view did not settle in time");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Files `content(k)` for k in [0, count), written by fast-import as commits of `chunk` files on `parent`
// (none: a root commit); the last commit's id.
std::string import_files(const testing::TempRepo& repo, const std::string& parent, size_t count,
                         const std::function<std::string(size_t)>& path,
                         const std::function<std::string(size_t)>& content, size_t chunk = 10'000) {
    std::string from = parent;
    for (size_t first = 0; first < count; first += chunk) {
        std::string in = "commit refs/heads/generated\ncommitter Bench <b@x> 0 +0000\ndata 3\ngen\n";
        if (!from.empty()) in += "from " + from + "\n";
        for (size_t k = first; k < std::min(count, first + chunk); ++k) {
            std::string text = content(k);
            in += fmt::format("M 100644 inline {}\ndata {}\n{}\n", path(k), text.size(), text);
        }
        bench::git(repo, {"fast-import", "--quiet", "--force"}, in);
        from = trimmed(bench::git(repo, {"rev-parse", "refs/heads/generated"}));
    }
    return from;
}

// One commit on `parent` whose tree is that of `tree_of`: all the files of a chunked import at once.
std::string squashed(const testing::TempRepo& repo, const std::string& parent, const std::string& tree_of,
                     const std::string& message) {
    std::string tree = trimmed(bench::git(repo, {"rev-parse", tree_of + "^{tree}"}));
    return trimmed(bench::git(repo, {"commit-tree", tree, "-p", parent, "-m", message}));
}

std::string line_text(size_t k, size_t i, bool changed) {
    return fmt::format("    value_{} = compute(alpha, {}, {}) + table[{}];  // text\n", i,
                       changed ? "gamma" : "beta", k, i);
}

std::function<std::string(size_t)> version(size_t lines, bool changed) {
    return [lines, changed](size_t k) {
        std::string out;
        for (size_t i = 0; i < lines; ++i) out += line_text(k, i, changed && i % 4 == 1);
        return out;
    };
}

// The resident set and its peak, in bytes; the peak is reset by `reset_peak`.
size_t status_field(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name, 0) == 0)
            return std::strtoull(line.c_str() + std::strlen(name), nullptr, 10) * 1024;
    return 0;
}
void reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}
// How far the peak since `reset_peak` rose above `resident`; none when memory another thread gave back
// in the meantime (a previous model freed off the main thread) kept it lower.
double peak_above(size_t resident) {
    size_t peak = status_field("VmHWM:");
    return peak > resident ? static_cast<double>(peak - resident) : 0.0;
}

std::unique_ptr<RepoView> open_view(const testing::TempRepo& repo) {
    auto view = std::make_unique<RepoView>(repo.repo());
    pump_until([&] { return view->meta.meta_loaded && !view->loading && !view->prefetch_key; });
    return view;
}

// Until the load and what it started (highlighting, prefetch) have ended.
void settle(RepoView& view) {
    pump_until([&] {
        return !view.loading && !view.load_task.is_live() && !view.prefetch_key &&
               !view.highlight_task.is_live();
    });
}

// With TAVRINE_LOAD_BENCH_STORE naming a folder, the large commit's objects are kept there, and later
// runs (of this build or of another, for figures side by side) borrow them instead of generating them.
struct Generated {
    std::string base, chunks, commit;
};
std::optional<Generated> borrowed(const testing::TempRepo& repo, size_t files) {
    const char* store = std::getenv("TAVRINE_LOAD_BENCH_STORE");
    if (!store) return std::nullopt;
    std::ifstream ids(std::string(store) + "/ids");
    size_t count = 0;
    Generated g;
    if (!(ids >> count >> g.base >> g.chunks >> g.commit) || count != files) return std::nullopt;
    std::ofstream(repo / ".git/objects/info/alternates") << store << "/objects\n";
    bench::git(repo, {"update-ref", "refs/heads/generated", g.chunks});
    return g;
}
void keep(const testing::TempRepo& repo, size_t files, const Generated& g) {
    const char* store = std::getenv("TAVRINE_LOAD_BENCH_STORE");
    if (!store) return;
    std::filesystem::create_directories(store);
    std::filesystem::copy(
        repo / ".git/objects", std::string(store) + "/objects",
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    std::ofstream(std::string(store) + "/ids")
        << files << " " << g.base << " " << g.chunks << " " << g.commit << "\n";
}

// The whole load of a large commit against git alone.
void large_commit(size_t files) {
    testing::TempRepo repo;
    auto path = [](size_t k) { return fmt::format("src/m{}/d{}/f{}.cpp", k / 1000, k / 100 % 10, k); };
    std::optional<Generated> generated = borrowed(repo, files);
    if (!generated) {
        Generated g;
        g.base = import_files(repo, "", files, path, version(60, false));
        g.chunks = import_files(repo, g.base, files, path, version(60, true));
        g.commit = squashed(repo, g.base, g.chunks, "change every file");
        keep(repo, files, g);
        generated = std::move(g);
    }
    const std::string base = generated->base, commit = generated->commit;
    bench::check_setup("large commit");
    Resolved resolved = Resolved::commit(commit, base, "");
    auto args = model::diff_command(resolved, 3, false, {});
    if (!args) bench::setup_failed("diff command: " + args.error().full());

    auto view = open_view(repo);
    std::vector<double> gits, loads, loaders, early_after_first_byte, peaks, loader_peaks;
    // Each against the git runs either side of it; the git the load runs is told by its CPU time.
    std::vector<double> load_ratios, loader_ratios, load_git_ratios, load_over_its_git;
    size_t bytes = 0;
    uint64_t lines = 0;
    // git alone takes from 0.8 to 1.2 of its usual time from one run to the next on a shared machine, its
    // own CPU time swinging as much, so each load is set against the git runs just before and just after
    // it, and the figures are medians of eleven rounds of such ratios, with the lowest and highest beside.
    // git's CPU time in the load tells the load's own share from git's.
    constexpr int ROUNDS = 11;
    auto unload = [&] {
        view->scope = scope::Branch{Changes::All};
        view->diff_view->unload();
        view->shown_load.reset();
        LoadCache::global().clear();
        malloc_trim(0);
    };
    std::vector<double> git_cpus;
    auto git_alone = [&] {
        GitRun git = run_git(repo.repo(), args->args());
        bytes = git.bytes;
        gits.push_back(git.total);
        git_cpus.push_back(git.cpu);
        return git;
    };
    GitRun git = git_alone();
    for (int round = 0; round < ROUNDS; ++round) {
        // Nothing of the previous round stays: the shown model is given back first.
        unload();
        size_t resident = status_field("VmRSS:");
        reset_peak();
        double children_before = children_cpu();
        auto start = Steady::now();
        double early = -1;
        view->scope = scope::Commits{commit, commit};
        view->load_scope(InPlace::No);
        pump_until([&] {
            if (early < 0 && view->loading && view->diff_view->shown_model()) early = seconds_since(start);
            return !view->loading;
        });
        loads.push_back(seconds_since(start));
        // Its git, and the commit's details beside it, which take a few milliseconds.
        double load_git = children_cpu() - children_before;
        peaks.push_back(peak_above(resident));
        if (early >= 0) early_after_first_byte.push_back(early - git.first_byte);
        if (auto shown = view->diff_view->shown_model(); shown && shown->shared)
            lines = shown->shared->total_lines;
        view->highlight_task = {};  // colouring follows the load; it is not part of it
        settle(*view);

        // The model's loader alone, on the resolved target, for what the view adds to it; the view keeps
        // its model until the next round, and the last one for what follows.
        size_t loader_resident = status_field("VmRSS:");
        reset_peak();
        auto loader_start = Steady::now();
        {
            model::LoadRequest request;
            request.resolved = resolved;
            auto loaded = model::load_diff_streaming(repo.repo(), resolved.target, request,
                                                     model::LoadOptions{}, nullptr, [](model::DiffModel) {});
            // Up to its result, not the freeing of it, which no load waits for.
            loaders.push_back(seconds_since(loader_start));
            if (!loaded) bench::setup_failed("load: " + loaded.error().full());
        }
        loader_peaks.push_back(peak_above(loader_resident));
        malloc_trim(0);

        git = git_alone();
        double around = (gits[gits.size() - 2] + gits.back()) / 2;
        double around_cpu = (git_cpus[git_cpus.size() - 2] + git_cpus.back()) / 2;
        load_ratios.push_back(loads.back() / around);
        loader_ratios.push_back(loaders.back() / around);
        load_git_ratios.push_back(load_git / around_cpu);
        load_over_its_git.push_back(loads.back() / load_git);
    }
    // What of the main thread's share is the diff view laying out the rows of the loaded model, and the
    // same layout made on one thread and on several, in turns.
    std::vector<double> rows, one_thread, threads;
    if (auto shown = view->diff_view->shown_model()) {
        for (int i = 0; i < 3; ++i) {
            auto at = Steady::now();
            view->diff_view->set_diff(shown, {}, false);
            rows.push_back(seconds_since(at));
            diff_view::RowInputs in;
            in.model = shown;
            for (auto [mode, times] : {std::pair{diff_view::RowThreads::One, &one_thread},
                                       std::pair{diff_view::RowThreads::Any, &threads}}) {
                at = Steady::now();
                auto layout = diff_view::build_rows(in, mode);
                times->push_back(seconds_since(at));
            }
        }
    }
    // The load's own steps on the same files, old way beside new: putting the files in order from git's
    // (byte) order by keys and by comparing the models, and picking the files to colour, which the apply
    // now leaves to a worker.
    std::vector<double> keyed, compared, candidates;
    if (auto shown = view->diff_view->shown_model(); shown && shown->shared) {
        std::vector<model::FileHandle> in_git_order = shown->shared->files;
        std::sort(in_git_order.begin(), in_git_order.end(),
                  [](const model::FileHandle& a, const model::FileHandle& b) { return a->path < b->path; });
        for (int i = 0; i < 3; ++i) {
            auto list = in_git_order;
            auto at = Steady::now();
            model::sort_files(list.begin(), list.end());
            keyed.push_back(seconds_since(at));
            auto plain = in_git_order;
            at = Steady::now();
            std::stable_sort(plain.begin(), plain.end(),
                             [](const model::FileHandle& a, const model::FileHandle& b) {
                                 if (a->group != b->group) return a->group < b->group;
                                 return compare_tree_paths(a->path, b->path) < 0;
                             });
            compared.push_back(seconds_since(at));
            if (plain != list) bench::setup_failed("the two orders differ");
            at = Steady::now();
            auto picked = files_to_highlight(*shown->shared);
            candidates.push_back(seconds_since(at));
        }
    }
    double mb = static_cast<double>(bytes) / 1e6;
    fmt::print("{} files changed, {:.0f} MB of git diff, {} lines\n", files, mb, lines);
    auto spread = [](const std::vector<double>& ratios) {
        auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        return fmt::format("rounds {:.2f} to {:.2f}", *low, *high);
    };
    fmt::print("  load_scope to apply_load          {:6.2f}x git diff alone (budget 1.10x; {})\n",
               bench::median(load_ratios), spread(load_ratios));
    fmt::print("    the git the load runs           {:6.2f}x git diff alone, by their CPU time ({})\n",
               bench::median(load_git_ratios), spread(load_git_ratios));
    fmt::print("    the load against its own git    {:6.2f}x ({})\n", bench::median(load_over_its_git),
               spread(load_over_its_git));
    fmt::print("  the model's loader alone          {:6.2f}x git diff alone ({})\n",
               bench::median(loader_ratios), spread(loader_ratios));
    fmt::print("  the diff view's rows of the model {:6.3f}x git diff alone\n",
               bench::median(rows) / bench::median(gits));
    if (!threads.empty())
        fmt::print(
            "  the rows on several threads       {:6.3f}x git diff alone, on one {:.3f}x (several / one "
            "{:.2f})\n",
            bench::median(threads) / bench::median(gits), bench::median(one_thread) / bench::median(gits),
            bench::median(threads) / bench::median(one_thread));
    if (!keyed.empty()) {
        fmt::print(
            "  putting the files in order        {:6.3f}x git diff alone by keys, {:.3f}x by comparing "
            "models "
            "(keys / comparing {:.2f})\n",
            bench::median(keyed) / bench::median(gits), bench::median(compared) / bench::median(gits),
            bench::median(keyed) / bench::median(compared));
        fmt::print("  picking the files to colour       {:6.3f}x git diff alone, now off the main thread\n",
                   bench::median(candidates) / bench::median(gits));
    }
    if (early_after_first_byte.empty())
        fmt::print("  first file shown                  no early result reached the diff view\n");
    else
        fmt::print("  first file shown {:.0f} ms after git's first byte ({:.2f}x the 100 ms budget)\n",
                   bench::median(early_after_first_byte) * 1000,
                   bench::median(early_after_first_byte) / 0.100);
    fmt::print(
        "  peak memory during the load       {:6.2f}x the diff's bytes (budget 2x; the loader alone "
        "{:.2f}x)\n",
        // The highest round, not the middle one: after the first round the colouring pass of the
        // previous round's model may still be in its last chunk, holding that model, when the next round
        // starts, and once it lets go that memory is reused, so a later round can read lower than the
        // load really needs; never higher.
        *std::max_element(peaks.begin(), peaks.end()) / static_cast<double>(bytes),
        *std::max_element(loader_peaks.begin(), loader_peaks.end()) / static_cast<double>(bytes));
}

struct Step {
    double seconds = 0;
    size_t git_runs = 0;
};

// Runs `start` and waits for the view to settle: the time to the diff on screen, and the git runs of it
// all, the comment load that follows a cache hit included.
Step measure(RepoView& view, const std::function<void()>& start, bool comment_load = false) {
    size_t calls = git::GIT_CALLS.load();
    uint64_t comments = view.comment_loads_applied();
    auto at = Steady::now();
    start();
    pump_until([&] { return !view.loading && !view.load_task.is_live(); });
    Step step{seconds_since(at), 0};
    settle(view);
    if (comment_load) pump_until([&] { return view.comment_loads_applied() > comments; });
    step.git_runs = git::GIT_CALLS.load() - calls;
    return step;
}

// Cold, unchanged, cached and partial loads of one work tree.
void reloads(size_t files) {
    testing::TempRepo repo;
    auto path = [](size_t k) { return fmt::format("d{}/f{}.dat", k / 100, k); };
    for (size_t k = 0; k < files; ++k) repo.write(path(k), version(20, false)(k));
    bench::git(repo, {"add", "-A"});
    bench::git(repo, {"commit", "-qm", "files"});
    for (size_t k = 0; k < files; ++k) repo.write(path(k), version(20, true)(k));
    bench::check_setup("work tree");

    auto view = open_view(repo);
    view->watcher_running = true;  // what the tab's watcher says while it runs: resolutions may be reused
    view->scope = scope::Branch{Changes::Uncommitted};
    view->generation = next_generation();
    auto cold = [&] {
        LoadCache::global().clear();
        view->generation = next_generation();
        return measure(*view, [&] { view->load_scope(InPlace::No); });
    };
    (void)cold();  // warms git's and the system's caches for every step alike
    std::vector<double> colds, unchanged, hits;
    std::vector<std::vector<double>> partial(3);
    Step cold_step, unchanged_step, hit_step;
    std::vector<Step> partial_steps(3);
    const size_t counts[] = {1, 50, 200};
    size_t version_of = 0;
    for (int round = 0; round < 5; ++round) {
        cold_step = cold();
        colds.push_back(cold_step.seconds);

        // Something changed, it says, but nothing did.
        LoadCache::global().clear();
        view->generation = next_generation();
        unchanged_step = measure(*view, [&] { view->load_scope(InPlace::Yes); });
        unchanged.push_back(unchanged_step.seconds);

        view->scope = scope::Branch{Changes::All};
        view->load_scope(InPlace::No);
        settle(*view);
        view->scope = scope::Branch{Changes::Uncommitted};
        hit_step = measure(
            *view, [&] { view->load_scope(InPlace::No); }, true);
        hits.push_back(hit_step.seconds);

        for (size_t c = 0; c < 3; ++c) {
            ++version_of;
            std::vector<std::string> changed;
            for (size_t k = 0; k < counts[c]; ++k) {
                size_t file = k * (files / counts[c]);
                changed.push_back(path(file));
                repo.write(changed.back(), version(20, true)(file) + fmt::format("edit {}\n", version_of));
            }
            LoadCache::global().clear();
            view->pending_paths = changed;
            view->generation = next_generation();
            partial_steps[c] = measure(*view, [&] { view->load_scope(InPlace::Yes); });
            partial[c].push_back(partial_steps[c].seconds);
        }
    }
    double cold_s = bench::median(colds);
    fmt::print("{} changed files in the work tree        time x cold load   git runs\n", files);
    auto row = [&](const std::string& name, double seconds, size_t runs) {
        fmt::print("  {:<36}{:10.3f}x {:12}\n", name, seconds / cold_s, runs);
    };
    row("cold load", cold_s, cold_step.git_runs);
    row("unchanged in-place reload", bench::median(unchanged), unchanged_step.git_runs);
    row("cache hit", bench::median(hits), hit_step.git_runs);
    for (size_t c = 0; c < 3; ++c)
        row(fmt::format("reload of {} changed path{}", counts[c], counts[c] == 1 ? "" : "s"),
            bench::median(partial[c]), partial_steps[c].git_runs);
}

LoadResult synthetic_result(size_t files) {
    auto shared = std::make_shared<model::DiffShared>();
    for (size_t k = 0; k < files; ++k) {
        auto file = std::make_shared<model::FileModel>();
        file->path = fmt::format("src/f{}.cpp", k);
        file->text = version(10, true)(k);
        file->lines.resize(12);
        file->hunks.resize(1);
        shared->files.push_back(std::move(file));
    }
    auto model = std::make_shared<model::DiffModel>();
    model->shared = std::move(shared);
    LoadResult result;
    result.model = std::move(model);
    return result;
}

LoadKey key_of(size_t n) {
    return LoadKey::make(Resolved::commit(fmt::format("{:040}", n), std::nullopt, ""), {}, 0);
}

void cache_operations() {
    constexpr size_t FILES = 2000;
    constexpr int ROUNDS = 200;
    std::vector<LoadResult> results;
    for (size_t i = 0; i < 64 + ROUNDS; ++i) results.push_back(synthetic_result(FILES));
    LoadCache cache;
    for (size_t i = 0; i < 64; ++i) cache.insert("/r/.git", key_of(i), results[i]);
    std::vector<double> inserts, gets, contains;
    for (int round = 0; round < ROUNDS; ++round) {
        size_t n = 64 + static_cast<size_t>(round);
        auto at = Steady::now();
        bool stored = cache.insert("/r/.git", key_of(n), results[n]);  // trims the oldest
        inserts.push_back(seconds_since(at));
        if (!stored || cache.entries().size() != 64) bench::setup_failed("the cache did not keep 64 entries");
        LoadKey last = cache.entries().back().key;
        at = Steady::now();
        bool found = cache.contains("/r/.git", last);
        contains.push_back(seconds_since(at));
        at = Steady::now();
        auto hit = cache.get("/r/.git", last);  // the back one, the longest walk
        gets.push_back(seconds_since(at));
        if (!found || !hit) bench::setup_failed("the cache lost an entry");
    }
    fmt::print("load cache, 64 entries of {} files       x the 1 ms budget\n", FILES);
    fmt::print("  insert with trim                    {:10.3f}x\n", bench::median(inserts) / 1e-3);
    fmt::print("  get of the oldest                   {:10.3f}x\n", bench::median(gets) / 1e-3);
    fmt::print("  contains                            {:10.3f}x\n", bench::median(contains) / 1e-3);
}

// A click on one commit while the prefetch of a large neighbour runs.
void clicked_during_prefetch() {
    testing::TempRepo repo;
    auto path = [](size_t k) { return fmt::format("src/d{}/f{}.cpp", k / 100, k); };
    std::string base = import_files(repo, "", 20'000, path, version(60, false));
    std::string big = squashed(repo, base, import_files(repo, base, 20'000, path, version(60, true)), "big");
    bench::git(repo, {"update-ref", "refs/heads/main", big});
    bench::git(repo, {"symbolic-ref", "HEAD", "refs/heads/main"});
    bench::git(repo, {"read-tree", "HEAD"});
    for (size_t k = 0; k < 2000; ++k) repo.write(path(k), version(60, false)(k) + "clicked\n");
    bench::git(repo, {"commit", "-qam", "clicked"});
    std::string clicked = trimmed(bench::git(repo, {"rev-parse", "HEAD"}));
    bench::check_setup("prefetch");

    auto view = open_view(repo);
    std::vector<double> alone, beside;
    for (int round = 0; round < 3; ++round) {
        for (bool with_prefetch : {false, true}) {
            view->scope = scope::Branch{Changes::All};
            view->hovered_commit.reset();
            view->generation = next_generation();  // a commit too large to cache is tried once a generation
            LoadCache::global().clear();
            settle(*view);
            if (with_prefetch) {
                view->hovered_commit = big;
                view->prefetch();
                if (!view->prefetch_key) bench::setup_failed("no prefetch started");
            }
            auto at = Steady::now();
            view->scope = scope::Commits{clicked, clicked};
            view->load_scope(InPlace::No);
            pump_until([&] { return !view->loading; });
            (with_prefetch ? beside : alone).push_back(seconds_since(at));
            view->highlight_task = {};
            settle(*view);
        }
    }
    fmt::print(
        "a clicked 2,000-file commit with a 20,000-file prefetch in flight  {:6.2f}x the same load alone\n",
        bench::median(beside) / bench::median(alone));
}

}  // namespace

int main(int argc, char** argv) {
    setenv("TAVRINE_COUNT_GIT", "1", 1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Global<Settings>::set(Settings{});
    Global<OneBranchRepos>::set({});
    set_bench_load(false);
    size_t files = 100'000;
    if (const char* env = std::getenv("TAVRINE_LOAD_BENCH_FILES")) files = std::strtoul(env, nullptr, 10);
    if (files == 0) bench::setup_failed("TAVRINE_LOAD_BENCH_FILES must be a positive number");
    large_commit(files);
    // TAVRINE_LOAD_BENCH_ONLY_LARGE: the large commit alone, for profiling its load.
    if (std::getenv("TAVRINE_LOAD_BENCH_ONLY_LARGE")) return 0;
    reloads(5000);
    cache_operations();
    clicked_during_prefetch();
    return 0;
}
