// The road of a tab's diff: an empty state, a cache hit, waiting for a prefetch, or a streamed load whose
// early result shows first; then the apply with its commit card, the highlighting a chunk of files at a
// time and the placing of the review comments.
#include "loading/load.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <thread>

#include <QTimer>

#include "diff_view/diff_view.h"
#include "highlight/highlight_configs.h"
#include "highlight/language.h"
#include "highlight/whole_file_texts.h"
#include "loading/history_load.h"
#include "loading/load_cache.h"
#include "loading/scope_load.h"
#include "loading/scope_target.h"
#include "model/comment_places.h"
#include "model/release.h"
#include "repo_view/repo_view.h"
#include "review/review.h"
#include "services/i18n.h"

namespace tavrine::app {

namespace {

model::LoadOptions model_options(const RepoLoadOptions& options) {
    model::LoadOptions out;
    out.tab_width = options.tab_width;
    out.whole_file_keys = options.expanded;
    out.context = options.context_lines;
    out.ignore_whitespace = options.ignore_whitespace;
    return out;
}

// Looks one commit's details up beside the diff load; no details when that fails in any way.
class DetailsLookup {
public:
    DetailsLookup(const Repo& repo, const std::optional<std::string>& id) {
        if (!id) return;
        try {
            thread_ = std::thread([this, repo, id = *id] {
                auto found = history::commit_details(repo, std::span<const std::string>(&id, 1));
                if (found && !found->empty()) details_ = std::move(found->front());
            });
        } catch (const std::exception&) {
            // Without a thread the load goes on without the card's details.
        }
    }
    DetailsLookup(const DetailsLookup&) = delete;
    DetailsLookup& operator=(const DetailsLookup&) = delete;
    ~DetailsLookup() {
        if (thread_.joinable()) thread_.join();
    }
    std::optional<CommitDetails> take() {
        if (thread_.joinable()) thread_.join();
        return std::move(details_);
    }

private:
    std::thread thread_;
    std::optional<CommitDetails> details_;
};

std::shared_ptr<const model::DiffModel> empty_model() {
    auto model = std::make_shared<model::DiffModel>();
    model->shared = std::make_shared<model::DiffShared>();
    return model;
}

uint64_t total_lines(const std::shared_ptr<const model::DiffModel>& model) {
    return model && model->shared ? model->shared->total_lines : 0;
}

}  // namespace

// The inputs of one streamed load, copied off the view.
struct StreamJob {
    Repo repo;
    Target target;
    std::optional<Resolved> pre_resolved;
    std::optional<std::vector<std::string>> changed_paths;
    std::shared_ptr<const model::DiffModel> previous;
    std::optional<HeadState> known_head;
    std::optional<std::optional<std::string>> review_branch;
    std::optional<std::string> base;
    RepoLoadOptions options;
    std::optional<std::string> details_commit;
    std::shared_ptr<SharedStatusRead> status = nullptr;

    Result<LoadResult> run(ui::Channel<LoadResult>& channel) const {
        DetailsLookup details(repo, details_commit);
        model::LoadRequest request;
        request.resolved = pre_resolved;
        request.base = base;
        request.known_branch = review_branch;
        request.changed_paths = changed_paths;
        request.status = status;
        if (!request.resolved && known_head) request.resolved = TRY(target.resolve_with(repo, known_head));
        auto send = [&channel](model::DiffModel early) { channel.push(load_result(std::move(early), {})); };
        const model::DiffShared* current = previous ? previous->shared.get() : nullptr;
        auto loaded =
            model::load_diff_streaming(repo, target, request, model_options(options), current, send);
        auto found = details.take();
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        return load_result(std::move(*loaded), std::move(found));
    }
};

// The state a load task carries between its messages.
struct LoadRun {
    InPlace in_place = InPlace::No;
    uint64_t generation = 0, meta_generation = 0, full_change_count = 0;
    size_t pending_count = 0;
    bool early_shown = false;
};

// One highlighting of a model: its candidates, taken a chunk at a time in the order the reader meets
// them: the files on screen, then those a few screens around, then (for a diff a screen can sensibly
// show) the rest; a diff past HIGHLIGHT_ALL_FILES files or HIGHLIGHT_ALL_LINES lines colours only what
// comes near the viewport, so that its cost follows what is shown rather than its size.
struct HighlightPass {
    HighlightPass(Repo repo, Resolved resolved, std::shared_ptr<const model::DiffModel> model)
        : repo(std::move(repo)), resolved(std::move(resolved)), model(std::move(model)) {}
    HighlightPass(const HighlightPass&) = delete;
    HighlightPass& operator=(const HighlightPass&) = delete;
    // A pass replaced by the next load's lets go of its diff when its chunk in flight ends, on the main
    // thread, which may by then be showing the next diff's first files.
    ~HighlightPass() { model::release_in_background(std::move(model)); }

    Repo repo;
    Resolved resolved;
    std::shared_ptr<const model::DiffModel> model;
    std::vector<uint8_t> wanted;  // per file: 1 while a candidate not yet taken
    size_t candidates = 0, left = 0;
    size_t resume_at = 0;  // where the walk over the rest goes on
    std::chrono::steady_clock::time_point start;
    bool candidates_pending = false;
    bool bounded = false;

    void find_candidates() {
        // Every language of the diff starts building before the first chunk needs it.
        std::vector<size_t> languages;
        auto found = files_to_highlight(*model->shared, &languages);
        if (!languages.empty()) warm_up_languages(languages);
        wanted.assign(model->shared->files.size(), 0);
        for (size_t i : found) wanted[i] = 1;
        candidates = left = found.size();
        candidates_pending = false;
    }

    // The next files to colour: those of `visible` first (alone, so that they land soonest), else those
    // of `near` from the viewport outward, else the rest in order unless the pass is bounded.
    std::vector<size_t> next_chunk(std::optional<std::pair<size_t, size_t>> visible,
                                   std::optional<std::pair<size_t, size_t>> near) {
        std::vector<size_t> chunk;
        auto take = [&](size_t i) {
            if (i < wanted.size() && wanted[i] && chunk.size() < HIGHLIGHT_CHUNK) {
                wanted[i] = 0;
                chunk.push_back(i);
            }
        };
        if (visible) {
            for (size_t i = visible->first; i < visible->second; ++i) take(i);
            if (!chunk.empty()) return finish(chunk);
        }
        if (near && visible) {
            size_t below = visible->second, above = visible->first;
            while (chunk.size() < HIGHLIGHT_CHUNK && (below < near->second || above > near->first)) {
                if (below < near->second) take(below++);
                if (above > near->first) take(--above);
            }
            if (!chunk.empty()) return finish(chunk);
        }
        if (bounded && visible) return chunk;
        if (visible && resume_at < visible->first) resume_at = visible->first;
        // Before the viewport has a size a bounded pass colours only the top, where a new diff opens.
        size_t span = bounded ? std::min(wanted.size(), HIGHLIGHT_CHUNK) : wanted.size();
        if (bounded) resume_at = 0;
        for (size_t n = 0; n < span && chunk.size() < HIGHLIGHT_CHUNK; ++n) {
            size_t i = (resume_at + n) % wanted.size();
            take(i);
        }
        if (!chunk.empty()) resume_at = chunk.back() + 1;
        return finish(chunk);
    }
    std::vector<size_t>& finish(std::vector<size_t>& chunk) {
        left -= chunk.size();
        std::sort(chunk.begin(), chunk.end());
        return chunk;
    }
};

void RepoView::load_scope(InPlace in_place) {
    scope_loads.push_back(ScopeLoad{scope, in_place, load_after_meta});
    // One branch's history follows the branch the tab shows: comparing another one lists that one's.
    if (one_branch && meta.meta_loaded && compared_branch(scope) != meta_history_branch) refresh_meta(false);
    if (unloaded.value_or(false)) return;
    if (in_background) {
        if (in_place == InPlace::No) load_options.expanded.clear();
        scope_reload_pending = true;
        return;
    }
    if ((is_branch(scope, Changes::All) || is_branch(scope, Changes::Committed)) && meta.meta_loaded &&
        (!scope_base(chosen_base, meta) || !meta.head_id)) {
        load_task = {};
        loading = false;
        load_error.reset();
        scope_label.reset();
        resolved.reset();
        applied_hash = 0;
        pending_file_reveal.reset();
        pending_comment_reveal.reset();
        show_empty_state(meta.head_id ? t("diff-empty-no-base", {{"choose", t("scope-choose-base")}})
                                      : t("no-commits-yet"));
        request_redraw();
        return;
    }
    if (in_place == InPlace::No) load_options.expanded.clear();

    auto key = current_load_key();
    if (key) {
        if (auto entry = LoadCache::global().get(repo.git_dir, *key)) {
            bool stale = !entry->key.fresh_for(generation);
            load_task = {};
            LoadResult result = std::move(entry->result);
            result.elapsed = std::chrono::nanoseconds{0};
            if (!std::holds_alternative<Target::ThreeDot>(result.resolved.target) && !load_before_meta)
                result.review_branch = meta.current_branch.value_or("detached");
            apply_load(std::move(result), in_place == InPlace::Yes);
            load_comments();
            if (stale) spawn_diff_load(InPlace::Yes);
            return;
        }
        if (prefetch_key && *prefetch_key == *key) {
            // The prefetch that is loading this very diff brings it through the cache when it lands.
            load_task = {};
            loading = true;
            request_redraw();
            return;
        }
    }
    spawn_diff_load(in_place);
}

void RepoView::show_empty_state(std::string message) {
    diff_view->set_commit_header(nullptr);
    diff_view->set_diff(empty_model(), {}, false);
    diff_view->set_empty_message(std::move(message));
    diff_view->request_redraw();
}

void RepoView::spawn_diff_load(InPlace in_place) {
    ++diff_loads_started;
    if (auto* history = std::get_if<scope::FileHistory>(&scope)) {
        loading = true;
        // A file's history comes whole, with no early part: until then the previous scope's diff and
        // count must not stand for the new one.
        if (in_place == InPlace::No) {
            scope_label.reset();
            resolved.reset();
            applied_hash = 0;
            show_empty_state(t("loading"));
        }
        request_redraw();
        load_task = ui::spawn(
            this,
            [repo = repo, path = history->path, revision = history->revision, branch = meta.current_branch,
             options = model_options(load_options)] {
                return model::load_history_diff(repo, path, revision, branch, options);
            },
            [this, in_place](Result<model::DiffModel> loaded) {
                ui::Task finished = std::move(load_task);
                settle_index_report(std::nullopt);
                pending_paths.clear();
                if (!loaded) {
                    apply_load(std::unexpected(std::move(loaded.error())), in_place == InPlace::Yes);
                    return;
                }
                apply_load(load_result(std::move(*loaded), {}), in_place == InPlace::Yes);
            });
        return;
    }

    StreamJob job{repo, scope_target(), {}, {}, {}, {}, {}, {}, {}, {}};
    std::optional<Resolved> reusable;
    if (reusable_resolved && reusable_meta_generation == meta_generation &&
        reusable_resolved->target == job.target && watcher_running &&
        !std::holds_alternative<Target::SinceSend>(job.target)) {
        reusable = reusable_resolved;
    }
    job.previous = diff_view->shown_model();
    auto listed = resolve_listed_commits();
    if (shown_load && shown_load->full_change_count == full_change_count &&
        shown_load->options == load_options && job.previous && shown_load->model.lock() == job.previous &&
        reusable && !listed) {
        std::vector<std::string> paths = pending_paths;
        std::stable_sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        if (!paths.empty() && paths.size() <= MAX_CHANGED_PATHS) job.changed_paths = std::move(paths);
    }
    if (listed) {
        job.pre_resolved = std::move(listed);
    } else if (reusable && !(std::holds_alternative<Target::Worktree>(job.target) && !job.changed_paths)) {
        job.pre_resolved = std::move(reusable);
    }
    if (meta.meta_loaded && meta_applied_generation == meta_generation &&
        (watcher_running || load_after_meta) && std::holds_alternative<Target::Branch>(job.target)) {
        job.known_head = HeadState{meta.head_id, meta.current_branch};
    }
    job.review_branch = review_branch_hint();
    job.base = scope_base(chosen_base, meta);
    if (load_before_meta && early_head) {
        // Beside the first metadata request, with what it has read so far: the target, HEAD and the
        // review store's branch the record's own apply would load with.
        RepoMeta read_so_far;
        read_so_far.default_base = early_head->default_base;
        job.target = app::scope_target(scope, chosen_base, read_so_far);
        job.known_head = HeadState{early_head->head_id, early_head->current_branch};
        job.review_branch = early_head->current_branch;
        job.base = scope_base(chosen_base, read_so_far);
    }
    // The untracked files come from the tab's whole status read while nothing changed since it was asked.
    if (status_read && status_read->generation() == generation) job.status = status_read;
    job.options = load_options;
    if (auto* commits = std::get_if<scope::Commits>(&scope); commits && commits->newest == commits->oldest)
        job.details_commit = commits->newest;

    loading = true;
    request_redraw();

    auto run = std::make_shared<LoadRun>(
        LoadRun{in_place, generation, meta_generation, full_change_count, pending_paths.size(), false});
    load_task = ui::spawn<LoadResult>(
        this,
        [job =
             std::move(job)](ui::Channel<LoadResult>& channel) mutable -> std::optional<Result<LoadResult>> {
            try {
                if (load_job_fault()) throw std::runtime_error("fault");
                const auto index_before = index_stamp(job.repo.git_dir);
                auto loaded = job.run(channel);
                if (loaded) {
                    const auto index_after = index_stamp(job.repo.git_dir);
                    if (index_after && index_after != index_before) loaded->index_refreshed = index_after;
                }
                // The job itself goes on the main thread, after the result; when the view let go of the
                // diff this load replaces (at the early result), the last reference is this one.
                model::release_in_background(std::move(job.previous));
                return loaded;
            } catch (const std::exception&) {
                // The diff this load would have replaced is given back here as well: the job's own copy of
                // it may otherwise be the last one and go on the main thread with the job.
                model::release_in_background(std::move(job.previous));
                // Reported as a load that ended without its result, never as a load still running.
                return std::nullopt;
            }
        },
        [this, run](LoadResult early) {
            if (bench_load())
                fmt::print(stderr, "early: {} lines in {} ms\n", total_lines(early.model),
                           whole_ms(early.elapsed));
            // A refresh keeps the old diff until the complete result is there.
            if (!loading || run->in_place == InPlace::Yes) return;
            load_error.reset();
            scope_label = label_for(early);
            resolved = early.resolved;
            applied_hash = 0;
            diff_view->set_empty_message(std::nullopt);
            diff_view->set_diff(early.model, {}, false);
            spawn_highlight(early.resolved, early.model);
            request_redraw();
            run->early_shown = true;
        },
        [this, run](std::optional<Result<LoadResult>> outcome) {
            ui::Task finished = std::move(load_task);
            bool in_place = run->in_place == InPlace::Yes;
            settle_index_report(outcome && *outcome ? (*outcome)->index_refreshed : std::nullopt);
            if (!outcome) {
                apply_load(std::unexpected(Error(t("load-ended-unexpectedly"))), in_place);
                return;
            }
            if (!*outcome) {
                apply_load(std::unexpected(std::move(outcome->error())), in_place);
                return;
            }
            LoadResult result = std::move(**outcome);
            bool keep = in_place || (loading && run->early_shown);
            // The same content as on screen: the shown model stands for the result everywhere (the
            // shown load, the cache), so that the next reload of a few paths can patch it.
            if (auto shown = diff_view->shown_model(); keep && shown && result.model &&
                                                       result.content_hash == applied_hash &&
                                                       shown->resolved == result.model->resolved)
                result.model = std::move(shown);
            reusable_resolved = result.resolved;
            reusable_meta_generation = run->meta_generation;
            pending_paths.erase(pending_paths.begin(),
                                pending_paths.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                            run->pending_count, pending_paths.size())));
            shown_load = ShownLoad{result.model, run->full_change_count, load_options};
            cache_finished_load(result, run->generation);
            apply_load(std::move(result), keep);
        });
}

void RepoView::settle_index_report(std::optional<IndexStamp> written) {
    if (written) own_index_stamp = written;
    if (!index_report_held) return;
    // Now that what the load wrote is known, the report held meanwhile is looked at, after the load's
    // result is applied.
    WatchBatch held = std::move(*index_report_held);
    index_report_held.reset();
    QTimer::singleShot(0, this,
                       [this, held = std::move(held)]() mutable { on_watch_event(std::move(held)); });
}

void RepoView::cache_finished_load(const LoadResult& result, uint64_t started_generation) {
    if (std::holds_alternative<Target::SinceSend>(result.resolved.target)) return;
    LoadKey key = LoadKey::make(result.resolved, load_options, generation);
    if (!key.on_commits() && started_generation != generation) return;
    LoadCache::global().insert(repo.git_dir, key, result);
    if (is_branch(scope, Changes::All)) branch_all_key = key;
    if (is_branch(scope, Changes::Uncommitted)) branch_uncommitted_key = key;
}

std::optional<ScopeLabel> RepoView::label_for(const LoadResult& result) const {
    return std::visit(
        [&](const auto& s) -> std::optional<ScopeLabel> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, scope::Commits>) {
                if (s.newest == s.oldest) return scope_label::Commit{commit_label(*meta.commits, s.newest)};
                return scope_label::Range{commit_label(*meta.commits, s.oldest),
                                          commit_label(*meta.commits, s.newest),
                                          result.resolved.commits.size()};
            } else if constexpr (std::is_same_v<S, scope::FileHistory>) {
                scope_label::History label{s.path};
                if (result.model && result.model->shared && result.model->shared->revisions) {
                    label.count = result.model->shared->revisions->size();
                    label.more = label.count >= model::HISTORY_LIMIT;
                    for (const auto& file : result.model->shared->files)
                        label.with_uncommitted = label.with_uncommitted ||
                                                 (file && file->group.tag == model::DiffSource::Tag::Working);
                }
                return label;
            } else {
                return std::nullopt;
            }
        },
        scope);
}

namespace {

std::string empty_text(const Scope& scope) {
    if (auto* branch = std::get_if<scope::Branch>(&scope))
        return branch->changes == Changes::Uncommitted ? t("diff-empty-uncommitted") : t("diff-empty");
    if (auto* commits = std::get_if<scope::Commits>(&scope))
        return commits->newest == commits->oldest ? t("diff-empty-commit") : t("diff-empty-commits");
    if (std::holds_alternative<scope::FileHistory>(scope)) return t("history-empty");
    return t("diff-empty");
}
}  // namespace

void RepoView::apply_load(Result<LoadResult> outcome, bool keep) {
    loading = false;
    if (!outcome) {
        pending_file_reveal.reset();
        pending_comment_reveal.reset();
        std::string text = outcome.error().full();
        fmt::print(stderr, "tavrine: loading {} failed: {}\n", repo.workdir, text);
        load_error = text;
        if (!keep) {
            scope_label.reset();
            applied_hash = 0;
            // No comment may go on to a target that is no longer shown.
            resolved.reset();
            diff_view->set_commit_header(nullptr);
            diff_view->set_diff(empty_model(), {}, false);
            diff_view->set_empty_message(std::nullopt);
        }
        request_redraw();
        return;
    }
    LoadResult result = std::move(*outcome);
    load_error.reset();
    scope_label = label_for(result);
    if (bench_load())
        fmt::print(stderr, "load: {} lines in {} ms\n", total_lines(result.model), whole_ms(result.elapsed));
    bool unchanged = keep && result.content_hash == applied_hash;
    applied_hash = result.content_hash;
    resolved = result.resolved;
    if (unchanged) {
        diff_view->set_comments(std::move(result.comments));
        prefetch();
        request_redraw();
        return;
    }

    std::shared_ptr<const CommitHeader> header;
    if (result.details) header = std::make_shared<const CommitHeader>(commit_header(*result.details, meta));
    signature_task = {};
    diff_view->set_commit_header(header);
    diff_view->set_empty_message(empty_text(scope));
    diff_view->request_redraw();
    diff_view->show_unplaced_comments =
        is_branch(scope, Changes::All) || std::holds_alternative<scope::Compare>(scope);
    diff_view->set_diff(result.model, std::move(result.comments), keep);
    if (auto reveal = std::exchange(pending_file_reveal, std::nullopt); reveal && reveal->scope == scope)
        diff_view->reveal_file(reveal->target);
    if (auto reveal = std::exchange(pending_comment_reveal, std::nullopt); reveal && reveal->scope == scope) {
        diff_view->reveal(reveal->target);
        // The load's comments may come after it (a cached diff): the comment is looked for again then.
        if (diff_view->pending_reveal() != reveal->target) pending_comment_reveal = std::move(reveal);
    }
    if (result.details) start_header_tasks(*result.details);
    refresh_handoff();
    spawn_highlight(result.resolved, result.model);
    prefetch();
    request_redraw();
}

namespace {

// Past this many files the candidates are sorted out on a worker: one language look-up a file would
// hold the apply of a large diff back.
constexpr size_t CANDIDATES_ON_WORKER = 2048;
}  // namespace

void RepoView::spawn_highlight(const Resolved& target, std::shared_ptr<const model::DiffModel> model) {
    highlight_task = {};
    highlight_pass_.reset();
    if (!model || !model->shared) return;
    auto pass = std::make_shared<HighlightPass>(repo, target, std::move(model));
    pass->start = std::chrono::steady_clock::now();
    pass->bounded = pass->model->shared->files.size() > highlight_all_files_ ||
                    pass->model->shared->total_lines > HIGHLIGHT_ALL_LINES;
    if (!highlight_watch_) {
        highlight_watch_ = true;
        // A scroll may bring files without colours near: the pass, waiting, takes them next.
        auto resume = [this] {
            if (highlight_pass_ && !highlight_task.is_live()) highlight_chunk(highlight_pass_);
        };
        connect(diff_view, &DiffView::redrawn, this, resume);
        connect(diff_view, &DiffView::viewport_moved, this, resume);
    }
    highlight_pass_ = pass;
    if (pass->model->shared->files.size() > CANDIDATES_ON_WORKER) {
        pass->candidates_pending = true;
    } else {
        pass->find_candidates();
    }
    highlight_chunk(std::move(pass));
}

void RepoView::highlight_chunk(std::shared_ptr<HighlightPass> pass) {
    if (pass != highlight_pass_) return;
    if (pass->candidates_pending) {
        highlight_task = ui::spawn(
            this, [pass] { pass->find_candidates(); }, [this, pass] { highlight_chunk(pass); });
        return;
    }
    if (pass->left == 0) {
        highlight_task = {};  // the pass has ended: nothing is colouring
        highlight_pass_.reset();
        if (bench_load())
            fmt::print(stderr, "syntax: {} files in {} ms\n", pass->candidates,
                       whole_ms(std::chrono::steady_clock::now() - pass->start));
        return;
    }
    std::optional<std::pair<size_t, size_t>> visible, near;
    if (diff_view->shown_model() == pass->model) {
        visible = diff_view->files_near_viewport(0);
        near = diff_view->files_near_viewport(HIGHLIGHT_NEAR_SCREENS);
    }
    std::vector<size_t> chunk = pass->next_chunk(visible, near);
    if (chunk.empty()) {
        highlight_task = {};  // waiting for the viewport to come near files still plain
        return;
    }
    highlight_task = ui::spawn(
        this,
        [pass, chunk = std::move(chunk)] {
            // A file whose texts cannot be read stays plain; the next chunk follows all the same.
            (void)load_texts_and_highlight(pass->repo, pass->resolved, *pass->model->shared, chunk);
        },
        [this, pass] {
            ++highlight_chunks_;
            highlight_chunk(pass);
            diff_view->request_redraw();
        });
}

std::optional<std::optional<std::string>> RepoView::review_branch_hint() const {
    if (!meta.meta_loaded || load_before_meta) return std::nullopt;
    return meta.current_branch;
}

void RepoView::load_comments() {
    if (std::holds_alternative<scope::FileHistory>(scope)) return;
    auto model = diff_view->shown_model();
    if (!resolved || !model || !model->shared) return;
    auto hint = review_branch_hint();
    uint64_t sequence = ++comment_sequence_;
    comment_tasks_[sequence] = ui::spawn(
        this,
        [repo = repo, target = scope_target(), hint, located_in = *resolved, model] {
            auto store = Store::for_target(repo, target, hint);
            auto comments = store.load();
            return model::locate_comment_anchors(
                repo, located_in, model->shared->files,
                comments ? std::move(*comments) : std::vector<review::Comment>{});
        },
        [this, sequence, model](std::vector<model::LocatedComment> located) {
            ui::Task finished = std::move(comment_tasks_[sequence]);
            comment_tasks_.erase(sequence);
            apply_comments(sequence, model, std::move(located));
        });
}

void RepoView::apply_comments(uint64_t sequence, const std::shared_ptr<const model::DiffModel>& model,
                              std::vector<model::LocatedComment> comments) {
    // A load that started earlier but landed later would put back what a newer one replaced.
    if (sequence <= comment_applied_sequence_) return;
    if (diff_view->shown_model() != model) {
        load_comments();
        return;
    }
    comment_applied_sequence_ = sequence;
    diff_view->set_comments(std::move(comments));
    if (auto reveal = std::exchange(pending_comment_reveal, std::nullopt); reveal && reveal->scope == scope)
        diff_view->reveal(reveal->target);
}

}  // namespace tavrine::app
