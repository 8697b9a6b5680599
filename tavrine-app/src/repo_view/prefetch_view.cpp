// Loading ahead of the user: the hovered commit, the commits next to the one shown, then the branch's own
// diff, one at a time per tab, each result kept in the load cache for the click that follows.
#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

#include "highlight/whole_file_texts.h"
#include "loading/load.h"
#include "loading/load_cache.h"
#include "loading/scope_load.h"
#include "loading/scope_target.h"
#include "repo_view/repo_view.h"

namespace tavrine::app {

// Listed commits give a key directly. The two branch scopes rely on the key remembered from an
// earlier load; its options are replaced by the current ones, while its generation stays as it
// was. Other scopes, or nothing remembered, give no key.
std::optional<LoadKey> RepoView::current_load_key() const {
    if (auto listed = resolve_listed_commits()) return LoadKey::make(*listed, load_options, generation);
    const std::optional<LoadKey>* remembered = nullptr;
    if (is_branch(scope, Changes::All)) remembered = &branch_all_key;
    if (is_branch(scope, Changes::Uncommitted)) remembered = &branch_uncommitted_key;
    if (!remembered || !*remembered) return std::nullopt;
    LoadKey key = **remembered;
    key.options = load_options;
    return key;
}

bool RepoView::is_cached_or_current(const Resolved& candidate) const {
    LoadKey key = LoadKey::make(candidate, load_options, generation);
    // The diff on screen counts too, since it need not be in the cache.
    return LoadCache::global().contains(repo.git_dir, key) || current_load_key() == key;
}

void RepoView::hover_history_row(size_t index, bool over) {
    std::optional<std::string> id;
    if (index < meta.commits->size()) id = (*meta.commits)[index].id;
    if (over) {
        hovered_commit = id;
        // Each new hover outdates the timers before it: moving from one row to the next within 100
        // ms leaves the first timer with an old number, so it does nothing.
        uint64_t sequence = ++hover_sequence_;
        view_clock().after(std::chrono::milliseconds(100), this, [this, sequence] {
            if (sequence == hover_sequence_) prefetch();
        });
    } else if (hovered_commit == id) {
        // Runs only if the row left is still the hovered one, so a leave that arrives after the
        // next row's enter does not clear that row. Raising the number also cancels a waiting
        // timer.
        hovered_commit.reset();
        ++hover_sequence_;
    }
}

namespace {

// A merge is paired with its first parent only, and a root commit with none.
Resolved commit_target(const CommitSummary& commit) {
    return Resolved::commit(
        commit.id, commit.parents.empty() ? std::nullopt : std::optional(commit.parents[0]), commit.subject);
}

struct PrefetchOutcome {
    // Starts as an error, so an outcome that was never filled in counts as a failure.
    Result<LoadResult> result = std::unexpected(Error("the prefetch ended without a result"));
    std::string label;
};

// Works on the values handed to it and touches no view state. A commit candidate is already
// resolved; without one, the branch target is resolved against the repository first, and a failure
// there ends the run.
PrefetchOutcome run_prefetch(const Repo& repo, const std::optional<Resolved>& candidate, const Target& branch,
                             const std::optional<HeadState>& head,
                             const std::optional<std::optional<std::string>>& review_branch,
                             const RepoLoadOptions& options) {
    PrefetchOutcome out;
    out.label =
        candidate ? candidate->to.id.substr(0, std::min<size_t>(8, candidate->to.id.size())) : "branch";
    Resolved resolved;
    if (candidate) {
        resolved = *candidate;
    } else {
        auto found = branch.resolve_with(repo, head);
        if (!found) {
            out.result = std::unexpected(std::move(found.error()));
            return out;
        }
        resolved = std::move(*found);
    }
    std::optional<CommitDetails> details;
    std::thread lookup;
    if (candidate) {
        try {
            // The details are looked up beside the diff. The thread writes to a local of this
            // function, so it is joined before the details are read and before the returns below.
            // If the thread cannot start, or finds nothing, the diff goes on without details.
            lookup = std::thread([&details, repo, id = resolved.to.id] {
                auto found = history::commit_details(repo, std::span<const std::string>(&id, 1));
                if (found && !found->empty()) details = std::move(found->front());
            });
        } catch (const std::exception&) {}
    }
    model::LoadRequest request;
    request.resolved = resolved;
    // Two levels of optional: an empty outer one means the branch is not known, an empty inner one
    // means it is known that there is none.
    request.known_branch = review_branch;
    model::LoadOptions load_options;
    load_options.tab_width = options.tab_width;
    load_options.whole_file_keys = options.expanded;
    load_options.context = options.context_lines;
    load_options.ignore_whitespace = options.ignore_whitespace;
    auto loaded = model::load_diff(repo, resolved.target, request, load_options);
    if (lookup.joinable()) lookup.join();
    if (!loaded) {
        out.result = std::unexpected(std::move(loaded.error()));
        return out;
    }
    // The line limit bounds the extra work spent on a diff that may never be opened. This has to
    // come before the loaded diff is moved into the result.
    if (loaded->shared && loaded->shared->total_lines <= PREFETCH_HIGHLIGHT_LINES) {
        auto indexes = files_to_highlight(*loaded->shared);
        (void)load_texts_and_highlight(repo, loaded->resolved, *loaded->shared, indexes);
    }
    out.result = load_result(std::move(*loaded), std::move(details));
    return out;
}

}  // namespace

void RepoView::prefetch() {
    // A set key means a prefetch is running, which keeps it to one at a time.
    if (prefetch_key || unloaded.value_or(false)) return;
    if (failed_prefetch_generation != generation) {
        // Failures count only for the generation they happened in, so a new generation tries those
        // commits again.
        failed_prefetches.clear();
        failed_prefetch_generation = generation;
    }
    auto wanted = [&](const Resolved& candidate) {
        LoadKey key = LoadKey::make(candidate, load_options, generation);
        return !is_cached_or_current(candidate) &&
               std::find(failed_prefetches.begin(), failed_prefetches.end(), key) == failed_prefetches.end();
    };
    const auto& commits = *meta.commits;
    std::optional<Resolved> candidate;
    // A hovered commit that is no longer listed, or not wanted, falls through to the neighbours of
    // the shown one.
    if (hovered_commit) {
        auto it =
            std::find_if(commits.begin(), commits.end(), [&](auto& c) { return c.id == *hovered_commit; });
        if (it != commits.end() && wanted(commit_target(*it))) candidate = commit_target(*it);
    }
    Target branch_target;
    if (!candidate) {
        auto* shown = std::get_if<scope::Commits>(&scope);
        // Going on needs a single commit on screen; a range or another scope ends here.
        if (!shown || shown->newest != shown->oldest) return;
        auto it =
            std::find_if(commits.begin(), commits.end(), [&](auto& c) { return c.id == shown->newest; });
        if (it == commits.end()) return;
        size_t k = static_cast<size_t>(it - commits.begin());
        // The row above comes first, then the row below: from row 5, row 4 and then row 6. Row 0
        // has nothing above, so it takes row 1 at once and the second test is skipped.
        size_t first = k > 0 ? k - 1 : 1;
        if (first < commits.size() && wanted(commit_target(commits[first]))) {
            candidate = commit_target(commits[first]);
        } else if (k > 0 && k + 1 < commits.size() && wanted(commit_target(commits[k + 1]))) {
            candidate = commit_target(commits[k + 1]);
        } else {
            auto base = scope_base(chosen_base, meta);
            if (!base) return;
            // A key of this generation means the branch diff was already loaded, or failed and was
            // marked to be skipped.
            if (branch_all_key && branch_all_key->generation == generation) return;
            branch_target = Target::Branch{false, base};
        }
    }
    bool is_branch_candidate = !candidate;
    RepoLoadOptions options = load_options;
    // Marks the tab as busy before the task starts. The branch is not resolved yet, so it gets a
    // placeholder.
    prefetch_key = candidate ? LoadKey::make(*candidate, options, generation)
                             : LoadKey::placeholder("prefetch", options);
    std::optional<HeadState> head;
    // HEAD is passed on only from the record of the latest request, and only with the watcher
    // running or right after that record was applied. Otherwise the branch is resolved without a
    // known HEAD.
    if (meta.meta_loaded && meta_applied_generation == meta_generation &&
        (watcher_running || load_after_meta))
        head = HeadState{meta.head_id, meta.current_branch};
    std::optional<std::optional<std::string>> review_branch;
    if (meta.meta_loaded) review_branch = meta.current_branch;
    uint64_t started = generation;
    prefetch_task = ui::spawn(
        this,
        [repo = repo, candidate, branch_target, head, review_branch, options] {
            // An exception becomes a failed outcome, so the handler below still clears the busy
            // mark.
            try {
                return run_prefetch(repo, candidate, branch_target, head, review_branch, options);
            } catch (const std::exception& e) {
                return PrefetchOutcome{std::unexpected(Error(e.what())), "branch"};
            }
        },
        [this, candidate, is_branch_candidate, options, started](PrefetchOutcome outcome) {
            // Moved to a local so that the prefetch() at the end can store a new task while this
            // one lives until the handler returns.
            ui::Task finished = std::move(prefetch_task);
            prefetch_key.reset();
            if (!outcome.result) {
                fmt::print(stderr, "tavrine: prefetching failed: {}\n", outcome.result.error().full());
                if (is_branch_candidate) {
                    // Stops prefetch() from choosing the branch again until the generation
                    // changes.
                    branch_all_key = LoadKey::placeholder("prefetch-skip", options, started);
                } else if (candidate && started == generation) {
                    // Tried once per generation: a commit whose load fails would be chosen again at once.
                    failed_prefetches.push_back(LoadKey::make(*candidate, load_options, generation));
                }
                // The view is loading without a live task of its own, and this prefetch brought
                // nothing, so the load is started here.
                if (loading && !load_task.is_live()) load_scope(InPlace::No);
            } else {
                LoadResult& result = *outcome.result;
                if (bench_load())
                    fmt::print(stderr, "prefetch: {} {} lines in {} ms\n", outcome.label,
                               result.model && result.model->shared ? result.model->shared->total_lines : 0,
                               whole_ms(result.elapsed));
                // Uses the options and generation from the start of the run, as the view's may
                // have changed since.
                LoadKey key = LoadKey::make(result.resolved, options, started);
                bool stored = false;
                // A result between fixed commits with generation 0 stays valid whatever happened
                // meanwhile; others are stored only if the generation has not moved on.
                if ((key.generation == 0 && key.on_commits()) || started == generation)
                    stored = LoadCache::global().insert(repo.git_dir, key, result);
                // A commit too large for the cache is never found there: without this mark it would be
                // chosen again at once, loading the same huge diff over and over.
                if (!stored && candidate && started == generation)
                    failed_prefetches.push_back(LoadKey::make(*candidate, load_options, generation));
                // Remembered for current_load_key(), which cannot work out these keys itself and
                // is asked again just below.
                if (auto* branch = std::get_if<Target::Branch>(&result.resolved.target);
                    branch && !branch->committed)
                    branch_all_key = key;
                if (std::holds_alternative<Target::Worktree>(result.resolved.target))
                    branch_uncommitted_key = key;
                if (loading && !load_task.is_live()) {
                    auto current = current_load_key();
                    if (current && *current == LoadKey::make(result.resolved, load_options, generation))
                        load_scope(InPlace::No);
                }
            }
            // Goes on with the next candidate. The busy mark must be cleared by now, and the chain
            // ends once nothing is wanted.
            prefetch();
        });
}

}  // namespace tavrine::app
