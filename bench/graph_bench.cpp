// The history pane's graph over a large synthetic history of 106,000 commits (a long first-parent line,
// merged topic branches and 700 remote branches, most of them forked from a few release points): sort
// alone and sort then layout as the history loader runs them (inputs copied and results freed outside the
// timings), layout alone, a range; and the whole load of the same history from a real repository (read,
// sort, layout) against `git log` printing it alone, with the time until the first 200 rows are known.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <unordered_map>

#include "fixture.h"
#include "git/graph.h"
#include "git/history.h"
#include "git/repo.h"
#include "process/cmd.h"
#include "temp_repo.h"
#include "text/text.h"

namespace tavrine {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Generated {
    std::vector<CommitSummary> commits;  // newest first, as git's date order gives them
    std::vector<CommitSummary> created;  // oldest first, every commit after its parents
    std::vector<std::string> remote_tips;
    std::string head;
};

Generated generate(size_t mainline, size_t topics, size_t remotes) {
    std::mt19937_64 random(42);
    struct Timed {
        int64_t time;
        CommitSummary commit;
    };
    std::vector<Timed> all;
    size_t counter = 0;
    auto make = [&](int64_t time, std::vector<std::string> parents) {
        CommitSummary c;
        c.id = fmt::format("{:016x}{:024x}", random(), ++counter);
        c.parents = std::move(parents);
        c.author_time = time;
        c.subject = "commit";
        all.push_back({time, c});
        return all.back().commit.id;
    };

    // The main line, oldest first, with merges of short topic branches along it.
    std::vector<std::string> main_ids;
    std::vector<int64_t> main_times;
    const size_t merge_every = std::max<size_t>(1, mainline / std::max<size_t>(1, topics));
    for (size_t i = 0; i < mainline; ++i) {
        int64_t time = static_cast<int64_t>(i) * 1000;
        std::vector<std::string> parents;
        if (i > 0) parents.push_back(main_ids.back());
        if (i > 40 && i % merge_every == 0) {
            size_t fork = i - 1 - random() % 30;
            std::string tip = main_ids[fork];
            size_t length = 1 + random() % 6;
            for (size_t k = 0; k < length; ++k) {
                tip = make(main_times[fork] + 1 + static_cast<int64_t>(k) * (999 * 30 / 7), {tip});
            }
            parents.push_back(tip);
        }
        main_ids.push_back(make(time, parents));
        main_times.push_back(time);
    }

    // Remote branches, most of them forked from a handful of release points.
    std::vector<std::string> remote_tips;
    std::vector<size_t> releases;
    for (size_t k = 1; k <= 20; ++k) releases.push_back(mainline * k / 21);
    for (size_t b = 0; b < remotes; ++b) {
        size_t fork = random() % 4 ? releases[random() % releases.size()] : random() % mainline;
        std::string tip = main_ids[fork];
        size_t length = 1 + random() % 60;
        int64_t time = main_times[fork];
        for (size_t k = 0; k < length; ++k) {
            time += 1 + static_cast<int64_t>(random() % 20000);
            tip = make(time, {tip});
        }
        remote_tips.push_back(tip);
    }

    Generated out;
    for (const auto& t : all) out.created.push_back(t.commit);
    out.remote_tips = std::move(remote_tips);
    std::stable_sort(all.begin(), all.end(), [](const Timed& a, const Timed& b) { return a.time > b.time; });
    out.head = main_ids.back();
    out.commits.reserve(all.size());
    // Copied, not moved: records parsed from git's output are allocated in list order.
    for (const auto& t : all) out.commits.push_back(t.commit);
    return out;
}

const Generated& history() {
    static const Generated generated = generate(70000, 4000, 700);
    return generated;
}

// Sorting alone (layout 0), and sorting then laying out as the metadata loader does on every refresh
// (layout 1). Copies of the history are made and freed outside the timed part: the loader keeps its
// records.
void BM_Sort(benchmark::State& state) {
    const auto& h = history();
    const bool with_layout = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = h.commits;
        state.ResumeTiming();
        auto sorted = graph::sort(std::move(copy), h.head);
        graph::Layout result;
        if (with_layout) result = graph::layout(sorted, h.head);
        benchmark::DoNotOptimize(sorted.data());
        benchmark::DoNotOptimize(result.rows.data());
        state.PauseTiming();
        result = {};
        sorted = {};
        copy = {};
        state.ResumeTiming();
    }
    state.counters["commits"] = static_cast<double>(h.commits.size());
}
BENCHMARK(BM_Sort)->ArgName("layout")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Layout(benchmark::State& state) {
    const auto& h = history();
    const auto sorted = graph::sort(h.commits, h.head);
    uint64_t width = 0;
    size_t widest_row = 0;
    for (auto _ : state) {
        auto result = graph::layout(sorted, h.head);
        benchmark::DoNotOptimize(result.rows.data());
        state.PauseTiming();
        width = result.width;
        widest_row = 0;
        for (const auto& row : result.rows) widest_row = std::max(widest_row, row.below.size());
        result = {};
        state.ResumeTiming();
    }
    state.counters["commits"] = static_cast<double>(sorted.size());
    state.counters["width"] = static_cast<double>(width);
    state.counters["most_lines_in_a_row"] = static_cast<double>(widest_row);
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);

void BM_Range(benchmark::State& state) {
    const auto& h = history();
    const auto sorted = graph::sort(h.commits, h.head);
    for (auto _ : state) {
        auto result = graph::range(sorted, 0, sorted.size() / 2);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_Range)->Unit(benchmark::kMillisecond);

// The same history as a real repository (every commit with an empty tree), the remote branches under
// origin and a tag on every 1,000th commit, made once through fast-import.
struct HistoryRepo {
    testing::TempRepo repo;
    std::string head;
    HistoryRepo() {
        const auto& h = history();
        std::unordered_map<std::string, size_t> marks;
        std::string stream;
        stream.reserve(h.created.size() * 200);
        for (size_t n = 0; n < h.created.size(); ++n) {
            const auto& c = h.created[n];
            marks.emplace(c.id, n + 1);
            std::string subject = fmt::format("Change {}: adjust how module {} handles its input", n, n % 97);
            int64_t time = 1'600'000'000 + c.author_time;
            stream += fmt::format("commit refs/heads/main\nmark :{}\n", n + 1);
            stream += fmt::format("author A U Thor <author@example.com> {} +0000\n", time);
            stream += fmt::format("committer A U Thor <author@example.com> {} +0000\n", time);
            stream += fmt::format("data {}\n{}\n", subject.size(), subject);
            for (size_t k = 0; k < c.parents.size(); ++k) {
                stream += fmt::format("{} :{}\n", k == 0 ? "from" : "merge", marks.at(c.parents[k]));
            }
            stream += '\n';
            if (n % 1000 == 999) stream += fmt::format("reset refs/tags/v{}\nfrom :{}\n\n", n / 1000, n + 1);
        }
        for (size_t b = 0; b < h.remote_tips.size(); ++b) {
            stream +=
                fmt::format("reset refs/remotes/origin/b{}\nfrom :{}\n\n", b, marks.at(h.remote_tips[b]));
        }
        stream += fmt::format("reset refs/heads/main\nfrom :{}\n\n", marks.at(h.head));
        bench::git(repo, {"fast-import", "--quiet"}, stream);
        bench::git(repo, {"symbolic-ref", "HEAD", "refs/heads/main"});
        head = std::string(text::trim(bench::git(repo, {"rev-parse", "HEAD"})));
        bench::check_setup("a history of 106,000 commits");
    }
};

// What the history loader does for the graph of all refs: read the history, sort it and lay it out,
// against git printing the same log into a pipe alone, taken in turns in the same run; and how soon
// the first 200 rows are known while git still prints.
void BM_HistoryOfAllRefs(benchmark::State& state) {
    static HistoryRepo fixture;
    auto handle = fixture.repo.repo();
    const std::optional<std::string> head = fixture.head;
    constexpr uint64_t MAX_COUNT = 1'000'000;
    constexpr size_t FIRST = 200;
    const Args git_args = {"log",
                           "-z",
                           fmt::format("--max-count={}", MAX_COUNT),
                           "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%ai%x1f%s",
                           "HEAD",
                           "--branches",
                           "--remotes",
                           "--tags",
                           "--"};
    std::vector<double> ours, git_alone, first_ms;
    size_t commits = 0;
    for (auto _ : state) {
        auto run_git = [&] {
            auto start = Clock::now();
            auto printed = cmd::run(handle.command(git_args));
            if (!printed || !printed->success()) bench::setup_failed("git log");
            git_alone.push_back(seconds_since(start));
        };
        if (ours.size() % 2 == 1) run_git();
        auto start = Clock::now();
        std::optional<graph::FirstRows> first;
        auto read = history::all_history(handle, MAX_COUNT, [&](std::span<const CommitSummary> so_far) {
            first = graph::first_rows(so_far, head, FIRST);
            if (first) first_ms.push_back(seconds_since(start) * 1e3);
            return first.has_value();
        });
        if (!read) {
            state.SkipWithError(read.error().full().c_str());
            break;
        }
        auto sorted = graph::sort(std::move(*read), head);
        auto laid_out = graph::layout(sorted, head);
        ours.push_back(seconds_since(start));
        if (ours.size() % 2 == 1) run_git();
        commits = sorted.size();
        state.SetIterationTime(ours.back());
        bool same = first && first->rows.size() == FIRST &&
                    std::equal(first->rows.begin(), first->rows.end(), laid_out.rows.begin()) &&
                    std::equal(first->commits.begin(), first->commits.end(), sorted.begin());
        if (!same) {
            state.SkipWithError("the first rows differ from the whole graph's");
            break;
        }
    }
    state.counters["commits"] = static_cast<double>(commits);
    state.counters["over_git_log"] = bench::median(ours) / bench::median(git_alone);
    state.counters["first_rows_ms"] = bench::median(first_ms);
    state.counters["git_log_ms"] = bench::median(git_alone) * 1e3;
}
BENCHMARK(BM_HistoryOfAllRefs)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine

BENCHMARK_MAIN();
