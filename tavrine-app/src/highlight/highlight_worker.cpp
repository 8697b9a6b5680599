#include "highlight/highlight_worker.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "highlight/highlight_configs.h"
#include "highlight/language.h"

namespace tavrine::app {

namespace {

using CancelFlag = std::atomic<std::size_t>;

struct BudgetEntry {
    std::chrono::steady_clock::time_point deadline;
    std::weak_ptr<CancelFlag> flag;
};

struct BudgetList {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<BudgetEntry> entries;
};

BudgetList& budget_list() {
    static BudgetList* list = new BudgetList();  // the watchdog outlives every static destructor
    return *list;
}

[[noreturn]] void budget_watchdog() {
    auto& list = budget_list();
    std::unique_lock lock(list.mutex);
    while (true) {
        auto now = std::chrono::steady_clock::now();
        std::erase_if(list.entries, [&](BudgetEntry& e) {
            auto flag = e.flag.lock();
            if (!flag) return true;
            if (e.deadline <= now) {
                flag->store(1);
                return true;
            }
            return false;
        });
        if (list.entries.empty())
            list.wake.wait(lock);
        else
            list.wake.wait_until(lock, list.entries.front().deadline);
    }
}

void start_watchdog_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            std::thread watchdog([] {
                pthread_setname_np(pthread_self(), BUDGET_THREAD_NAME);
                budget_watchdog();
            });
            watchdog.detach();
        } catch (const std::system_error&) {
            // Without the watchdog no side is cut off; highlighting still finishes.
        }
    });
}

void add_budget(std::chrono::steady_clock::duration budget, const std::shared_ptr<CancelFlag>& flag) {
    auto& list = budget_list();
    std::lock_guard lock(list.mutex);
    // Budgets other than the usual one (tests) may end earlier than entries already listed.
    BudgetEntry entry{std::chrono::steady_clock::now() + budget, flag};
    auto at = std::upper_bound(list.entries.begin(), list.entries.end(), entry.deadline,
                               [](auto d, const BudgetEntry& e) { return d < e.deadline; });
    bool first = at == list.entries.begin();
    list.entries.insert(at, std::move(entry));
    if (first) list.wake.notify_one();
}

std::optional<HighlightRuns> highlight_one(const HighlightJob& job, const HighlightOptions& options) {
    if (job.text.size() > MAX_HIGHLIGHT_TEXT) return std::nullopt;
    auto language = language_for_file(job.path, job.text);
    if (!language) return std::nullopt;
    const HighlightConfiguration* config = config_for_language(*language);
    if (!config) return std::nullopt;
    auto flag = std::make_shared<CancelFlag>(0);
    start_watchdog_once();
    add_budget(options.budget, flag);
    if (options.before_highlight) options.before_highlight(job, *flag);
    auto events =
        highlight(*config, job.text, *flag, [](std::string_view name) { return injected_language(name); });
    if (!events) return std::nullopt;
    return runs_from_events(job.text, job.shown_lines, *events);
}

}  // namespace

std::vector<HighlightResult> highlight_worker(std::span<const HighlightJob> jobs,
                                              std::atomic<std::size_t>& counter,
                                              const HighlightOptions& options) {
    std::vector<HighlightResult> results;
    while (true) {
        std::size_t index = counter.fetch_add(1);
        if (index >= jobs.size()) break;
        const HighlightJob& job = jobs[index];
        results.push_back({job.slot, job.side, highlight_one(job, options)});
    }
    return results;
}

std::size_t highlight_worker_count(std::size_t jobs, long online_processors) {
    std::size_t cpus = online_processors > 0 ? static_cast<std::size_t>(online_processors) : 4;
    return std::max<std::size_t>(1, std::min(cpus, jobs));
}

Result<std::vector<HighlightResult>> highlight_jobs(std::vector<HighlightJob> jobs,
                                                    const HighlightOptions& options) {
    if (jobs.size() > 1)
        std::stable_sort(jobs.begin(), jobs.end(), [](const HighlightJob& a, const HighlightJob& b) {
            return a.text.size() > b.text.size();
        });
    std::size_t count = highlight_worker_count(jobs.size(), ::sysconf(_SC_NPROCESSORS_ONLN));
    std::atomic<std::size_t> counter{0};
    std::vector<std::vector<HighlightResult>> lists(count);
    std::vector<std::thread> threads;
    bool failed = false;
    // A worker that throws (out of memory, a failing hook) would otherwise end the process.
    std::atomic<bool> worker_failed = false;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            threads.emplace_back([&, i] {
                try {
                    lists[i] = highlight_worker(jobs, counter, options);
                } catch (...) {
                    worker_failed = true;
                    counter.store(jobs.size());  // the others stop after their current job
                }
            });
        } catch (const std::system_error&) {
            failed = true;
            break;
        }
    }
    for (auto& t : threads) t.join();
    if (failed) return std::unexpected(Error("failed to start a highlight worker"));
    if (worker_failed) return std::unexpected(Error("a highlight worker failed"));
    std::vector<HighlightResult> results;
    results.reserve(jobs.size());
    for (auto& list : lists)
        for (auto& r : list) results.push_back(std::move(r));
    return results;
}

}  // namespace tavrine::app
