#include "workspace/launch.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "operations/job_groups.h"
#include "services/crash.h"
#include "services/fonts.h"
#include "services/global.h"
#include "services/i18n.h"
#include "services/quit_signal.h"
#include "services/single_instance.h"
#include "services/theme.h"
#include "ui/dispatch.h"
#include "ui/focus_ring.h"
#include "ui/key_bindings.h"
#include "ui/keymap.h"
#include "ui/menus.h"
#include "ui/task.h"
#include "updater/install.h"
#include "updater/updater.h"
#include "workspace/workspace.h"

namespace tavrine::app {
namespace fs = std::filesystem;

QSize launch_size(std::optional<QSize> screen) {
    if (!screen) return MAX_LAUNCH_SIZE;
    auto side = [](int screen_side, int cap, int floor) {
        return std::max(std::min(static_cast<int>(screen_side * 0.9), cap), floor);
    };
    return {side(screen->width(), MAX_LAUNCH_SIZE.width(), MIN_WINDOW_SIZE.width()),
            side(screen->height(), MAX_LAUNCH_SIZE.height(), MIN_WINDOW_SIZE.height())};
}

std::optional<fs::path> bundle_contents(const fs::path& executable) {
    fs::path bin = executable.parent_path();
    if (bin.filename() != "bin") return std::nullopt;
    fs::path contents = bin.parent_path();
    if (contents.filename() != "Contents" || !contents.has_parent_path()) return std::nullopt;
    return contents;
}

std::optional<fs::path> self_update_location(const fs::path& executable) {
    // The probe is created without following links and only where no file of that name is: a link left
    // there by someone else must not turn the probe into a write through it.
    auto contents = updater::find_install_dir(executable);
    if (!contents) return std::nullopt;
    std::error_code ec;
    fs::remove_all(updater::old_backup_name(*contents), ec);
    return contents;
}

namespace {

using steady = std::chrono::steady_clock;

int64_t ns(steady::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

// The benchmark's view of the launch: phases measured by the launch, the first paint caught here.
class StartupProbe : public QObject {
public:
    steady::time_point started_at;
    steady::duration discovery{}, fonts_menus{}, restore{};

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            std::printf("startup main=%lld discovery=%lld fonts_menus=%lld restore=%lld painted=%lld\n",
                        static_cast<long long>(ns(started_at.time_since_epoch())),
                        static_cast<long long>(ns(discovery)), static_cast<long long>(ns(fonts_menus)),
                        static_cast<long long>(ns(restore)),
                        static_cast<long long>(ns(steady::now().time_since_epoch())));
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, [] { QApplication::quit(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool done_ = false;
};

}  // namespace

Launch::Launch() = default;
Launch::~Launch() {
    // The listener's thread stops before the window it hands paths to goes.
    listener.reset();
    window.reset();
}

std::unique_ptr<Launch> run_app(LaunchInput input) {
    auto launch = std::make_unique<Launch>();
    StartupProbe* probe = nullptr;
    if (const char* bench = std::getenv(BENCH_STARTUP_ENV); bench && *bench) {
        probe = new StartupProbe;
        probe->setParent(qApp);
        probe->started_at = input.started_at;
    }
    auto phase_start = steady::now();
    // 1. Nothing can draw code without its font.
    if (register_fonts().isEmpty()) fatal("bundled fonts load");
    // 2. The bindings before the menus, so that the items show their keystrokes.
    launch->keymap = std::make_unique<ui::Keymap>();
    if (auto bound = ui::bind_keys(*launch->keymap); !bound) fatal(bound.error().full());
    launch->dispatcher = std::make_unique<ui::KeyDispatcher>(*launch->keymap);
    ui::install_focus_rings();
    // 3. Quit is the application's own; a SIGTERM quits the same way.
    ui::on_action(qApp, ui::actions::tavrine::Quit, [] { QApplication::quit(); });
    on_terminate_signal(qApp, [] { QApplication::quit(); });

    // 5. The process-wide values, then the palette they choose.
    install_state_globals(input.state);
    apply_theme(nullptr);

    // 6. The updater: it always runs; only a copy in a writable bundle may install what it finds.
    auto location = self_update_location(fs::path("/proc/self/exe"));
    auto* updater = new updater::Updater(location, updater::config_from_settings(Settings::global()), qApp);
    updater::GlobalUpdater::set(QPointer<updater::Updater>(updater));
    updater::register_install_on_quit();
    updater::start_auto_update_loop(updater);

    // 7. The window with its Workspace.
    launch->window = std::make_unique<QMainWindow>();
    QMainWindow& window = *launch->window;
    window.setObjectName("main-window");
    // The window draws its own title bar: the tab strip or rail carries the window's buttons.
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setWindowTitle(tq("app-name"));
    window.setMinimumSize(MIN_WINDOW_SIZE);
    std::optional<QSize> screen;
    if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->availableSize();
    QSize size = launch_size(screen);
    window.resize(size);
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        QRect area = primary->availableGeometry();
        window.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    // 4. The menus, built once: the window's menu button shows them, each item dispatching from the
    // window's focus.
    auto menus = ui::build_menus();
    if (probe) {
        probe->fonts_menus = steady::now() - phase_start;
        // The wait for the repositories' rev-parse on its own: the restore below finds them answered.
        auto waited = steady::now();
        for (const auto* list : {&input.saved, &input.given})
            for (const auto& pending : *list) (void)pending.outcome.wait_for(DISCOVERY_WAIT);
        probe->discovery = steady::now() - waited;
        window.installEventFilter(probe);
    }
    phase_start = steady::now();

    WorkspaceOptions options;
    options.keymap = launch->keymap.get();
    options.menus = [menus] { return menus; };
    auto* workspace = new Workspace(input.state, std::move(options), &window);
    launch->workspace = workspace;
    window.setCentralWidget(workspace);
    workspace->restore(input.saved, input.given);
    workspace->start_auto_fetch();
    if (probe) probe->restore = steady::now() - phase_start;
    apply_theme(&window);
    // With the System theme, a change of the desktop's look changes the palette at once.
    auto* appearance = new AppearanceWatcher(workspace);
    QObject::connect(appearance, &AppearanceWatcher::changed, workspace, [workspace] {
        if (apply_theme(workspace->window())) workspace->update();
    });
    window.show();

    // 8. The listener only now, so that every forwarded path finds the window.
    if (input.listener) {
        launch->listener = std::make_unique<InstanceListener>(std::move(input.listener));
        QObject::connect(
            launch->listener.get(), &InstanceListener::paths_received, workspace,
            [workspace](const std::vector<std::string>& paths) { workspace->open_forwarded(paths); });
    }
    // 9. The keyboard goes to the active tab.
    workspace->focus_active_tab();
    return launch;
}

bool end_launch(std::unique_ptr<Launch> launch, std::chrono::milliseconds wait) {
    // A commit's hook that never returns would otherwise outlive the program with its git.
    end_all_job_groups();
    launch.reset();
    return ui::wait_for_pool(wait);
}

}  // namespace tavrine::app
