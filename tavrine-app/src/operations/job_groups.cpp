/*
 * Keeps one process-wide list of weak handles, each guarding the state of a single process group
 * with its own mutex. A job takes its handle from make, reports its group through started and,
 * through ended, that the child was waited for; cancel may come from another thread at any point.
 * On quit, end_all_job_groups copies the live handles out of the list, cancels them and polls
 * running until the deadline.
 */
#include "operations/job_groups.h"

#include <signal.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace tavrine::app {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<JobGroup>> handles;
};

Registry& registry() {
    static Registry* live = new Registry();  // used until the process ends, by detached threads too
    return *live;
}

}  // namespace

std::shared_ptr<JobGroup> JobGroup::make() {
    std::shared_ptr<JobGroup> handle(new JobGroup());
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Expired entries are dropped only here, so the list stays about as long as the number of live
    // jobs.
    std::erase_if(r.handles, [](const std::weak_ptr<JobGroup>& h) { return h.expired(); });
    r.handles.push_back(handle);
    return handle;
}

JobGroup::~JobGroup() = default;

bool JobGroup::started(pid_t group) {
    std::lock_guard lock(mutex_);
    // The group is not recorded after a cancel, so running stays false and this handle sends it no
    // signal.
    if (cancelled_) return false;
    group_ = group;
    return true;
}

void JobGroup::ended() {
    std::lock_guard lock(mutex_);
    ended_ = true;
}

bool JobGroup::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool JobGroup::running() const {
    std::lock_guard lock(mutex_);
    return group_ > 0 && !ended_;
}

void JobGroup::kill_now() {
    std::lock_guard lock(mutex_);
    // A negative id signals the whole group, while 0 would mean the caller's own group, hence the
    // test for a positive id.
    if (group_ > 0 && !ended_) ::kill(-group_, SIGKILL);
}

void JobGroup::cancel() {
    pid_t group = 0;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        if (group_ > 0 && !ended_) group = group_;
    }
    if (group == 0) return;
    // The whole group: a hook is git's child, and git itself does not stop it.
    ::kill(-group, SIGTERM);
    kill_later(group);
}

void JobGroup::kill_later(pid_t group) {
    std::weak_ptr<JobGroup> self = weak_from_this();
    std::thread([self, group] {
        std::this_thread::sleep_for(GROUP_GRACE);
        auto handle = self.lock();
        if (!handle) return;
        std::lock_guard lock(handle->mutex_);
        // Only while the job still waits on it: once waited for, the id may name another group.
        if (!handle->ended_) ::kill(-group, SIGKILL);
    }).detach();
}

void end_all_job_groups(std::chrono::milliseconds grace) {
    std::vector<std::shared_ptr<JobGroup>> live;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& weak : r.handles)
            if (auto handle = weak.lock()) live.push_back(std::move(handle));
    }
    // Each group gets SIGTERM before the waiting begins, so the grace is shared: ten slow groups
    // take about 2 seconds by default, not 20.
    for (const auto& handle : live) handle->cancel();
    auto deadline = std::chrono::steady_clock::now() + grace;
    auto any_running = [&] {
        return std::any_of(live.begin(), live.end(), [](const auto& h) { return h->running(); });
    };
    while (any_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const auto& handle : live) handle->kill_now();
}

}  // namespace tavrine::app
