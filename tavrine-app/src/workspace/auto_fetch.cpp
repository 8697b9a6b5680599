/*
 * Runs a self-rescheduling loop that fetches the repositories of the open tabs in the background.
 * Each pass collects its jobs into a queue, and a finished fetch is handled before the next one
 * starts, so two never overlap. The timer for the next pass is set only once the queue is empty.
 * Start times are kept here, while refused logins are kept in the workspace's fetch_auth_failed
 * set; both decide what the next pass skips.
 */
#include "workspace/auto_fetch.h"

#include <cstdio>
#include <filesystem>
#include <set>

#include "git/remote.h"
#include "repo_view/repo_view.h"
#include "services/global.h"
#include "services/state.h"
#include "text/text.h"
#include "workspace/workspace.h"

namespace tavrine::app {
namespace fs = std::filesystem;

std::string fetch_key(const std::string& common_dir) {
    fs::path p = fs::path(common_dir).lexically_normal();
    // A normalized path that ended in a slash keeps an empty last component, so "/a/b/" becomes
    // "/a/b" through its parent. The root has no relative part and stays "/".
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p.string();
}

std::string fetch_failure_line(const std::string& common_dir, const Error& error) {
    return "tavrine: background fetch of " + text::lossy_utf8(common_dir) +
           " failed: " + remote::redact_urls(remote::sync_error(error).message) + "\n";
}

AutoFetch::AutoFetch(Workspace& workspace, Clock* clock)
    : workspace_(workspace), clock_(clock ? clock : &view_clock()) {
    clock_->after(AUTO_FETCH_FIRST_WAIT, this, [this] { pass(); });
}

AutoFetch::~AutoFetch() = default;

std::vector<AutoFetch::Job> AutoFetch::collect() {
    std::vector<Job> jobs;
    const Settings& settings = Global<Settings>::get();
    if (!settings.auto_fetch) return jobs;
    const int64_t period = static_cast<int64_t>(settings.fetch_interval) * 60;
    int64_t now = 0;
    if (unix_now) {
        now = unix_now();
    } else {
        auto since = std::chrono::system_clock::now().time_since_epoch();
        now = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
    }
    // The loop's own starts are measured on the monotonic clock, so changing the system time can't
    // shorten or stretch them; fetched_at needs the wall clock.
    const MonoTime mono = clock_->now();
    std::set<std::string> seen;
    for (RepoView* view : workspace_.tabs) {
        std::string dir = fetch_key(view->repo.common_dir);
        // Only the first tab of a repository counts, also when it is skipped below.
        if (!seen.insert(dir).second) continue;
        if (workspace_.fetch_auth_failed.contains(dir)) continue;
        if (view->meta.remotes.remotes.empty()) continue;
        // A time in the future counts as recent too.
        bool recent = view->meta.fetched_at && now - *view->meta.fetched_at < period;
        if (auto it = last_fetch.find(dir); it != last_fetch.end()) {
            auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(mono - it->second).count();
            if (std::max<int64_t>(elapsed, 0) < period) continue;
        }
        if (recent) continue;
        // Marked when queued rather than when git starts, so the period also covers the time spent
        // waiting behind other jobs.
        last_fetch[dir] = mono;
        jobs.push_back({dir, view->repo});
    }
    return jobs;
}

void AutoFetch::handle(const std::string& dir, const Status& result) {
    if (result) {
        workspace_.fetch_auth_failed.erase(dir);
    } else {
        SyncError failure = remote::sync_error(result.error());
        if (failure.kind == SyncErrorKind::Auth) {
            // last_fetch stays set as well, but collect() checks this set first, so the repository
            // is skipped even after its period has passed.
            workspace_.fetch_auth_failed.insert(dir);
        } else if (failure.kind == SyncErrorKind::Busy) {
            // git never ran: the next pass tries again instead of a whole period later.
            last_fetch.erase(dir);
        } else {
            std::string line = fetch_failure_line(dir, result.error());
            if (report)
                report(line);
            else
                std::fputs(line.c_str(), stderr);
        }
    }
    // Runs after failures too, and matches by key because several tabs can share one common
    // folder.
    for (RepoView* view : workspace_.tabs)
        if (fetch_key(view->repo.common_dir) == dir) view->refresh_meta(false);
}

void AutoFetch::pass() {
    ++passes_;
    queue_ = collect();
    run_next();
}

void AutoFetch::run_next() {
    if (queue_.empty()) {
        // The next pass begins a whole wait after this one's last fetch ended.
        clock_->after(AUTO_FETCH_WAIT, this, [this] { pass(); });
        return;
    }
    Job job = std::move(queue_.front());
    queue_.erase(queue_.begin());
    task_ = ui::spawn(
        this,
        [repo = job.repo]() -> Status {
            SyncOptions options;
            options.background = true;
            return remote::fetch(repo, options, [](const std::string&) {});
        },
        [this, dir = job.dir](Status result) {
            // The finished task is dropped before run_next() stores its successor in the same
            // field.
            task_ = {};
            handle(dir, result);
            run_next();
        });
}

}  // namespace tavrine::app
