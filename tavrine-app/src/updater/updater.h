// Folder updater/: the self-update: check, download, signature, unpacking, install.
// It may include the core, services/, ui/, fuzzy/, model/, highlight/, preview/, diff_rows/, cards/,
// diff_view/, sidebar/, loading/, pickers/, operations/.
//
// The process-wide updater: the status of the self-update and the steps that change it. A check fetches
// the signed manifest, compares versions and, when this copy can update itself, downloads, verifies and
// stages the new `Contents` folder; "Restart" or the application's quit swaps it in. All fields live on
// the main thread; the network and file work runs on the background pool and reports back.
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "error.h"
#include "services/global.h"
#include "services/version.h"
#include "ui/task.h"
#include "updater/install.h"
#include "updater/update_defaults.h"

namespace tavrine::app {
struct Settings;
}

namespace tavrine::app::updater {

// `UpdateState`, in declaration order.
struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Checking {
    bool operator==(const Checking&) const = default;
};
struct Downloading {
    std::string version;
    bool operator==(const Downloading&) const = default;
};
struct Ready {
    std::string version;
    bool operator==(const Ready&) const = default;
};
struct Available {
    std::string version;
    std::string url;  // the release's page (http or https), else the base address
    bool operator==(const Available&) const = default;
};
struct UpToDate {
    bool operator==(const UpToDate&) const = default;
};
struct Failed {
    std::string message;   // the error with its causes, as shown
    bool install = false;  // the install failed (the message says so in words); else a check did
    bool operator==(const Failed&) const = default;
};
using UpdateState = std::variant<Idle, Checking, Downloading, Ready, Available, UpToDate, Failed>;

// Emitted to announce the outcome of a check that was asked to announce it; the receiver reads `state()`.
struct UpdateOutcome {};

enum class Announce { No, Yes };

// What one updater works with. The launch builds it from the settings; tests point it at a local
// server with its own certificate authority and clock.
struct UpdaterConfig {
    std::string base_url = DEFAULT_UPDATE_URL;
    std::string public_key = DEFAULT_UPDATE_PUBLIC_KEY;
    std::string running_version = APP_VERSION;
    std::string platform_key = PLATFORM_KEY;
    std::optional<std::filesystem::path> ca_file;                     // none: the system's authorities
    std::function<std::optional<std::filesystem::path>()> cache_dir;  // none given: `app::cache_dir`
    std::function<int64_t()> unix_seconds;                            // none given: the system clock
    InstallOps install_ops{};
};

// The settings' update address and key, or the build's when they are not set.
[[nodiscard]] UpdaterConfig config_from_settings(const Settings& settings);

class Updater : public QObject {
    Q_OBJECT
public:
    explicit Updater(std::optional<std::filesystem::path> install_dir, UpdaterConfig config = {},
                     QObject* parent = nullptr);

    [[nodiscard]] const UpdateState& state() const { return state_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& install_dir() const { return install_dir_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& staged() const { return staged_; }
    [[nodiscard]] const UpdaterConfig& config() const { return config_; }
    [[nodiscard]] bool announcing() const { return announce_; }

    // Asks for a check; returns at once. While one runs only `announce` may turn on; while an update is
    // Ready nothing is fetched and an announcing call emits `outcome` again.
    void check(Announce announce);

    // Swaps the staged update in. True when one was installed; nothing staged (or no install folder)
    // gives false. `staged` is empty afterwards whatever happened.
    [[nodiscard]] Result<bool> install_update();

    // Installs what is staged, then restarts; a failed install becomes `Failed` ("Couldn't install the
    // update: …") and the program keeps running.
    void install_and_restart();

    // What a restart does; the launch sets one that saves the state, gives up the instance socket and
    // executes `install_dir/bin/<program>` (see `restart_program`). Tests set a stand-in.
    void set_restart(std::function<void()> restart) { restart_ = std::move(restart); }

signals:
    void changed();
    void outcome(tavrine::app::updater::UpdateOutcome);

private:
    void set_state(UpdateState state);
    void start_check();
    void finish(std::optional<Error> error);
    [[nodiscard]] std::optional<std::filesystem::path> update_dir() const;
    [[nodiscard]] int64_t now() const;

    std::optional<std::filesystem::path> install_dir_;
    UpdaterConfig config_;
    UpdateState state_ = Idle{};
    std::optional<std::filesystem::path> staged_;
    ui::Task task_;
    bool announce_ = false;
    std::function<void()> restart_;
};

// The process's updater, set once at start-up. A null pointer before that (and in programs without one).
using GlobalUpdater = Global<QPointer<Updater>>;

// Installs a staged update when the application quits, through `GlobalUpdater`; failures are dropped.
void install_on_quit();
// Connects `install_on_quit` to the application's `aboutToQuit`.
void register_install_on_quit();

// Sleeps and wake-ups of the automatic check loop, so tests can run hours in no time.
class LoopClock {
public:
    virtual ~LoopClock() = default;
    // Calls `wake` once after `delay`, unless `context` is gone by then.
    virtual void after(std::chrono::seconds delay, QObject* context, std::function<void()> wake) = 0;
};
// Qt timers.
[[nodiscard]] std::shared_ptr<LoopClock> timer_clock();

inline constexpr std::chrono::seconds FIRST_CHECK_DELAY{30};
inline constexpr std::chrono::seconds CHECK_INTERVAL{14'400};

// Checks 30 s after the call and every 4 hours after that, while the `auto_update` setting is on and
// `TAVRINE_NO_AUTO_UPDATE` is unset (an empty value counts as set). Ends when the updater goes.
void start_auto_update_loop(Updater* updater, std::shared_ptr<LoopClock> clock = timer_clock());

// Replaces this process with `install_dir/bin/<program>` (the same program name, never /proc/self/exe,
// which after an install names the removed old file) and the same arguments; `before` runs first (state
// saved, instance socket removed). Returns only when the exec fails.
[[nodiscard]] Error restart_program(const std::filesystem::path& program, char* const argv[],
                                    const std::function<void()>& before = {});

// The program to restart: `install_dir/bin/<name of the running program>` when installed, else the
// running program's own path.
[[nodiscard]] std::filesystem::path restart_target(const std::optional<std::filesystem::path>& install_dir,
                                                   const std::filesystem::path& running);

}  // namespace tavrine::app::updater
