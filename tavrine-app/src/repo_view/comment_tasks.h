// The review writes of a tab (status actions on comments, new comments and replies, sends to agents)
// and the chain that keeps them in the order the user made them. Each write's store work runs on the
// thread pool once the write before it has done its own; a write that has been started is always carried
// out, also when its tab closes meanwhile, and only its flash and reloads are then left out.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "diff_rows/diff_event.h"
#include "error.h"
#include "git/repo.h"
#include "git/target.h"
#include "review/review.h"

namespace tavrine::app {

// The newest write of a tab's chain. Taking over an older handle keeps that write going (it is never
// cancelled); dropping the newest handle drops the main-thread parts of every write still in the chain.
class CommentTask {
public:
    // What a write hands back to the main thread; run only while the owner lives and the chain is held.
    using Finish = std::function<void()>;

    CommentTask() = default;
    CommentTask(CommentTask&& other) noexcept : link_(std::move(other.link_)) {}
    CommentTask& operator=(CommentTask&& other) noexcept;
    CommentTask(const CommentTask&) = delete;
    CommentTask& operator=(const CommentTask&) = delete;
    ~CommentTask() { drop(); }

    // `work` runs on the thread pool after the work of `previous` (if any) has ended, and returns what
    // to run on the main thread. Call from the main thread.
    [[nodiscard]] static CommentTask start(QObject* owner, CommentTask previous,
                                           std::function<Finish()> work);

    // From the start until its main-thread part has run (or was skipped).
    [[nodiscard]] bool running() const;

private:
    struct Link;
    void drop();
    std::shared_ptr<Link> link_;
};

// Which review store a write goes to.
struct ReviewPlace {
    Repo repo;
    Target target;
    // None before the first metadata; then the current branch, or an empty one for a detached HEAD.
    std::optional<std::optional<std::string>> branch;
};

// What a status action did: the first failing call's error, and whether a suggestion was written to
// the work tree before it (so the diff must reload whatever came after).
struct ActionOutcome {
    std::optional<Error> error;
    bool applied = false;
};

// The store work of a status action: resolve, dismiss, reopen, or apply a suggestion and then resolve.
[[nodiscard]] ActionOutcome run_comment_action(const ReviewPlace& place, const std::string& comment_id,
                                               CommentActionKind action);
// The store work of a submission: the id of the comment replied to or added. A new comment needs the
// resolved target of the diff it was written on; without one the submission fails with `loading_error`.
[[nodiscard]] Result<std::string> run_submission(const ReviewPlace& place, const std::string& body,
                                                 const DraftTarget& target,
                                                 const std::optional<Resolved>& resolved,
                                                 const std::string& loading_error);
// The store work of a send: the hand-off recorded.
[[nodiscard]] Result<review::HandedOff> run_send(const ReviewPlace& place);

// Makes the resolve that follows an applied suggestion fail, as a log closed meanwhile would (tests only).
void set_resolve_fault(bool on);

// What an agent is asked to run; put on the clipboard when no agent waits.
inline constexpr std::string_view AGENT_PROMPT = "Address my Tavrine feedback: run `tavrine inbox`.";

}  // namespace tavrine::app
