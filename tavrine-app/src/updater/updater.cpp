/*
 * Drives the update through its states. check() decides whether a request starts a check, joins a
 * running one or just announces again; start_check() then chains two tasks, the manifest and the
 * download, whose callbacks set the state and end in finish(). A finished download leaves its
 * folder in staged_, which install_update() takes out again on a restart or at quit. The free
 * functions around the class hook the install to the application's quit, repeat silent checks on a
 * clock and replace the process with the installed program.
 */
#include "updater/updater.h"

#include <QCoreApplication>
#include <QTimer>

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "services/folders.h"
#include "services/i18n.h"
#include "services/state.h"
#include "updater/download.h"
#include "updater/manifest.h"
#include "updater/semver.h"

namespace tavrine::app::updater {

// The remaining fields keep the defaults of UpdaterConfig; the constructor fills in the cache
// folder and the clock.
UpdaterConfig config_from_settings(const Settings& settings) {
    UpdaterConfig config;
    if (settings.update_url) config.base_url = *settings.update_url;
    if (settings.update_public_key) config.public_key = *settings.update_public_key;
    return config;
}

Updater::Updater(std::optional<std::filesystem::path> install_dir, UpdaterConfig config, QObject* parent)
    : QObject(parent), install_dir_(std::move(install_dir)), config_(std::move(config)) {
    // Filled once here so that now() and update_dir() can call them without a test; calling an
    // empty std::function throws.
    if (!config_.cache_dir) config_.cache_dir = [] { return app::cache_dir(); };
    if (!config_.unix_seconds) config_.unix_seconds = [] { return static_cast<int64_t>(std::time(nullptr)); };
}

// Stores the state before the signal, so a receiver that reads state() sees the new one. The
// signal goes out even when the new state equals the old.
void Updater::set_state(UpdateState state) {
    state_ = std::move(state);
    emit changed();
}

int64_t Updater::now() const { return config_.unix_seconds(); }

std::optional<std::filesystem::path> Updater::update_dir() const {
    auto cache = config_.cache_dir();
    if (!cache) return std::nullopt;
    return *cache / "update";
}

void Updater::check(Announce announce) {
    bool on = announce == Announce::Yes;
    if (std::holds_alternative<Checking>(state_) || std::holds_alternative<Downloading>(state_)) {
        // An announcement can be added but not withdrawn: a request by the user during a silent
        // check makes it announce, and a silent request leaves that as it is.
        announce_ = announce_ || on;
        return;
    }
    if (std::holds_alternative<Ready>(state_)) {
        // A closed update card comes back; no server is asked while an update waits.
        if (on) emit outcome(UpdateOutcome{});
        return;
    }
    announce_ = on;
    set_state(Checking{});
    start_check();
}

void Updater::start_check() {
    Agent agent = update_agent(config_.ca_file);
    // The background job gets copies and no `this`, because the updater's fields belong to the
    // main thread.
    std::string base = config_.base_url, key = config_.public_key;
    int64_t seconds = now();
    task_ = ui::spawn(
        this,
        [agent, base, key, seconds](std::stop_token stop) {
            return fetch_manifest(agent, base, key, seconds, stop);
        },
        [this, agent](Result<Manifest> manifest) {
            if (!manifest) return finish(std::move(manifest).error());
            if (!is_newer(manifest->version, config_.running_version)) {
                set_state(UpToDate{});
                return finish(std::nullopt);
            }
            std::string version = manifest->version;
            // Without an install folder nothing is downloaded; the state just offers the page to
            // fetch the version from.
            if (!install_dir_) {
                set_state(Available{version, download_page(*manifest, config_.base_url)});
                return finish(std::nullopt);
            }
            auto asset = manifest->assets.find(config_.platform_key);
            if (asset == manifest->assets.end())
                return finish(Error(fmt::format("no {} build in {}", config_.platform_key, version)));
            auto address = asset_address(config_.base_url, asset->second.url);
            if (!address) return finish(std::move(address).error());
            auto folder = update_dir();
            if (!folder) return finish(Error("no cache folder"));

            // Holds copies of all the download needs, so the job does not reach back into the
            // updater.
            DownloadRequest request{*install_dir_,      *address, asset->second.signature, *folder, version,
                                    config_.public_key, agent};
            // Set before the task starts, and directly after Checking, so a check() at any point
            // in between joins this run instead of starting a second.
            set_state(Downloading{version});
            task_ = ui::spawn(
                this, [request](std::stop_token stop) { return download_update(request, stop); },
                [this, version](Result<std::filesystem::path> contents) {
                    if (!contents) return finish(std::move(contents).error());
                    // Must come before Ready: set_state() emits changed(), and a receiver may
                    // install at once, which needs staged_.
                    staged_ = std::move(*contents);
                    set_state(Ready{version});
                    finish(std::nullopt);
                });
        });
}

// The common end of a check. Without an error the caller has already set the final state, which a
// receiver of outcome() then reads.
void Updater::finish(std::optional<Error> error) {
    if (error) set_state(Failed{error->full()});
    // Cleared before the signal, so a check started by a receiver does not inherit the
    // announcement.
    bool announce = std::exchange(announce_, false);
    if (announce) emit outcome(UpdateOutcome{});
}

Result<bool> Updater::install_update() {
    // Taken out before the attempt, so a later call, such as the one at quit after a restart was
    // asked for, finds nothing and returns false. A failed install is not tried again with the
    // same folder.
    std::optional<std::filesystem::path> staged = std::exchange(staged_, std::nullopt);
    if (!install_dir_ || !staged) return false;
    return install_staged(*install_dir_, *staged, update_dir(), config_.install_ops);
}

void Updater::install_and_restart() {
    auto installed = install_update();
    // Tests for an error, not for the value: a result of false, with nothing staged, still goes on
    // to the restart.
    if (!installed) {
        set_state(Failed{t("update-install-failed", {{"error", installed.error().full()}}), true});
        return;
    }
    if (restart_) restart_();
}

void install_on_quit() {
    if (!GlobalUpdater::has_value()) return;
    // The pointer turns null when the updater is destroyed, which may happen before the
    // application quits.
    if (Updater* updater = GlobalUpdater::get().data()) (void)updater->install_update();
}

void register_install_on_quit() {
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     QCoreApplication::instance(), [] { install_on_quit(); });
}

namespace {

// The context is both the timer's parent and the connection's context, so destroying it removes
// the timer and `wake` is not called.
class TimerClock : public LoopClock {
public:
    void after(std::chrono::seconds delay, QObject* context, std::function<void()> wake) override {
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        // Four hours fit a timer's int of milliseconds.
        timer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
        QObject::connect(timer, &QTimer::timeout, context, [timer, wake = std::move(wake)] {
            // The timer is in the middle of its own signal here, so its deletion waits for the
            // event loop.
            timer->deleteLater();
            wake();
        });
        timer->start();
    }
};

// One round of the loop, which books the next round itself. It ends when the updater is gone.
void wake(QPointer<Updater> updater, std::shared_ptr<LoopClock> clock) {
    if (!updater) return;
    // Read again at every wake-up: they gate only the automatic checks.
    if (Settings::global().auto_update && std::getenv("TAVRINE_NO_AUTO_UPDATE") == nullptr)
        updater->check(Announce::No);
    // Booked even when the check was skipped, so turning the setting on takes effect at the next
    // round. The lambda holds the clock, which keeps it alive between rounds.
    clock->after(CHECK_INTERVAL, updater.data(), [updater, clock] { wake(updater, clock); });
}

}  // namespace

std::shared_ptr<LoopClock> timer_clock() { return std::make_shared<TimerClock>(); }

void start_auto_update_loop(Updater* updater, std::shared_ptr<LoopClock> clock) {
    QPointer<Updater> weak(updater);
    clock->after(FIRST_CHECK_DELAY, updater, [weak, clock] { wake(weak, clock); });
}

// `argv` must end with a null pointer, as execv requires. When the exec fails, what `before` did
// is already done and stays so.
Error restart_program(const std::filesystem::path& program, char* const argv[],
                      const std::function<void()>& before) {
    if (before) before();
    ::execv(program.c_str(), argv);
    // errno is read before the message is formatted, so the formatting cannot change it.
    return Error::os(errno).context(fmt::format("couldn't start {}", program.string()));
}

std::filesystem::path restart_target(const std::optional<std::filesystem::path>& install_dir,
                                     const std::filesystem::path& running) {
    // With "/opt/app" installed and "/tmp/old/prog" running, this gives "/opt/app/bin/prog".
    if (install_dir) return *install_dir / "bin" / running.filename();
    return running;
}

}  // namespace tavrine::app::updater
