// Opening the settings panel over a window and typing into its git field, against the frame budget
// (16.7 ms at 60 Hz), reported as shares of it. The git checks are stand-ins that answer at once, so
// only the panel's own main-thread work is measured.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include <chrono>

#include "app/app_bench_main.h"
#include "services/global.h"
#include "services/state.h"
#include "settings/git_row.h"
#include "settings/settings_panel.h"
#include "ui/text_input.h"

namespace tavrine::app {
namespace {

constexpr double FRAME_MS = 1000.0 / 60.0;

settings::PanelHooks instant_hooks() {
    settings::PanelHooks hooks;
    auto found = [] { return program::ProbeResult(program::FoundGit{"/usr/bin/git", "2.39.5"}); };
    hooks.probe_default = found;
    hooks.check_program = [found](const std::string&) { return found(); };
    return hooks;
}

template <class Setup, class Step>
void measure(benchmark::State& state, Setup setup, Step step) {
    using clock = std::chrono::steady_clock;
    clock::duration spent{};
    for (auto _ : state) {
        setup();
        auto start = clock::now();
        step();
        spent += clock::now() - start;
    }
    const double ms = std::chrono::duration<double, std::milli>(spent).count();
    using Counter = benchmark::Counter;
    state.counters["ms"] = Counter(ms, Counter::kAvgIterations);
    state.counters["of_frame"] = Counter(ms / FRAME_MS, Counter::kAvgIterations);
}

// Building the panel, laying it out and painting its first frame.
void open_panel(benchmark::State& state) {
    QWidget window;
    window.resize(1200, 900);
    window.show();
    std::unique_ptr<settings::SettingsPanel> panel;
    measure(
        state, [&] { panel.reset(); },
        [&] {
            panel = std::make_unique<settings::SettingsPanel>(&window, instant_hooks(), nullptr);
            panel->show();
            benchmark::DoNotOptimize(panel->grab());
        });
    panel.reset();
    QApplication::processEvents();
}
BENCHMARK(open_panel)->Unit(benchmark::kMillisecond);

// The panel's paint alone, once it is built.
void paint_panel(benchmark::State& state) {
    QWidget window;
    window.resize(1200, 900);
    window.show();
    settings::SettingsPanel panel(&window, instant_hooks(), nullptr);
    panel.show();
    measure(
        state, [] {}, [&] { benchmark::DoNotOptimize(panel.grab()); });
}
BENCHMARK(paint_panel)->Unit(benchmark::kMillisecond);

// One keystroke in the git field: the edit, the status turning to "Checking…" and the pause restarted.
void keystroke_in_git_field(benchmark::State& state) {
    QWidget window;
    window.resize(1200, 900);
    window.show();
    settings::SettingsPanel panel(&window, instant_hooks(), nullptr);
    panel.show();
    TextInput* input = panel.git_row()->input();
    input->focus();
    measure(
        state, [] {},
        [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
            QApplication::sendEvent(input, &press);
        });
    QApplication::processEvents();
}
BENCHMARK(keystroke_in_git_field)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
