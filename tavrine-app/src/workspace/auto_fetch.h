// The background fetch of the open repositories: 5 s after the window is built, then 30 s after each
// pass ended, every repository of the tabs (once per common git folder, the first tab's) that has a
// remote and was fetched neither by this loop nor otherwise for `fetch_interval` minutes is fetched,
// one at a time, without waiting for a fetch the user started. A login that is refused stops the
// automatic fetches of that repository until a fetch succeeds; other failures go to standard error.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "error.h"
#include "git/repo.h"
#include "loading/clock.h"
#include "ui/task.h"

namespace tavrine::app {

class Workspace;

inline constexpr std::chrono::seconds AUTO_FETCH_FIRST_WAIT{5};
inline constexpr std::chrono::seconds AUTO_FETCH_WAIT{30};

// The key a repository is known by here: its common git folder as a path, so that "a/b" and "a/b/"
// or "a/./b" are one repository.
[[nodiscard]] std::string fetch_key(const std::string& common_dir);

// The line a failed background fetch leaves on standard error, credentials in URLs removed.
[[nodiscard]] std::string fetch_failure_line(const std::string& common_dir, const Error& error);

class AutoFetch : public QObject {
    Q_OBJECT
public:
    struct Job {
        std::string dir;  // fetch_key of the repository
        Repo repo;
    };

    // Schedules the first pass on `clock` (the views' clock when none).
    AutoFetch(Workspace& workspace, Clock* clock = nullptr);
    ~AutoFetch() override;

    // When this loop last started a fetch of each repository (monotonic).
    std::map<std::string, MonoTime> last_fetch;
    // The wall clock in seconds since the epoch, compared with the repositories' last fetch times.
    std::function<int64_t()> unix_now;
    // Where a failure line goes; standard error when none.
    std::function<void(const std::string&)> report;

    // The pass's jobs in tab order, each marked in `last_fetch` as started now.
    [[nodiscard]] std::vector<Job> collect();
    // After a fetch: the failure bookkeeping, then every tab of the repository reloads its metadata.
    void handle(const std::string& dir, const Status& result);
    // A fetch of this loop is running or queued.
    [[nodiscard]] bool busy() const { return !queue_.empty() || task_.is_live(); }
    [[nodiscard]] uint64_t passes() const { return passes_; }

private:
    void pass();
    void run_next();

    Workspace& workspace_;
    Clock* clock_;
    std::vector<Job> queue_;
    ui::Task task_;
    uint64_t passes_ = 0;
};

}  // namespace tavrine::app
