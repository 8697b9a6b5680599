// Background work for views: `spawn(owner, work, apply)` runs `work` on the thread pool and queues
// `apply(result)` back to the main thread, where it runs only while `owner` lives and the task was not
// cancelled. The returned `Task` cancels on destruction, so a view that keeps its tasks as members
// cancels them when it goes away, and nothing reaches a destroyed view.
#pragma once

#include <QObject>
#include <QPointer>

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
class [[nodiscard]] Task {
public:
    Task() = default;
    explicit Task(std::stop_source source) : source_(std::move(source)) {}
    Task(Task&& other) noexcept : source_(std::exchange(other.source_, std::stop_source(std::nostopstate))) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            cancel();
            source_ = std::exchange(other.source_, std::stop_source(std::nostopstate));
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

private:
    std::stop_source source_{std::nostopstate};
};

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
    auto job = std::make_shared<Job>(Job{std::move(work), std::move(apply), QPointer<QObject>(owner),
                                         source.get_token()});
    // An owner that dies stops its work even when somebody else holds the handle.
    job->owner_watch = QObject::connect(owner, &QObject::destroyed, [source]() mutable { source.request_stop(); });

    detail::run_on_pool([job] {
        bool done = false;
        if (!job->token.stop_requested()) {
            if constexpr (std::is_void_v<R>) {
                if constexpr (takes_token) job->work(job->token); else job->work();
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
            if constexpr (std::is_void_v<R>) job->apply();
            else job->apply(std::move(*job->result));
        });
    });
    return Task(std::move(source));
}

}  // namespace tavrine::app::ui
