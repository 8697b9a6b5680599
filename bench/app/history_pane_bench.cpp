// The History pane on a generated repository of 100,000 commits (500 branches merged back, 1,000 tags):
// the first screen of rows painted from the tab's creation, against git's first 200 rows of the same
// list alone, taken in turns;
// the pane fully laid out (metadata with its graph, every listed row measured) against
// `git log --all --topo-order` with the same format alone, taken in turns in the same run; and the
// paint of a scrolled frame with a few commits unfolded against the 8 ms frame. Then the finder over
// 100,000 tracked files: each keystroke re-filtering, and a query matching every file listing and
// painting its rows, against the same frame.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <ctime>
#include <memory>

#include "../fixture.h"
#include "app/app_bench_main.h"
#include "diff_view/diff_view.h"
#include "loading/meta.h"
#include "model/file_tree.h"
#include "repo_view/repo_view.h"
#include "sidebar/commit_rows.h"
#include "sidebar/file_tree_view.h"
#include "sidebar/history_pane.h"
#include "sidebar/sidebar.h"
#include "temp_repo.h"
#include "ui/line_cache.h"
#include "ui/text_input.h"

namespace tavrine::app {
namespace {

using Clock = std::chrono::steady_clock;
double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
constexpr double FRAME_MS = 8;

double p99(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

// main: 100,000 commits; every 200th starts a branch of one commit that main merges back two commits
// later (500 of them, left as branches); a tag every 100 commits.
struct BigHistory {
    testing::TempRepo repo;
    BigHistory() {
        constexpr size_t COMMITS = 100'000, BRANCH_EVERY = 200, TAG_EVERY = 100;
        std::string stream;
        stream.reserve(40'000'000);
        stream += "blob\nmark :1\ndata 2\nx\n\n";
        size_t mark = 2;
        size_t main_mark = 0;
        std::vector<std::pair<size_t, size_t>> pending;  // (merge at commit n, branch commit's mark)
        for (size_t n = 0; n < COMMITS; ++n) {
            int64_t when = 1'600'000'000 + static_cast<int64_t>(n) * 10;
            if (n % BRANCH_EVERY == 1 && n > 1) {
                std::string name = fmt::format("b{}", n);
                stream += fmt::format("commit refs/heads/{}\nmark :{}\n", name, mark);
                stream += fmt::format("committer B <b@example.com> {} +0000\ndata 6\nbranch\n", when);
                stream += fmt::format("from :{}\nM 100644 inline side/{}.txt\ndata 2\ny\n\n", main_mark, n);
                pending.emplace_back(n + 2, mark);
                ++mark;
            }
            std::string subject = fmt::format("Change {}", n);
            stream += fmt::format("commit refs/heads/main\nmark :{}\n", mark);
            stream += fmt::format("committer A U Thor <a@example.com> {} +0000\n", when + 5);
            stream += fmt::format("data {}\n{}\n", subject.size(), subject);
            if (main_mark) stream += fmt::format("from :{}\n", main_mark);
            if (!pending.empty() && pending.front().first == n) {
                stream += fmt::format("merge :{}\n", pending.front().second);
                pending.erase(pending.begin());
            }
            stream += fmt::format("M 100644 inline d{}/f{}.txt\ndata {}\n{}\n\n", n % 300, n % 5000,
                                  subject.size(), subject);
            main_mark = mark++;
            if (n % TAG_EVERY == 0) stream += fmt::format("reset refs/tags/t{}\nfrom :{}\n\n", n, main_mark);
        }
        bench::git(repo, {"fast-import", "--quiet"}, stream);
        bench::git(repo, {"reset", "-q", "--hard", "main"});
        // A work tree written a moment ago is racily clean: until an ordinary git command writes the
        // index again, every status (which never writes it) hashes each file anew. Once, as any git
        // command the user runs would.
        bench::git(repo, {"status", "--porcelain"});
    }
};

BigHistory& history_fixture() {
    static BigHistory big;
    return big;
}

// git's first screen alone: the first 200 commits of the list the pane asks for (every branch, remote
// branch and tag, the same format), its output drained.
double git_first_rows_alone(const Repo& repo) {
    auto start = Clock::now();
    (void)repo.output({"log", "-z", "--max-count=200", "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%ai%x1f%s",
                       "HEAD", "--branches", "--remotes", "--tags", "--"});
    return ms(Clock::now() - start);
}

double git_log_alone(const Repo& repo) {
    auto start = Clock::now();
    (void)repo.output({"log", "-z", "--max-count=2000", "--all", "--topo-order",
                       "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%ai%x1f%s", "--"});
    return ms(Clock::now() - start);
}

// A tab with its sidebar on the History pane, 330 px wide and 900 px tall.
struct Tab {
    std::unique_ptr<RepoView> view;
    Sidebar* sidebar = nullptr;
    explicit Tab(const testing::TempRepo& repo) : view(std::make_unique<RepoView>(repo.repo())) {
        view->sidebar_pane = SidebarPane::History;
        view->set_layout_inputs(1400, 330, false);
        sidebar = new Sidebar(view->files_filter, view.get());
        view->attach_sidebar(sidebar);
        sidebar->resize(330, 900);
        view->request_redraw();
    }
    [[nodiscard]] CommitListView* list() const { return sidebar->history_pane()->commit_list(); }
};

void paint(QWidget* widget, QImage& image) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
}

// From the tab's creation to the first paint that fills the list's viewport with rows, whichever record
// brings them, against git's first 200 rows alone taken before and after it; then on to the full record
// (badges, marks, the whole list) landing.
void first_screen_of_rows(benchmark::State& state) {
    const auto& repo = history_fixture().repo;
    std::vector<double> ratios, first, full, git;
    QImage image(330, 900, QImage::Format_ARGB32_Premultiplied);
    double before = git_first_rows_alone(repo.repo());
    for (auto _ : state) {
        auto start = Clock::now();
        {
            Tab tab(repo);
            pump_until([&] { return !tab.view->meta.commits->empty(); });
            paint(tab.list(), image);
            first.push_back(ms(Clock::now() - start));
            size_t screen = static_cast<size_t>(tab.list()->height() / HISTORY_ROW_HEIGHT);
            if (tab.list()->painted_rows() < std::min(screen, tab.view->meta.commits->size()))
                state.SkipWithError("the first screen was not filled");
            pump_until([&] { return tab.view->meta.meta_loaded; });
            full.push_back(ms(Clock::now() - start));
            // Nothing of this tab (its diff, colouring, prefetch) runs on into the next round.
            pump_until([&] {
                const RepoView& view = *tab.view;
                return view.meta_applied_generation == view.meta_generation && !view.loading &&
                       !view.load_task.is_live() && !view.highlight_task.is_live() && !view.prefetch_key;
            });
        }
        double after = git_first_rows_alone(repo.repo());
        ratios.push_back(first.back() / ((before + after) / 2));
        git.push_back(after);
        before = after;
    }
    state.counters["first_screen_vs_git_first_200"] = bench::median(ratios);
    state.counters["first_screen_ms"] = bench::median(first);
    state.counters["git_first_200_ms"] = bench::median(git);
    state.counters["full_record_vs_200ms"] = bench::median(full) / 200;
    state.SetLabel(
        fmt::format("first screen {:.2f}x git's first 200 rows alone (budget 1.10x)", bench::median(ratios)));
}
BENCHMARK(first_screen_of_rows)->Unit(benchmark::kMillisecond)->Iterations(7);

void pane_fully_laid_out(benchmark::State& state) {
    const auto& repo = history_fixture().repo;
    Tab tab(repo);
    pump_until([&] { return tab.view->meta.meta_loaded; });
    std::vector<double> laid_out, measure_only, git, first, second, finish;
    for (auto _ : state) {
        git.push_back(git_log_alone(repo.repo()));
        auto start = Clock::now();
        MetaPhases phases;
        RepoMeta meta = load_meta(MetaInput{{}, repo.repo(), std::nullopt, false, false, {}}, &phases);
        auto loaded = Clock::now();
        first.push_back(ms(phases.first));
        second.push_back(ms(phases.second));
        finish.push_back(ms(phases.finish));
        tab.view->meta = std::move(meta);
        HistoryPaneState pane = tab.view->history_pane_state();
        tab.list()->set_state(pane);
        auto done = Clock::now();
        laid_out.push_back(ms(done - start));
        measure_only.push_back(ms(done - loaded));
        if (tab.list()->rows().size() != tab.view->meta.commits->size())
            state.SkipWithError("rows unmeasured");
    }
    double g = bench::median(git);
    state.counters["laid_out_vs_git_log"] = bench::median(laid_out) / g;
    state.counters["measure_vs_git_log"] = bench::median(measure_only) / g;
    // Where the load's time goes, against the first screen's 200 ms.
    state.counters["phase1_vs_200ms"] = bench::median(first) / 200;
    state.counters["phase2_vs_200ms"] = bench::median(second) / 200;
    state.counters["finish_vs_200ms"] = bench::median(finish) / 200;
}
BENCHMARK(pane_fully_laid_out)->Unit(benchmark::kMillisecond)->Iterations(5);

void scroll_with_rows_unfolded(benchmark::State& state) {
    const auto& repo = history_fixture().repo;
    Tab tab(repo);
    pump_until([&] { return tab.view->meta.meta_loaded; });
    for (size_t row : {3, 9, 20, 400}) tab.view->toggle_commit_files(row);
    pump_until([&] {
        return std::ranges::none_of(*tab.view->commit_files, [](auto& entry) {
            return std::holds_alternative<commit_files::Loading>(entry.second);
        });
    });
    QImage image(330, 900, QImage::Format_ARGB32_Premultiplied);
    // The first paint loads the fonts, glyphs and icons: not a frame of the scroll.
    paint(tab.list(), image);
    std::vector<double> frames, cpu;
    for (auto _ : state) {
        // Every pass scrolls rows in that were never shaped: the cost of a row seen for the first time.
        ui::line_cache().clear();
        tab.list()->scroll_to(0);
        for (int step = 0; step < 1000; ++step) {
            auto start = Clock::now();
            double cpu_start = thread_cpu_ms();
            tab.list()->scroll_to(static_cast<double>(step) * 37);
            paint(tab.list(), image);
            cpu.push_back(thread_cpu_ms() - cpu_start);
            frames.push_back(ms(Clock::now() - start));
        }
    }
    state.counters["paint_p99_vs_frame"] = p99(frames) / FRAME_MS;
    state.counters["paint_median_vs_frame"] = bench::median(frames) / FRAME_MS;
    // The same frames in this thread's processor time: what the paint costs, without the time the
    // thread waited for a core on a loaded machine.
    state.counters["paint_cpu_p99_vs_frame"] = p99(cpu) / FRAME_MS;
}
BENCHMARK(scroll_with_rows_unfolded)->Unit(benchmark::kMillisecond)->Iterations(5);

std::vector<std::string> tracked_paths() {
    std::vector<std::string> out;
    out.reserve(100'000);
    for (size_t f = 0; f < 100'000; ++f)
        out.push_back(fmt::format("src/mod{}/part{}/file{}.txt", f % 211, (f / 211) % 13, f));
    return out;
}

void type(TextInput& field, const std::string& text) { field.set_text(text); }

void finder_keystrokes(benchmark::State& state) {
    FileTree tree(std::nullopt);
    tree.finish_load(tracked_paths());
    const std::vector<std::string> keys = {"s",
                                           "sr",
                                           "src",
                                           "src/",
                                           "src/m",
                                           "src/mo",
                                           "src/mod",
                                           "src/mod1",
                                           "src/mod12",
                                           "src/mod12/",
                                           "src/mod12/p",
                                           "src/mod12/part3",
                                           "src/mod12/part3 f",
                                           "src/mod12/part3 file9"};
    std::vector<double> strokes;
    for (auto _ : state) {
        for (const auto& text : keys) {
            type(*tree.query_input, text);
            auto start = Clock::now();
            tree.on_query_changed();
            strokes.push_back(ms(Clock::now() - start));
        }
        type(*tree.query_input, "");
        tree.on_query_changed();
    }
    state.counters["keystroke_p99_vs_frame"] = p99(strokes) / FRAME_MS;
    state.counters["keystroke_median_vs_frame"] = bench::median(strokes) / FRAME_MS;
}
BENCHMARK(finder_keystrokes)->Unit(benchmark::kMillisecond)->Iterations(5);

void finder_query_matching_everything(benchmark::State& state) {
    auto* tree = new FileTree(std::nullopt);
    tree->finish_load(tracked_paths());
    FileTreeView view(tree);
    view.resize(330, 900);
    QImage image(330, 900, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    size_t rows = 0;
    for (auto _ : state) {
        type(*tree->query_input, "txt");
        auto start = Clock::now();
        tree->on_query_changed();
        paint(&view, image);
        times.push_back(ms(Clock::now() - start));
        rows = tree->rows.size();
        type(*tree->query_input, "");
        tree->on_query_changed();
    }
    if (rows < 100'000) state.SkipWithError("not every file listed");
    state.counters["match_all_vs_frame"] = bench::median(times) / FRAME_MS;
    state.counters["rows"] = static_cast<double>(rows);
    delete tree;
}
BENCHMARK(finder_query_matching_everything)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
