/*
 * Folds change batches together and carries them from any sending thread to one receiver, through
 * a queue guarded by a mutex. Copies of the sender share a link whose destruction closes the
 * channel, while link and receiver both keep the queue's state alive. Queueing or closing picks
 * the listener under the lock and calls it after release; it is then left alone until the queue is
 * taken, so a burst costs one wake-up.
 */
#include "loading/watch_batch.h"

#include <mutex>
#include <string_view>
#include <unordered_set>

namespace tavrine::app {

void WatchBatch::merge(WatchBatch later) {
    auto append = [](std::vector<std::string>& to, std::vector<std::string>& from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    };
    append(worktree_paths, later.worktree_paths);
    append(ref_paths, later.ref_paths);
    append(ignore_dirs, later.ignore_dirs);
    status_changed |= later.status_changed;
    index_changed |= later.index_changed;
    refs_changed |= later.refs_changed;
    review_changed |= later.review_changed;
    attributes_changed |= later.attributes_changed;
}

WatchBatch merge_batches(std::vector<WatchBatch> batches) {
    WatchBatch merged;
    using List = std::vector<std::string> WatchBatch::*;
    // Each list gets its own set of seen paths, so a path in both `worktree_paths` and
    // `ignore_dirs` stays in both.
    for (List list : {&WatchBatch::worktree_paths, &WatchBatch::ref_paths, &WatchBatch::ignore_dirs}) {
        size_t total = 0;
        for (auto& batch : batches) total += (batch.*list).size();
        auto& out = merged.*list;
        // Reserved up front, so the views into the kept strings stay valid.
        out.reserve(total);
        std::unordered_set<std::string_view> seen;
        seen.reserve(total);
        for (auto& batch : batches) {
            for (auto& path : batch.*list) {
                // Tested before the move and recorded after it, from the kept string, as the
                // source has been moved from by then. Lists {a, b} and {b, c} reserve 4 places and
                // give a, b, c.
                if (seen.contains(path)) continue;
                out.push_back(std::move(path));
                seen.insert(out.back());
            }
        }
    }
    for (auto& batch : batches) {
        merged.status_changed |= batch.status_changed;
        merged.index_changed |= batch.index_changed;
        merged.refs_changed |= batch.refs_changed;
        merged.review_changed |= batch.review_changed;
        merged.attributes_changed |= batch.attributes_changed;
    }
    return merged;
}

namespace detail {

struct WatchChannelState {
    std::mutex mutex;
    std::vector<WatchBatch> queue;
    std::function<void()> ready;
    bool told = false;  // `ready` was called and `take_all` has not run since
    bool closed = false;
    bool receiver_gone = false;

    // Called with the lock held; the listener to call once it is released, if any.
    std::function<void()> wake() {
        // With a wake-up still unanswered, or no listener, the caller gets an empty function and
        // calls nothing.
        if (told || !ready) return {};
        told = true;
        return ready;
    }
};

}  // namespace detail

struct WatchSender::Link {
    explicit Link(std::shared_ptr<detail::WatchChannelState> channel) : state(std::move(channel)) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    std::shared_ptr<detail::WatchChannelState> state;
    ~Link() {
        std::function<void()> ready;
        {
            std::lock_guard lock(state->mutex);
            state->closed = true;
            ready = state->wake();
        }
        // The lock is released by now: the listener may call the receiver, whose methods take this
        // same non-recursive mutex.
        if (ready) ready();
    }
};

void WatchSender::send(WatchBatch batch) const {
    if (!link_) return;
    auto& state = *link_->state;
    std::function<void()> ready;
    {
        std::lock_guard lock(state.mutex);
        if (state.receiver_gone) return;
        state.queue.push_back(std::move(batch));
        ready = state.wake();
    }
    if (ready) ready();
}

WatchReceiver& WatchReceiver::operator=(WatchReceiver&& other) noexcept {
    if (this != &other) {
        // The old channel moves into a local, whose destructor marks it as abandoned and drops its
        // queue and listener when this block ends.
        WatchReceiver gone(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

WatchReceiver::~WatchReceiver() {
    if (!state_) return;
    // Dropped outside the lock: the listener may own what owns this receiver.
    std::function<void()> dropped;
    std::vector<WatchBatch> waiting;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    waiting = std::move(state_->queue);
    dropped = std::move(state_->ready);
    state_->ready = nullptr;
}

void WatchReceiver::listen(std::function<void()> ready) {
    std::function<void()> call, dropped;
    {
        std::lock_guard lock(state_->mutex);
        dropped = std::exchange(state_->ready, std::move(ready));
        // A wake-up spent on the earlier listener does not count for the new one, which is told at
        // once of waiting batches or a close.
        state_->told = false;
        if (!state_->queue.empty() || state_->closed) call = state_->wake();
    }
    if (call) call();
}

std::vector<WatchBatch> WatchReceiver::take_all() {
    std::lock_guard lock(state_->mutex);
    state_->told = false;
    return std::exchange(state_->queue, {});
}

bool WatchReceiver::closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
}

std::pair<WatchSender, WatchReceiver> make_watch_channel() {
    auto state = std::make_shared<detail::WatchChannelState>();
    WatchSender sender;
    // The link counts the senders; the state's own count could not, as the receiver holds the
    // state too.
    sender.link_ = std::make_shared<WatchSender::Link>(state);
    WatchReceiver receiver;
    receiver.state_ = std::move(state);
    return {std::move(sender), std::move(receiver)};
}

}  // namespace tavrine::app
