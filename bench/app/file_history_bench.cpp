// The history of one file with 200 revisions in a generated repository shaped like a long-lived C
// project: 60,000 commits over 2,150 files, the file (1,100 to 1,300 lines of C, renamed twice on the
// way) changed in 200 of them. Each round times `git log -p --follow -- FILE` alone, then a loaded tab
// asked for the file's history (as the finder asks) until the whole history is applied and painted,
// then git alone again; the ratio of the tab to the mean of the two git runs around it, as a median
// over the rounds, is the figure (budget 1.20x). Beside it: the same until the syntax colouring of
// every revision has ended, and the history load alone (the job, no window).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../fixture.h"
#include "app/app_bench_main.h"
#include "app/git_alone.h"
#include "diff_view/diff_view.h"
#include "loading/history_load.h"
#include "loading/load_cache.h"
#include "repo_view/repo_view.h"
#include "temp_repo.h"

namespace {

using namespace tavrine;
using namespace tavrine::app;
using Steady = std::chrono::steady_clock;

constexpr size_t COMMITS = 60'000;
constexpr size_t REVISIONS = 200;
constexpr size_t FIRST_REVISION_AT = 4'000;  // the file appears once the project is under way
constexpr size_t DIRS = 20, FILES_PER_DIR = 100, ROOT_FILES = 150;
constexpr const char* PATH = "strbuf.c";
// Its names before: created as the first, renamed to the second at revision 40, to PATH at 120.
constexpr const char* FIRST_NAME = "buffer.c";
constexpr const char* SECOND_NAME = "lib/strbuf.c";

// The file's text: functions whose bodies the revisions edit, add, remove, sweep through and move, so
// that the patches are of the sizes a real file's history has: most of a few small hunks, some touching
// a line in every third function, a few moving a block of a few hundred lines.
struct Source {
    std::vector<std::vector<std::string>> functions;
    size_t made = 0;

    [[nodiscard]] std::vector<std::string> function(size_t k) const {
        return {
            fmt::format("int strbuf_op_{}(struct strbuf *sb, size_t len, int flags)", k),
            "{",
            fmt::format("\tsize_t want = len + {};", k % 17 + 1),
            "\tif (want > sb->alloc) {",
            fmt::format("\t\tif (strbuf_grow(sb, want + {}) < 0)", k % 7),
            "\t\t\treturn error(_(\"out of memory\"));",
            "\t}",
            fmt::format("\tmemset(sb->buf + sb->len, {}, want - sb->len);", k % 256),
            fmt::format("\tsb->len = want; /* step {} */", k),
            "\tsb->buf[sb->len] = '\\0';",
            "\treturn flags & STRBUF_KEEP ? (int)sb->len : 0;",
            "}",
        };
    }

    Source() {
        for (size_t k = 0; k < 90; ++k) functions.push_back(function(made++));
    }

    void revise(size_t r) {
        const size_t edits = 1 + r % 4;
        for (size_t j = 0; j < edits; ++j) {
            auto& body = functions[(r * 37 + j * 29) % functions.size()];
            for (size_t line = 2 + (r + j) % 3; line < body.size() - 1; line += 2 + j % 2)
                body[line] =
                    fmt::format("\t/* r{} */ {}", r, body[line].substr(body[line].find_first_not_of('\t')));
        }
        if (r % 5 == 0)
            functions.insert(functions.begin() + static_cast<long>((r * 13) % functions.size()),
                             function(made++));
        if (r % 7 == 3 && functions.size() > 60)
            functions.erase(functions.begin() + static_cast<long>((r * 11) % functions.size()));
        if (r % 15 == 7)
            for (size_t f = r % 3; f < functions.size(); f += 3)
                functions[f][3] = fmt::format("\tif (want > sb->alloc + {}) {{", r);
        if (r % 40 == 20) std::rotate(functions.begin(), functions.begin() + 20, functions.end());
    }

    [[nodiscard]] std::string text() const {
        std::string out = "#include \"cache.h\"\n#include \"strbuf.h\"\n";
        for (const auto& f : functions) {
            out += '\n';
            for (const auto& line : f) out += line + '\n';
        }
        return out;
    }
};

struct Generated {
    testing::TempRepo repo;
    std::vector<std::string> loader_args;

    Generated() {
        std::string in;
        in.reserve(64 << 20);
        auto data = [&](const std::string& text) { in += fmt::format("data {}\n{}\n", text.size(), text); };
        in += "commit refs/heads/main\ncommitter Dev <dev@example.com> 1100000000 +0000\n";
        data("Initial layout");
        for (size_t d = 0; d < DIRS; ++d)
            for (size_t f = 0; f < FILES_PER_DIR; ++f) {
                in += fmt::format("M 100644 inline dir{}/file{}.c\n", d, f);
                data(fmt::format("/* dir {} file {} */\nint f{}_{}(void) {{ return {}; }}\n", d, f, d, f, f));
            }
        for (size_t f = 0; f < ROOT_FILES; ++f) {
            in += fmt::format("M 100644 inline top{}.c\n", f);
            data(fmt::format("/* top {} */\n", f));
        }
        in += '\n';

        Source source;
        size_t revision = 0;
        const size_t spacing = (COMMITS - FIRST_REVISION_AT) / REVISIONS;
        std::string name = FIRST_NAME;
        for (size_t n = 1; n < COMMITS; ++n) {
            const bool touches =
                n >= FIRST_REVISION_AT && (n - FIRST_REVISION_AT) % spacing == 0 && revision < REVISIONS;
            std::string subject = touches ? fmt::format("strbuf: revision {}", revision)
                                          : fmt::format("Change {} elsewhere", n);
            in += fmt::format("commit refs/heads/main\ncommitter Dev <dev@example.com> {} +0000\n",
                              1100000000 + n * 60);
            data(subject);
            if (touches) {
                if (revision == 40 || revision == 120) {
                    std::string next = revision == 40 ? SECOND_NAME : PATH;
                    in += fmt::format("D {}\n", name);
                    name = std::move(next);
                }
                if (revision > 0) source.revise(revision);
                in += fmt::format("M 100644 inline {}\n", name);
                data(source.text());
                ++revision;
            } else {
                in += fmt::format("M 100644 inline dir{}/file{}.c\n", n % DIRS, (n / DIRS) % FILES_PER_DIR);
                data(fmt::format("/* {} */\nint g{}(void) {{ return {}; }}\n", subject, n, n));
            }
            in += '\n';
        }
        bench::git(repo, {"fast-import", "--quiet", "--force"}, in);
        bench::git(repo, {"symbolic-ref", "HEAD", "refs/heads/main"});
        bench::git(repo, {"reset", "-q", "--hard", "main"});
        bench::git(repo, {"repack", "-adq"});
        bench::git(repo, {"status", "--porcelain"});
        bench::check_setup("history");
        if (revision != REVISIONS) bench::setup_failed("the file got the wrong number of revisions");
        (void)git_alone();
    }

    double git_alone() const {
        auto run = bench::run_git(repo.repo(), {"log", "-p", "--follow", "--", PATH});
        if (run.bytes == 0) bench::setup_failed("git log printed nothing");
        return run.total;
    }
};

Generated& generated() {
    static Generated made;
    return made;
}

struct Opened {
    double shown = 0;     // asked for to applied and painted
    double coloured = 0;  // asked for to the syntax colouring of every revision ended
};

// A tab open on the repository, its metadata and first diff loaded and every task of theirs ended; then
// the file's history asked for, as the finder asks for it, until it is applied and painted, and on
// until its colouring has ended.
Opened open_history(const Generated& g) {
    auto view = std::make_unique<RepoView>(g.repo.repo());
    view->resize(1400, 900);
    view->show();
    auto idle = [&] {
        return view->meta.meta_loaded && view->meta_applied_generation == view->meta_generation &&
               !view->loading && !view->load_task.is_live() && !view->highlight_task.is_live() &&
               !view->prefetch_key;
    };
    pump_until(idle);
    auto start = Steady::now();
    view->open_file_history(PATH, std::nullopt);
    pump_until([&] {
        auto shown = view->diff_view->shown_model();
        return !view->loading && !view->load_task.is_live() && shown && shown->shared &&
               shown->shared->revisions && shown->shared->revisions->size() == REVISIONS;
    });
    (void)view->grab();
    Opened times;
    times.shown = seconds_since(start);
    pump_until(idle);
    times.coloured = seconds_since(start);
    view.reset();
    LoadCache::global().clear();
    QCoreApplication::processEvents();
    return times;
}

void file_history_shown(benchmark::State& state) {
    const Generated& g = generated();
    std::vector<double> ratios, coloured, tabs, gits;
    double before = g.git_alone();
    for (auto _ : state) {
        Opened tab = open_history(g);
        double after = g.git_alone();
        state.SetIterationTime(tab.shown);
        ratios.push_back(tab.shown / ((before + after) / 2));
        coloured.push_back(tab.coloured / ((before + after) / 2));
        tabs.push_back(tab.shown);
        gits.push_back(after);
        before = after;
    }
    state.counters["ratio_to_git_log"] = bench::median(ratios);
    // Not the figure: the syntax colours of all 200 revisions, which come after the history is shown.
    state.counters["coloured_ratio_to_git_log"] = bench::median(coloured);
    state.counters["git_log_ms"] = bench::median(gits) * 1000;
    state.counters["tab_ms"] = bench::median(tabs) * 1000;
    state.SetLabel(fmt::format("{:.2f}x git log -p --follow alone (budget 1.20x), rounds {:.2f} to {:.2f}",
                               bench::median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                               *std::max_element(ratios.begin(), ratios.end())));
}
BENCHMARK(file_history_shown)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// The history job alone, off any window, against the same git.
void history_load_alone(benchmark::State& state) {
    const Generated& g = generated();
    std::vector<double> ratios;
    double before = g.git_alone();
    for (auto _ : state) {
        auto start = Steady::now();
        auto loaded = model::load_history_diff(g.repo.repo(), PATH, std::nullopt, std::nullopt, {});
        double took = seconds_since(start);
        if (!loaded || !loaded->shared->revisions || loaded->shared->revisions->size() != REVISIONS)
            bench::setup_failed("the history did not load");
        double after = g.git_alone();
        state.SetIterationTime(took);
        ratios.push_back(took / ((before + after) / 2));
        before = after;
    }
    state.counters["ratio_to_git_log"] = bench::median(ratios);
}
BENCHMARK(history_load_alone)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
