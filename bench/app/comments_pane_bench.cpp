// The Comments pane over 10,000 comments: gathering, sorting and filtering them (once per change of the
// comments or the filter), one scrolled frame of the pane painted onto an image, and one frame when
// nothing changed (the sidebar handed the same comments again), each as a share of the 8 ms frame
// budget; and the hand-off check over a review log of 10,000 events, which runs off the main thread,
// as a share of the 90 s re-check period it repeats in.
#include <benchmark/benchmark.h>

#include <QImage>

#include <chrono>
#include <string>

#include "app/app_bench_main.h"
#include "git/repo.h"
#include "operations/handoff.h"
#include "review/review.h"
#include "sidebar/comments_pane.h"
#include "temp_repo.h"

namespace tavrine::app {
namespace {

constexpr size_t COMMENTS = 10000;
constexpr double BUDGET_MS = 8;

std::vector<model::LocatedComment> generated() {
    std::vector<model::LocatedComment> out;
    out.reserve(COMMENTS);
    for (size_t i = 0; i < COMMENTS; ++i) {
        model::LocatedComment c;
        // Files in an order the pane must sort, a few comments each.
        c.comment.id = "c" + std::to_string(i);
        c.comment.file = "src/module" + std::to_string((i * 7919) % 2500) + "/file.cpp";
        c.comment.line = static_cast<uint32_t>((i * 31) % 400 + 1);
        c.comment.author = "Reviewer " + std::to_string(i % 5);
        c.comment.body = "Is `value_" + std::to_string(i) + "` ever empty here?\nIt reaches the parser.";
        c.comment.status = i % 3 == 0 ? review::CommentStatus::Resolved : review::CommentStatus::Open;
        out.push_back(std::move(c));
    }
    return out;
}

const std::vector<model::LocatedComment>& shared_comments() {
    static auto comments = generated();
    return comments;
}

void report(benchmark::State& state, std::chrono::steady_clock::duration spent, double budget_ms) {
    double ms = std::chrono::duration<double, std::milli>(spent).count();
    state.counters["of_budget"] = benchmark::Counter(ms / budget_ms, benchmark::Counter::kAvgIterations);
}

// What a change of the comments or the filter costs: copy, sort, count, filter and the row texts.
void rebuild(benchmark::State& state) {
    CommentsPane pane;
    pane.resize(320, 900);
    uint64_t version = 0;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        pane.set_comments(shared_comments(), ++version, CommentFilter::All);
        spent += std::chrono::steady_clock::now() - start;
    }
    report(state, spent, BUDGET_MS);
    state.counters["entries"] = static_cast<double>(pane.model().entries.size());
}
BENCHMARK(rebuild)->Unit(benchmark::kMillisecond);

// A frame: the same comments handed over again (nothing rebuilt) and the pane scrolled and painted.
void scrolled_frame(benchmark::State& state) {
    CommentsPane pane;
    pane.resize(320, 900);
    pane.set_comments(shared_comments(), 1, CommentFilter::All);
    QImage image(pane.size(), QImage::Format_ARGB32_Premultiplied);
    double offset = 0;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        offset = offset + 40 > pane.max_offset() ? 0 : offset + 40;
        auto start = std::chrono::steady_clock::now();
        pane.set_comments(shared_comments(), 1, CommentFilter::All);
        pane.scroll_to(offset);
        pane.render(&image);
        spent += std::chrono::steady_clock::now() - start;
    }
    report(state, spent, BUDGET_MS);
    state.counters["rebuilds"] = static_cast<double>(pane.rebuilds());
    state.counters["painted"] = static_cast<double>(pane.painted_entries());
}
BENCHMARK(scrolled_frame)->Unit(benchmark::kMicrosecond);

// The hand-off check over 10,000 events (comments and their replies), as the background work does it.
void handoff_check(benchmark::State& state) {
    testing::TempRepo repo;
    repo.commit_file("code.txt", "one\ntwo\nthree\n", "root");
    Store store = Store::for_branch(repo.repo(), "main");
    auto resolved = Target(Target::Worktree{}).resolve_with(repo.repo(), std::nullopt);
    std::vector<std::string> ids;
    std::string first;
    for (size_t i = 0; i < COMMENTS / 2; ++i) {
        review::NewComment c;
        c.file = "code.txt";
        c.body = "comment " + std::to_string(i);
        c.line = 2;
        auto added = store.add_with_ids(repo.repo(), *resolved, c, ids);
        if (!added) {
            state.SkipWithError(added.error().full().c_str());
            return;
        }
        (void)store.reply(repo.repo(), *added, "reply " + std::to_string(i));
    }
    auto head = std::optional<std::optional<std::string>>(std::string("main"));
    std::chrono::steady_clock::duration spent{};
    HandoffStatus status;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        status = check_handoff(repo.repo(), Target(Target::Branch{}), head);
        spent += std::chrono::steady_clock::now() - start;
    }
    report(state, spent, std::chrono::duration<double, std::milli>(HANDOFF_RECHECK).count());
    state.counters["unsent"] = static_cast<double>(status.unsent);
}
BENCHMARK(handoff_check)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
