// What the watching tells a repository view: `WatchBatch`, the kinds of thing that changed on disk and
// where, and the channel that carries batches from the watcher's thread to the view's watch task.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrine::app {

struct WatchBatch {
    std::vector<std::string> worktree_paths;  // absolute; changed files and folders that are not ignored
    std::vector<std::string> ref_paths;    // absolute; changed files of the git directories for HEAD or refs
    std::vector<std::string> ignore_dirs;  // absolute folders whose ignore rules changed
    bool status_changed = false;           // the work-tree status may have changed
    bool index_changed = false;
    bool refs_changed = false;        // HEAD, refs or an operation in progress may have changed
    bool review_changed = false;      // the review store, its spool or the agents' waiting files
    bool attributes_changed = false;  // how files are diffed may have changed

    // Appends the later batch's lists to this one's and ORs its flags.
    void merge(WatchBatch later);
    bool operator==(const WatchBatch&) const = default;
};

// The batches merged into the first in arrival order, each path listed once (a burst names the same
// file many times, and every reader takes the lists as sets).
[[nodiscard]] WatchBatch merge_batches(std::vector<WatchBatch> batches);

namespace detail {
struct WatchChannelState;
}

// The sending side: any thread, never blocks. Copies share one side; the channel closes when the last
// copy goes. A send after the receiver went is dropped.
class WatchSender {
public:
    void send(WatchBatch batch) const;

private:
    friend std::pair<WatchSender, class WatchReceiver> make_watch_channel();
    struct Link;
    std::shared_ptr<Link> link_;
};

// The receiving side, for the watch task on the main thread.
class WatchReceiver {
public:
    WatchReceiver() = default;
    WatchReceiver(WatchReceiver&&) noexcept = default;
    WatchReceiver& operator=(WatchReceiver&&) noexcept;
    ~WatchReceiver();

    // `ready` is called, on whatever thread sends or closes, once a batch waits (at once when one waits
    // already) or the channel is closed; not again until `take_all` has run. Nothing stops the calls.
    void listen(std::function<void()> ready);
    // Every batch waiting, in arrival order, without waiting for more.
    [[nodiscard]] std::vector<WatchBatch> take_all();
    // No sender is left (batches may still wait).
    [[nodiscard]] bool closed() const;

private:
    friend std::pair<WatchSender, WatchReceiver> make_watch_channel();
    std::shared_ptr<detail::WatchChannelState> state_;
};

[[nodiscard]] std::pair<WatchSender, WatchReceiver> make_watch_channel();

}  // namespace tavrine::app
