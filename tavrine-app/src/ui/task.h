// Background work for views: `spawn(owner, work, apply)` runs `work` on the thread pool and queues
// `apply(result)` back to the main thread, where it runs only while `owner` lives and the task was not
// cancelled. The returned `Task` cancels on destruction, so a view that keeps its tasks as members
// cancels them when it goes away, and nothing reaches a destroyed view. `spawn<Batch>(owner, work,
// on_batch, apply)` streams: the work pushes batches through a `Channel` as it goes (files of a diff,
// rows of a history), each delivered on the main thread in order, then the final result.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavrine::app::ui {

// The handle of one spawned task. Move-only; an empty handle (default-constructed or moved from) does
// nothing. Cancelling asks the work to stop through its stop token and drops its result.
// How far a streaming task has come, as its work reports it: `done` of `total` units (0 total: unknown).
struct Progress {
    std::size_t done = 0;
    std::size_t total = 0;
    bool operator==(const Progress&) const = default;
};

namespace detail {
struct ProgressState {
    std::atomic<std::size_t> done{0}, total{0};
};
}  // namespace detail

class [[nodiscard]] Task {
public:
    Task() = default;
    explicit Task(std::stop_source source, std::shared_ptr<const detail::ProgressState> progress = nullptr)
        : source_(std::move(source)), progress_(std::move(progress)) {}
    Task(Task&& other) noexcept
        : source_(std::exchange(other.source_, std::stop_source(std::nostopstate))),
          progress_(std::move(other.progress_)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            cancel();
            source_ = std::exchange(other.source_, std::stop_source(std::nostopstate));
            progress_ = std::move(other.progress_);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { cancel(); }

    void cancel() {
        if (source_.stop_possible()) source_.request_stop();
        source_ = std::stop_source(std::nostopstate);
    }
    // True from spawn until the handle cancels or is moved from (also after the work finished).
    [[nodiscard]] bool is_live() const { return source_.stop_possible(); }
    // The latest progress a streaming task's work reported; nothing for other tasks.
    [[nodiscard]] Progress progress() const {
        if (!progress_) return {};
        return {progress_->done.load(std::memory_order_relaxed),
                progress_->total.load(std::memory_order_relaxed)};
    }

private:
    std::stop_source source_{std::nostopstate};
    std::shared_ptr<const detail::ProgressState> progress_;
};

// Waits up to `limit` for every job on the shared pool to end; false when some still runs (a read that
// never returns, say), which the program's exit then does not wait for.
[[nodiscard]] bool wait_for_pool(std::chrono::milliseconds limit);

namespace detail {
// Runs `job` on the shared thread pool.
void run_on_pool(std::function<void()> job);
// Queues `call` to the main thread.
void post_to_main(std::function<void()> call);
// Aborts unless called on the main thread with an owner.
void check_spawn(const QObject* owner);
}  // namespace detail

// `work` is called on a pool thread as `work(std::stop_token)` or `work()`; it gets copies of what it
// needs and never points into view state. `apply` gets the work's result (nothing when `work` returns
// void) on the main thread. Call from the main thread.
template <typename Work, typename Apply>
Task spawn(QObject* owner, Work work, Apply apply) {
    detail::check_spawn(owner);
    constexpr bool takes_token = std::is_invocable_v<Work&, std::stop_token>;
    using R = std::conditional_t<takes_token, std::invoke_result<Work&, std::stop_token>,
                                 std::invoke_result<Work&>>::type;

    struct Job {
        Work work;
        Apply apply;
        QPointer<QObject> owner;
        std::stop_token token;
        QMetaObject::Connection owner_watch{};
        std::conditional_t<std::is_void_v<R>, std::monostate, std::optional<R>> result{};
    };
    std::stop_source source;
    auto job = std::make_shared<Job>(
        Job{std::move(work), std::move(apply), QPointer<QObject>(owner), source.get_token()});
    // An owner that dies stops its work even when somebody else holds the handle.
    job->owner_watch =
        QObject::connect(owner, &QObject::destroyed, [source]() mutable { source.request_stop(); });

    detail::run_on_pool([job] {
        bool done = false;
        if (!job->token.stop_requested()) {
            if constexpr (std::is_void_v<R>) {
                if constexpr (takes_token)
                    job->work(job->token);
                else
                    job->work();
            } else if constexpr (takes_token) {
                job->result.emplace(job->work(job->token));
            } else {
                job->result.emplace(job->work());
            }
            done = true;
        }
        detail::post_to_main([job, done] {
            // Read on the main thread, where the owner lives and dies, so these checks cannot race.
            QObject::disconnect(job->owner_watch);
            if (!done || !job->owner || job->token.stop_requested()) return;
            if constexpr (std::is_void_v<R>)
                job->apply();
            else
                job->apply(std::move(*job->result));
        });
    });
    return Task(std::move(source));
}

// What the work of a streaming task holds: batches go to the owner, progress to the handle.
template <typename Batch>
class Channel {
public:
    // Queues `batch` to the owner's `on_batch` on the main thread, after the batches pushed before it.
    void push(Batch batch) { push_(std::move(batch)); }
    void set_progress(std::size_t done, std::size_t total) {
        progress_->total.store(total, std::memory_order_relaxed);
        progress_->done.store(done, std::memory_order_relaxed);
    }
    [[nodiscard]] std::stop_token stop_token() const { return token_; }
    [[nodiscard]] bool stop_requested() const { return token_.stop_requested(); }

    Channel(std::function<void(Batch)> push, std::shared_ptr<detail::ProgressState> progress,
            std::stop_token token)
        : push_(std::move(push)), progress_(std::move(progress)), token_(std::move(token)) {}

private:
    std::function<void(Batch)> push_;
    std::shared_ptr<detail::ProgressState> progress_;
    std::stop_token token_;
};

// `work(Channel<Batch>&)` runs on a pool thread and pushes batches as it goes; `on_batch(Batch)` gets
// each on the main thread while `owner` lives and the task runs, in the order pushed; `apply(result)`
// (or `apply()` when `work` returns void) comes after the last batch. A batch pushed after a cancel is
// dropped, and the work should return soon after `stop_requested()` turns true.
template <typename Batch, typename Work, typename OnBatch, typename Apply>
Task spawn(QObject* owner, Work work, OnBatch on_batch, Apply apply) {
    detail::check_spawn(owner);
    using R = std::invoke_result_t<Work&, Channel<Batch>&>;

    struct Job {
        Work work;
        OnBatch on_batch;
        Apply apply;
        QPointer<QObject> owner;
        std::stop_token token;
        std::shared_ptr<detail::ProgressState> progress = std::make_shared<detail::ProgressState>();
        QMetaObject::Connection owner_watch{};
        std::conditional_t<std::is_void_v<R>, std::monostate, std::optional<R>> result{};
        // Checked on the main thread only, where the owner lives and dies.
        [[nodiscard]] bool alive() const { return owner && !token.stop_requested(); }
    };
    std::stop_source source;
    auto job = std::make_shared<Job>(Job{std::move(work), std::move(on_batch), std::move(apply),
                                         QPointer<QObject>(owner), source.get_token()});
    job->owner_watch =
        QObject::connect(owner, &QObject::destroyed, [source]() mutable { source.request_stop(); });
    std::shared_ptr<const detail::ProgressState> progress = job->progress;

    detail::run_on_pool([job] {
        bool done = false;
        if (!job->token.stop_requested()) {
            Channel<Batch> channel(
                [job](Batch batch) {
                    if (job->token.stop_requested()) return;
                    // One queue from one thread: batches arrive in order, and before the final result.
                    detail::post_to_main([job, batch = std::move(batch)]() mutable {
                        if (job->alive()) job->on_batch(std::move(batch));
                    });
                },
                job->progress, job->token);
            if constexpr (std::is_void_v<R>)
                job->work(channel);
            else
                job->result.emplace(job->work(channel));
            done = true;
        }
        detail::post_to_main([job, done] {
            QObject::disconnect(job->owner_watch);
            if (!done || !job->alive()) return;
            if constexpr (std::is_void_v<R>)
                job->apply();
            else
                job->apply(std::move(*job->result));
        });
    });
    return Task(std::move(source), std::move(progress));
}

}  // namespace tavrine::app::ui
