#include "highlight/highlight_worker.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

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

// Ranges closer than this are queried as one.
constexpr std::uint32_t WANTED_GAP = 1024;

// The bytes of the lines that any of the jobs shows, LFs left out, as ordered ranges; empty when none.
std::vector<WantedBytes> wanted_bytes(std::string_view text, std::span<const HighlightJob* const> jobs) {
    std::vector<WantedBytes> ranges;
    std::size_t start = 0;
    for (std::size_t line = 0; start <= text.size(); ++line) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        bool shown = std::any_of(jobs.begin(), jobs.end(), [&](const HighlightJob* j) {
            return line < j->shown_lines.size() && j->shown_lines[line] == 1;
        });
        if (shown && end > start) {
            auto from = static_cast<std::uint32_t>(start), to = static_cast<std::uint32_t>(end);
            if (!ranges.empty() && from - ranges.back().second <= WANTED_GAP)
                ranges.back().second = to;
            else
                ranges.emplace_back(from, to);
        }
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return ranges;
}

// The highlighter's events over the job's text under the budget, exact on the lines that `sharing` (the
// jobs of this text) show; none when the side gets no runs.
std::optional<std::vector<HighlightEvent>> job_events(const HighlightJob& job,
                                                      std::optional<std::size_t> language,
                                                      const HighlightOptions& options,
                                                      std::span<const HighlightJob* const> sharing) {
    if (job.text.size() > MAX_HIGHLIGHT_TEXT) return std::nullopt;
    if (!language) return std::nullopt;
    const HighlightConfiguration* config = config_for_language(*language);
    if (!config) return std::nullopt;
    auto flag = std::make_shared<CancelFlag>(0);
    start_watchdog_once();
    add_budget(options.budget, flag);
    if (options.before_highlight) options.before_highlight(job, *flag);
    std::vector<WantedBytes> wanted = wanted_bytes(job.text, sharing);
    // No line shown: nothing would be kept, but the whole text is highlighted all the same, as its
    // budget and failures are those of the side.
    auto events = highlight(
        *config, job.text, *flag, [](std::string_view name) { return injected_language(name); }, wanted);
    if (!events) return std::nullopt;
    return std::move(*events);
}

std::optional<HighlightRuns> highlight_one(const HighlightJob& job, const HighlightOptions& options) {
    if (job.text.size() > MAX_HIGHLIGHT_TEXT) return std::nullopt;
    const HighlightJob* self = &job;
    auto events = job_events(job, language_for_file(job.path, job.text), options, std::span(&self, 1));
    if (!events) return std::nullopt;
    return runs_from_events(job.text, job.shown_lines, *events);
}

// Jobs whose texts are the same and take the same language: highlighted once, each job's runs taken
// from the shared events with its own shown lines.
struct SharedText {
    std::optional<std::size_t> language;
    std::vector<std::size_t> jobs;  // in list order; the first one is highlighted
};

std::vector<SharedText> shared_texts(std::span<const HighlightJob> jobs) {
    std::vector<SharedText> groups;
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_text;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const HighlightJob& job = jobs[i];
        // Past the limit no language is looked up: such a side gets no runs on its own.
        std::optional<std::size_t> language;
        if (job.text.size() <= MAX_HIGHLIGHT_TEXT) language = language_for_file(job.path, job.text);
        auto& same = by_text[job.text];
        auto group = std::find_if(same.begin(), same.end(),
                                  [&](std::size_t g) { return groups[g].language == language; });
        if (group != same.end()) {
            groups[*group].jobs.push_back(i);
            continue;
        }
        same.push_back(groups.size());
        groups.push_back({language, {i}});
    }
    return groups;
}

std::vector<HighlightResult> shared_text_worker(std::span<const HighlightJob> jobs,
                                                std::span<const SharedText> groups,
                                                std::atomic<std::size_t>& counter,
                                                const HighlightOptions& options) {
    std::vector<HighlightResult> results;
    while (true) {
        std::size_t index = counter.fetch_add(1);
        if (index >= groups.size()) break;
        const SharedText& group = groups[index];
        const HighlightJob& first = jobs[group.jobs.front()];
        std::vector<const HighlightJob*> sharing;
        for (std::size_t j : group.jobs) sharing.push_back(&jobs[j]);
        auto events = job_events(first, group.language, options, sharing);
        for (std::size_t j : group.jobs) {
            const HighlightJob& job = jobs[j];
            std::optional<HighlightRuns> runs;
            if (events) runs = runs_from_events(job.text, job.shown_lines, *events);
            results.push_back({job.slot, job.side, std::move(runs)});
        }
    }
    return results;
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
    std::vector<SharedText> groups = shared_texts(jobs);
    std::size_t count = highlight_worker_count(groups.size(), ::sysconf(_SC_NPROCESSORS_ONLN));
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
                    lists[i] = shared_text_worker(jobs, groups, counter, options);
                } catch (...) {
                    worker_failed = true;
                    counter.store(groups.size());  // the others stop after their current text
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
