#include "loading/watch_task.h"

#include <QPointer>
#include <QTimer>

#include <future>
#include <optional>
#include <stop_token>
#include <utility>

namespace tavrine::app {

WatchSetup start_watching(const Repo& repo, const SharedIgnoredSet& ignored, WatchSender sender,
                          FsWatcher::Options options) {
    WatchRoots roots = WatchRoots::of(repo);
    // The ignored paths are read while the work tree is walked, and nothing is filtered against an empty
    // set: the filter waits for the set's lock, held here until the set is filled. On a large tree each
    // takes about as long as the first load's git, and walked after it the watches were set while the
    // diff's files were built.
    // Declared in this order so that the lock goes first when anything below throws.
    std::shared_ptr<FsWatcher> watcher;
    std::future<Result<WatchCoverage>> walk;
    std::unique_lock first_fill(ignored->mutex);
    watcher = std::make_shared<FsWatcher>(watch_filter(roots, ignored, std::move(sender)), options);
    try {
        walk = std::async(std::launch::async, [&] { return watcher->watch_recursive(roots.workdir); });
    } catch (const std::system_error&) {
        // Without a thread for the walk, one after the other.
    }
    refresh_ignored_set_locked(*ignored, repo, {});
    first_fill.unlock();
    auto worktree = walk.valid() ? walk.get() : watcher->watch_recursive(roots.workdir);
    if (!worktree) return {};
    WatchSetup setup{std::move(watcher), *worktree == WatchCoverage::Partial};
    // A linked worktree keeps its refs (and its own git directory) in the main repository's.
    if (!at_or_under(roots.common_dir, roots.workdir)) {
        auto common = setup.watcher->watch_recursive(roots.common_dir);
        if (!common || *common == WatchCoverage::Partial) setup.partly = true;
    }
    if (!at_or_under(roots.git_dir, roots.workdir) && !at_or_under(roots.git_dir, roots.common_dir)) {
        auto own = setup.watcher->watch_recursive(roots.git_dir);
        if (!own || *own == WatchCoverage::Partial) setup.partly = true;
    }
    return setup;
}

ViewWatching& view_watching() {
    static ViewWatching watching;
    return watching;
}

bool apply_watch_setup(WatchFlags& flags, const WatchSetup& setup) {
    if (setup.failed()) {
        flags.not_watching = flags.partly_watched = flags.watch_limit_reported = true;
        return false;
    }
    if (flags.partly_watched) return false;
    flags.partly_watched = setup.partly;
    if (!setup.partly || flags.watch_limit_reported) return false;
    flags.watch_limit_reported = true;
    return true;
}

WatchTimer qt_watch_timer() {
    return [](std::chrono::milliseconds delay, QObject* context, std::function<void()> fire) {
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(fire));
    };
}

namespace {

// The merging loop, from the setup's delivery to the channel's close. Lives on the main thread; the
// channel's listener keeps it alive, and is cleared when the task stops or the channel is done.
struct WatchLoop : std::enable_shared_from_this<WatchLoop> {
    QPointer<QObject> owner;
    std::stop_token token;
    WatchReceiver receiver;
    WatchTimer timer;
    std::function<void(WatchBatch)> on_batch;
    bool window_open = false;
    std::optional<std::stop_callback<std::function<void()>>> on_stop;

    [[nodiscard]] bool alive() const { return owner && !token.stop_requested(); }

    void start() {
        std::weak_ptr<WatchLoop> weak = weak_from_this();
        // The listener (and with it the loop) is cleared on the main thread, after this callback is done.
        on_stop.emplace(token, std::function<void()>([weak] {
                            ui::detail::post_to_main([weak] {
                                if (auto self = weak.lock()) self->stop();
                            });
                        }));
        auto self = shared_from_this();
        receiver.listen([self] {
            ui::detail::post_to_main([weak = std::weak_ptr<WatchLoop>(self)] {
                if (auto loop = weak.lock()) loop->ready();
            });
        });
    }

    void ready() {
        if (!alive()) return stop();
        if (window_open) return;
        window_open = true;
        std::weak_ptr<WatchLoop> weak = weak_from_this();
        timer(WATCH_WINDOW, owner.data(), [weak] {
            if (auto loop = weak.lock()) loop->fire();
        });
    }

    void fire() {
        window_open = false;
        if (!alive()) return stop();
        bool closed = receiver.closed();
        auto batches = receiver.take_all();
        if (!batches.empty()) on_batch(merge_batches(std::move(batches)));
        if (closed) stop();
    }

    // Drops the listener, the last owner of the loop but for the caller's.
    void stop() {
        auto keep = shared_from_this();
        receiver.listen(nullptr);
    }
};

std::shared_ptr<WatchLoop> make_loop(QObject* owner, std::stop_source& source, WatchReceiver receiver,
                                     WatchTimer timer, std::function<void(WatchBatch)> on_batch) {
    auto loop = std::make_shared<WatchLoop>();
    loop->owner = owner;
    loop->token = source.get_token();
    loop->receiver = std::move(receiver);
    loop->timer = std::move(timer);
    loop->on_batch = std::move(on_batch);
    // An owner that dies stops the task even when somebody else holds the handle.
    QObject::connect(owner, &QObject::destroyed, [source]() mutable { source.request_stop(); });
    return loop;
}

}  // namespace

ui::Task run_watch_window(QObject* owner, WatchReceiver receiver, WatchTimer timer,
                          std::function<void(WatchBatch)> on_batch) {
    ui::detail::check_spawn(owner);
    std::stop_source source;
    make_loop(owner, source, std::move(receiver), std::move(timer), std::move(on_batch))->start();
    return ui::Task(std::move(source));
}

ui::Task spawn_watch_task(QObject* owner, Repo repo, SharedIgnoredSet ignored,
                          std::function<void(WatchSetup)> on_setup, std::function<void(WatchBatch)> on_batch,
                          WatchTaskOptions options) {
    ui::detail::check_spawn(owner);
    std::stop_source source;
    auto [sender, receiver] = make_watch_channel();
    auto loop = make_loop(owner, source, std::move(receiver), std::move(options.timer), std::move(on_batch));

    ui::detail::run_on_pool([loop, repo = std::move(repo), ignored = std::move(ignored),
                             sender = std::move(sender), on_setup = std::move(on_setup),
                             watcher_options = options.watcher]() mutable {
        std::optional<WatchSetup> setup;
        if (!loop->token.stop_requested())
            setup = start_watching(repo, ignored, std::move(sender), watcher_options);
        ui::detail::post_to_main([loop, setup = std::move(setup), on_setup = std::move(on_setup)] {
            if (!setup || !loop->alive()) return;
            on_setup(*setup);
            // The view holds the watcher now; with it gone the channel closes and the loop ends.
            if (loop->alive()) loop->start();
        });
    });
    return ui::Task(std::move(source));
}

}  // namespace tavrine::app
