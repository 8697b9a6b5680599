// `tavrine-app [PATH...]`: the one running instance per configuration folder, or a messenger that hands
// its paths to it and ends. The instance reads its state, starts resolving the repositories to show and
// opens the window.
#include <malloc.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "git/remote.h"
#include "highlight/parser_heap.h"
#include "loading/launch_read.h"
#include "process/login_env.h"
#include "process/program.h"
#include "services/crash.h"
#include "services/folders.h"
#include "services/reading_heap.h"
#include "services/single_instance.h"
#include "services/state.h"
#include "services/version.h"
#include "workspace/discovery.h"
#include "workspace/launch.h"

namespace {

constexpr const char* USAGE =
    "usage: tavrine-app [PATH...]\n"
    "\n"
    "Opens the git repositories at PATH (or the last session's tabs) in the Tavrine window. When a window\n"
    "is already open for this configuration folder, the paths are handed to it instead.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n"
    "  --             every argument after it is a path, even one that starts with -\n";

// Answers --help and --version before anything needs a display; the paths that are left, otherwise.
std::optional<std::vector<std::string>> paths_of(int argc, char** argv) {
    std::vector<std::string> paths;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            std::cout << USAGE;
            return std::nullopt;
        } else if (options && arg == "--version") {
            std::cout << "tavrine-app " << tavrine::app::APP_VERSION << "\n";
            return std::nullopt;
        } else {
            paths.push_back(arg);
        }
    }
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavrine;
    using namespace tavrine::app;

    // One heap for every thread. A large diff is parsed, built and laid out by a dozen threads, and with a
    // heap of their own each kept the memory it had freed out of the others' reach: on a diff of 500 MB
    // that was about a hundred megabytes the program held and no longer used. Set before any thread starts.
    (void)::mallopt(M_ARENA_MAX, 1);
    // A block of a megabyte or more gets pages of its own, which go back to the system as soon as it is
    // freed, and a hunk's growing text is moved by remapping them. Left to itself the C library raises
    // that bound after each such block is freed, up to 32 MB, and then keeps up to twice as much freed
    // memory at the top of its heap.
    (void)::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Tree-sitter, whose highlighting threads allocate the most at once, gets a heap of its own instead.
    if (auto heap = use_parser_heap(); !heap)
        std::cerr << "tavrine: " << heap.error().full() << "; highlighting uses the shared heap\n";
    // The threads that read git's diffs get heaps of their own as well (services/reading_heap.h).
    if (auto heap = reading_heap::use(); !heap)
        std::cerr << "tavrine: " << heap.error().full() << "; reading diffs uses the shared heap\n";

    auto given = paths_of(argc, argv);
    if (!given) return 0;
    settle_config_dir_env();
    if (auto dir = config_dir()) install_crash_hook(*dir / "crashes");
    const auto started_at = std::chrono::steady_clock::now();
    std::vector<std::string> paths = std::move(*given);

    cmd::Fd listener;
    if (auto dir = config_dir()) {
        auto start = start_single_instance(*dir, paths);
        if (!start) {
            // Something answers on the socket but cannot take the paths: replacing it would leave two
            // instances, so this launch ends.
            std::cerr << "tavrine: " << remote::redact_urls(start.error().full()) << "\n";
            return 1;
        }
        if (start->forwarded) return 0;
        listener = std::move(start->listener);
    }

    login_env::load_in_background();
    AppState state = load_state();
    program::set_program(state.settings.git_path);
    LaunchInput input;
    input.saved = spawn_discovery(state.repos);
    input.given = spawn_discovery(paths);
    // The tab shown first is the last path given, or else the saved active tab; its status and head are
    // read while the window is built.
    if (!input.given.empty())
        start_launch_reads(input.given.back().outcome, DISCOVERY_WAIT);
    else if (!input.saved.empty())
        start_launch_reads(input.saved[std::min<size_t>(state.active, input.saved.size() - 1)].outcome,
                           DISCOVERY_WAIT);
    input.state = std::move(state);
    input.listener = std::move(listener);
    input.started_at = started_at;

    QApplication application(argc, argv);
    QApplication::setApplicationName("tavrine");
    QApplication::setDesktopFileName("tavrine");
    auto launch = run_app(std::move(input));
    QApplication::exec();
    if (!end_launch(std::move(launch))) {
        // A worker stuck in a read that never returns would keep the process alive for ever, in the
        // application's own teardown, which waits for every worker.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
