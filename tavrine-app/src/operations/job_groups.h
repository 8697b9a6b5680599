// The process groups of the jobs that run git in a session of their own (commits, with their hooks):
// each job's handle can end its group on request, and the program ends every group still running when
// it quits, so that no git and no hook outlives the window that started it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace tavrine::app {

// How long a group has after SIGTERM (git removes its lock files then) before SIGKILL.
inline constexpr std::chrono::milliseconds GROUP_GRACE{2000};

// Shared by a job and whoever may stop it. The job reports the group it started and when its process
// has been waited for; `cancel` ends the group (SIGTERM, then SIGKILL after GROUP_GRACE to what is
// left), or keeps a group from starting at all when it comes before.
class JobGroup : public std::enable_shared_from_this<JobGroup> {
public:
    // A handle known to `end_all_job_groups` for as long as it lives.
    [[nodiscard]] static std::shared_ptr<JobGroup> make();
    ~JobGroup();

    // The job's child leads the process group `group`. False when the job was cancelled already: the
    // caller then stops its child itself.
    [[nodiscard]] bool started(pid_t group);
    // The job's child was waited for; the group is no longer ended by this handle.
    void ended();
    void cancel();
    [[nodiscard]] bool cancelled() const;
    // A group started and not yet ended.
    [[nodiscard]] bool running() const;
    // SIGKILL to the group while it runs.
    void kill_now();

private:
    JobGroup() = default;
    void kill_later(pid_t group);

    mutable std::mutex mutex_;
    pid_t group_ = 0;
    bool cancelled_ = false;
    bool ended_ = false;
};

// Cancels every live handle and waits up to `grace` for their groups to end (SIGKILL to what is left
// then). Called once the event loop has ended, and on SIGTERM through the quit.
void end_all_job_groups(std::chrono::milliseconds grace = GROUP_GRACE);

}  // namespace tavrine::app
