// The command palette on a diff of realistic paths (40-80 bytes, a few upper-case and accented): opening it
// over 100,000 files (entries and palette built) against its 50 ms budget; filtering 500,000 entries per
// keystroke of queries typed one character at a time (the stable ordering included) against the 8 ms
// budget; how many rows the list builds per frame; and, in the real window on an X server of its own
// (Xvfb, started here when it is installed), a keystroke in the palette over a diff of 102,000 files from
// the key event to the end of the window's paint that shows it, against the same 8 ms. Every keystroke's
// rows must be those of the plain reference that matches one text at a time; a comparison with an earlier
// revision is scripts/bench-compare's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPointer>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <map>

#include "app/app_bench_main.h"
#include "app/generated_paths.h"
#include "diff_view/diff_view.h"
#include "fuzzy/fuzzy.h"
#include "fuzzy/fuzzy_test_support.h"
#include "model/diff_model.h"
#include "pickers/palette.h"
#include "pickers/palette_entries.h"
#include "repo_view/repo_view.h"
#include "services/folders.h"
#include "temp_repo.h"
#include "ui/popup_list.h"
#include "ui/text_input.h"
#include "workspace/discovery.h"
#include "workspace/launch.h"
#include "workspace/palette_slot.h"
#include "workspace/workspace.h"

namespace tavrine::app {
namespace {

using Clock = std::chrono::steady_clock;
double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr double OPEN_BUDGET_MS = 50;
constexpr double KEYSTROKE_BUDGET_MS = 8;

std::vector<std::string> make_paths(size_t count) { return bench::generated_paths(count, true); }

std::vector<CommitSummary> commits() {
    std::vector<CommitSummary> out(200);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].id = fmt::format("{:040x}", i + 1);
        out[i].subject = fmt::format("Change number {} of the status bar", i);
    }
    return out;
}

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

// The texts the palette matches, "label detail".
std::vector<std::string> matched_texts(const std::vector<PaletteEntry>& entries) {
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const auto& e : entries) out.push_back(e.detail ? e.label + " " + *e.detail : e.label);
    return out;
}

void palette_open_100k_files(benchmark::State& state) {
    static const std::vector<std::string> files = make_paths(100'000);
    static const std::vector<CommitSummary> history = commits();
    PaletteTab tab;
    tab.files = files;
    tab.commits = history;
    const std::vector<std::string> texts = matched_texts(build_palette_entries(nullptr, {}, &tab));
    size_t bytes = 0;
    for (const auto& text : texts) bytes += text.size();
    std::vector<double> times, building, folding;
    for (auto _ : state) {
        auto start = Clock::now();
        auto entries = build_palette_entries(nullptr, {}, &tab);
        auto built = Clock::now();
        CommandPalette palette(std::move(entries));
        auto done = Clock::now();
        times.push_back(ms(done - start));
        building.push_back(ms(built - start));
        if (palette.matches().size() < files.size()) state.SkipWithError("entries missing");
        // The matcher's own folding of the same texts, for the share that is not the palette's.
        fuzzy::Haystacks names;
        auto fold = Clock::now();
        names.reserve(texts.size(), bytes);  // as the palette does
        for (const auto& text : texts) names.add(text);
        folding.push_back(ms(Clock::now() - fold));
    }
    double open = median(times);
    state.counters["open_ms"] = open;
    state.counters["of_budget"] = open / OPEN_BUDGET_MS;
    state.counters["entries_of_budget"] = median(building) / OPEN_BUDGET_MS;
    // Folding the same texts on one thread; the palette folds a list this long in parts side by side.
    state.counters["matcher_folding_of_budget"] = median(folding) / OPEN_BUDGET_MS;
}
BENCHMARK(palette_open_100k_files)->Unit(benchmark::kMillisecond)->Iterations(7);

// The same paths for every benchmark of one size, made once.
const std::vector<std::string>& paths_of(size_t count) {
    static std::map<size_t, std::vector<std::string>> made;
    auto [at, fresh] = made.try_emplace(count);
    if (fresh) at->second = make_paths(count);
    return at->second;
}

void keystrokes(benchmark::State& state, const char* query, size_t entries_count) {
    const std::vector<std::string>& files = paths_of(entries_count);
    PaletteTab tab;
    tab.files = files;
    auto entries = build_palette_entries(nullptr, {}, &tab);
    fuzzy::Haystacks names;
    for (const auto& text : matched_texts(entries)) names.add(text);
    CommandPalette palette(std::move(entries));
    const std::string typed = query;
    // Each keystroke's rows as matching one text at a time gives them, to check the palette's against.
    std::vector<std::vector<fuzzy::Match>> expected(typed.size());
    {
        fuzzy::Matcher matcher;
        for (size_t n = 1; n <= typed.size(); ++n)
            expected[n - 1] =
                fuzzy::test::one_at_a_time(fuzzy::Pattern::parse(typed.substr(0, n)), names, matcher);
    }
    auto same_rows = [&](std::span<const fuzzy::Match> rows) {
        const PaletteMatches shown = palette.matches();
        if (rows.size() != shown.size()) return false;
        for (size_t r = 0; r < rows.size(); ++r)
            if (shown[r] != PaletteMatch{rows[r].index, rows[r].score}) return false;
        return true;
    };
    auto type = [&](size_t n) {
        palette.query()->set_text(typed.substr(0, n));
        const auto start = Clock::now();
        palette.filter();
        return ms(Clock::now() - start);
    };
    auto clear = [&] {
        palette.query()->set_text("");
        palette.filter();
    };
    double palette_ms = 0, worst = 0;
    std::vector<double> per_key(typed.size(), 0.0);  // each keystroke's time, summed over the rounds
    size_t strokes = 0, matches = 0;
    for (auto _ : state) {
        for (size_t n = 1; n <= typed.size(); ++n) {
            const double spent = type(n);
            palette_ms += spent;
            worst = std::max(worst, spent);
            per_key[n - 1] += spent;
            ++strokes;
            if (!same_rows(expected[n - 1])) state.SkipWithError("rows differ from the reference");
        }
        matches = palette.matches().size();
        clear();
    }
    const double count = static_cast<double>(strokes);
    state.counters["keystroke_ms"] = palette_ms / count;
    state.counters["avg_of_budget"] = palette_ms / count / KEYSTROKE_BUDGET_MS;
    state.counters["worst_of_budget"] = worst / KEYSTROKE_BUDGET_MS;
    state.counters["matches"] = static_cast<double>(matches);
    // Where the time goes as the query grows: each keystroke's mean, by how many characters it holds.
    for (size_t n = 1; n <= typed.size(); ++n)
        state.counters[fmt::format("key{}_ms", n)] = per_key[n - 1] / double(state.iterations());

    // Only the rows in view are built, however many match.
    (void)palette.list()->grab();
    auto [first, last] = palette.list()->painted();
    state.counters["rows_built"] = static_cast<double>(last - first);
}
void palette_keystroke_500k(benchmark::State& state, const char* query) { keystrokes(state, query, 500'000); }
// The size of the window benchmark's diff, for the filter's share of its keystrokes.
void palette_keystroke_102k(benchmark::State& state, const char* query) { keystrokes(state, query, 102'000); }

BENCHMARK_CAPTURE(palette_keystroke_500k, one_word, "statusbar")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(palette_keystroke_500k, two_words, "view src")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(palette_keystroke_102k, one_word, "statusbar")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// ---- The real window ----------------------------------------------------------------------------------

constexpr size_t WINDOW_FILES = 102'000;

void pump_until(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void pump_for(int ms) {
    pump_until([] { return false; }, ms);
}

// A repository whose checked-out branch `feature` deletes the WINDOW_FILES files of its base `main`, all
// of one line, so that its diff lists every one of them and its work tree stays empty.
const testing::TempRepo& window_repo() {
    static testing::TempRepo repo;
    static bool made = false;
    if (made) return repo;
    made = true;
    const std::vector<std::string> paths = bench::generated_paths(WINDOW_FILES, true);
    std::string stream =
        "blob\nmark :1\ndata 5\nline\n\ncommit refs/heads/main\nmark :2\n"
        "committer Bench <bench@example.com> 1700000000 +0000\ndata 4\nbase\n";
    for (const std::string& path : paths) stream += fmt::format("M 100644 :1 \"{}\"\n", path);
    stream +=
        "\ncommit refs/heads/feature\nmark :3\ncommitter Bench <bench@example.com> 1700000100 +0000\n"
        "data 7\nfeature\nfrom :2\ndeleteall\n\ndone\n";
    testing::run_program({"git", "fast-import", "--quiet", "--done"}, repo.path(), stream);
    testing::run_program({"git", "symbolic-ref", "HEAD", "refs/heads/feature"}, repo.path());
    testing::run_program({"git", "read-tree", "feature"}, repo.path());
    return repo;
}

// Times each paint of the window: the window's whole repaint (every widget it paints and the flush to
// the X server) runs inside one update request to the window, which is handled here, around its own
// handling. Counts which widgets paint meanwhile.
class PaintClock : public QObject {
public:
    explicit PaintClock(QWidget* window) : window_(window) {
        window->installEventFilter(this);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintClock() override {
        if (window_) window_->removeEventFilter(this);
        QCoreApplication::instance()->removeEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && counting && watched->isWidgetType()) {
            const QString name = watched->objectName();
            ++paints[name.isEmpty() ? QString(watched->metaObject()->className()) : name];
        }
        if (watched != window_ || event->type() != QEvent::UpdateRequest || inside_) return false;
        inside_ = true;
        timespec a, b;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        QCoreApplication::sendEvent(watched, event);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        cpu_ms = (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
        inside_ = false;
        ended = Clock::now();
        ++updates;
        return true;
    }
    Clock::time_point ended;
    double cpu_ms = 0;
    size_t updates = 0;
    bool counting = false;
    std::map<QString, int> paints;

private:
    QPointer<QWidget> window_;
    bool inside_ = false;
};

// The X server the window benchmark runs on: Xvfb on a display it picks itself, started before the
// application when Xvfb is installed and no platform is asked for; none else.
struct OwnServer {
    pid_t pid = -1;
    ~OwnServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};
OwnServer& own_server() {
    static OwnServer server;
    return server;
}

void start_own_server() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the benchmark, even one that crashed
        dup2(fds[1], 5);
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "5", "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) return;
    own_server().pid = pid;
    std::string display;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    ::close(fds[0]);
    if (display.empty()) return;
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("TAVRINE_NO_AUTO_UPDATE", "1", 1);
}

// A keystroke in the open palette over a diff of 102,000 files, in the window the program's launch
// opens: from the key event's delivery to the end of the paint that shows its rows. Each round types the
// query a key at a time, a little apart as a person types, then clears it. "p50_of_budget" and
// "worst_of_budget" are the keystrokes' median and slowest against 8 ms; "key_ms" is the delivery with
// the filter, "paint_ms" the paint after it ("paint_cpu_ms" the main thread's time in it), and
// "keyN_worst_ms" the slowest of the Nth keystrokes; "paints" lists what the last keystroke repainted.
void palette_window_keystroke_102k(benchmark::State& state, const char* query) {
    if (QGuiApplication::platformName() != "xcb") {
        state.SkipWithError("needs an X server: Xvfb, or a display with QT_QPA_PLATFORM=xcb");
        return;
    }
    const testing::TempRepo& repo = window_repo();
    static testing::TempDir config;
    qputenv("TAVRINE_CONFIG_DIR", QByteArray::fromStdString(config.path()));
    settle_config_dir_env();
    LaunchInput input;
    input.given = spawn_discovery({repo.path()});
    std::unique_ptr<Launch> launch = run_app(std::move(input));
    QWidget* window = launch->window.get();
    // The window goes as quitting closes it, whatever ends the benchmark.
    struct Closing {
        std::unique_ptr<Launch>& launch;
        ~Closing() {
            if (launch && launch->window) launch->window->close();
            launch.reset();
            pump_for(50);
        }
    } closing{launch};
    pump_until([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10000);
    window->activateWindow();
    pump_until([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 5000);
    Workspace& workspace = *launch->workspace;
    auto files = [&]() -> size_t {
        RepoView* tab = workspace.active < workspace.tabs.size() ? workspace.tabs[workspace.active] : nullptr;
        if (!tab || !tab->diff_view || !tab->diff_view->shown_model()) return 0;
        const auto& model = tab->diff_view->shown_model();
        return model->shared ? model->shared->files.size() : 0;
    };
    pump_until([&] { return files() >= WINDOW_FILES; }, 180000);
    if (files() < WINDOW_FILES) {
        state.SkipWithError(fmt::format("the diff showed {} files", files()).c_str());
        return;
    }
    pump_for(500);
    open_command_palette(workspace);
    PaletteSlot* slot = palette_slot(workspace);
    CommandPalette* palette = slot ? slot->palette() : nullptr;
    pump_until([&] { return palette && palette->isVisible(); }, 5000);
    if (!palette || palette->entries().size() < WINDOW_FILES) {
        state.SkipWithError("the palette did not open on every file");
        return;
    }
    pump_for(500);

    PaintClock clock(window);
    QWindow* target = window->windowHandle();
    const std::string typed = query;
    std::vector<double> totals, keys, paints, paint_cpu;
    std::vector<std::vector<double>> per_key(typed.size());  // each keystroke's times, by its place
    std::map<QString, int> painted;
    for (auto _ : state) {
        for (size_t n = 0; n < typed.size(); ++n) {
            const QString text = QString(QChar(typed[n]));
            const auto code = static_cast<Qt::Key>(QChar(typed[n]).toUpper().unicode());
            clock.paints.clear();
            clock.counting = true;
            const size_t before = clock.updates;
            const auto start = Clock::now();
            QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
            QCoreApplication::sendEvent(target, &press);
            const auto delivered = Clock::now();
            pump_until([&] { return clock.updates > before; }, 2000);
            clock.counting = false;
            QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
            QCoreApplication::sendEvent(target, &release);
            totals.push_back(ms(clock.ended - start));
            per_key[n].push_back(totals.back());
            keys.push_back(ms(delivered - start));
            paints.push_back(ms(clock.ended - delivered));
            paint_cpu.push_back(clock.cpu_ms);
            if (n + 1 == typed.size()) painted = clock.paints;
            // A person types a key every 100 ms or so; the matcher's threads and the caret settle.
            pump_for(60);
        }
        if (palette->matches().empty()) state.SkipWithError("the query matched nothing");
        palette->query()->set_text("");
        pump_for(200);
    }
    const double worst = *std::max_element(totals.begin(), totals.end());
    state.counters["p50_of_budget"] = median(totals) / KEYSTROKE_BUDGET_MS;
    state.counters["worst_of_budget"] = worst / KEYSTROKE_BUDGET_MS;
    state.counters["keystroke_ms"] = median(totals);
    state.counters["key_ms"] = median(keys);
    state.counters["paint_ms"] = median(paints);
    state.counters["paint_cpu_ms"] = median(paint_cpu);
    for (size_t n = 0; n < typed.size(); ++n)
        state.counters[fmt::format("key{}_worst_ms", n + 1)] =
            *std::max_element(per_key[n].begin(), per_key[n].end());
    std::string list;
    for (const auto& [name, count] : painted) list += fmt::format(" {}={}", name.toStdString(), count);
    state.SetLabel("paints:" + list);
    close_command_palette(workspace);
    pump_for(50);
}
BENCHMARK_CAPTURE(palette_window_keystroke_102k, one_word, "statusbar")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) {
    // The window benchmark's own X server, before the application picks its platform.
    tavrine::app::start_own_server();
    return tavrine::app::run_app_benchmarks(argc, argv);
}
