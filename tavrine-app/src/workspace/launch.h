// The launch of the window: the embedded fonts, the key bindings, the quit handler and the menu bar, the
// process-wide values from the saved state, the updater with the self-update gate, the main window with
// its Workspace (restoring the last tabs and opening the command-line paths), the single-instance
// listener, and the keyboard focus. Runs once, on the main thread, once the QApplication exists.
#pragma once

#include <QSize>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "process/cmd.h"
#include "services/state.h"
#include "workspace/discovery.h"

class QMainWindow;

namespace tavrine::app {

class Workspace;
class InstanceListener;
namespace ui {
class Keymap;
class KeyDispatcher;
}  // namespace ui
namespace updater {
class Updater;
}

inline constexpr QSize MIN_WINDOW_SIZE{720, 420};
inline constexpr QSize MAX_LAUNCH_SIZE{1440, 900};

// The window's size at launch: for each side the smaller of 90 % of the screen's and 1440 × 900
// (rounded down), never below the minimum; 1440 × 900 without a screen.
[[nodiscard]] QSize launch_size(std::optional<QSize> screen);

// The `Contents` folder of the installed bundle the program runs from: the executable (its canonical
// path) must lie in `Contents/bin`. None for any other place (a build folder, a copy elsewhere).
[[nodiscard]] std::optional<std::filesystem::path> bundle_contents(const std::filesystem::path& executable);
// Where this copy may install its updates: the bundle's `Contents` when the folder that holds it takes
// a probe file `.tavrine-write-test-<pid>` (removed again). Then the previous update's backup beside
// `Contents` is removed as well. None, and nothing touched, otherwise.
[[nodiscard]] std::optional<std::filesystem::path> self_update_location(
    const std::filesystem::path& executable);

// What `main` prepared for the launch.
struct LaunchInput {
    AppState state;
    cmd::Fd listener;                // the single-instance socket; empty when there is none
    std::vector<PendingOpen> saved;  // the state's repositories, in saved order
    std::vector<PendingOpen> given;  // the command-line paths, in order
    std::chrono::steady_clock::time_point started_at = std::chrono::steady_clock::now();  // `main` began
};

// With TAVRINE_BENCH_STARTUP set, the launch measures itself: once the window's first frame is painted
// it prints one line to standard output, "startup main=<ns> discovery=<ns> fonts_menus=<ns>
// restore=<ns> painted=<ns>" (`main` and `painted` on the steady clock, shared by every process, the
// rest durations), then quits.
inline constexpr const char* BENCH_STARTUP_ENV = "TAVRINE_BENCH_STARTUP";

// Everything the launch keeps alive for the life of the program.
struct Launch {
    Launch();
    ~Launch();
    std::unique_ptr<ui::Keymap> keymap;
    std::unique_ptr<ui::KeyDispatcher> dispatcher;
    std::unique_ptr<QMainWindow> window;
    Workspace* workspace = nullptr;
    std::unique_ptr<InstanceListener> listener;
};

// The launch, step by step; the program stops with a fatal failure when the fonts cannot be loaded.
[[nodiscard]] std::unique_ptr<Launch> run_app(LaunchInput input);

// How long the exit waits for background jobs once the window is gone.
inline constexpr std::chrono::milliseconds EXIT_WAIT{3000};
// After the event loop: the running jobs' git and hooks are ended, the window goes, and the background
// jobs get `wait` to finish. False when one is still running then: the caller ends the process without
// waiting for it (the state is saved by then).
[[nodiscard]] bool end_launch(std::unique_ptr<Launch> launch, std::chrono::milliseconds wait = EXIT_WAIT);

}  // namespace tavrine::app
