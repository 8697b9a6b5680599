// The status refresh of a tab: which paths to ask for, the job that asks git, and merging its answer
// into the tab's status, conflict sets and diff.
#include "loading/refresh.h"

#include <QPointer>

#include <algorithm>
#include <filesystem>

#include "diff_view/diff_view.h"
#include "git/paths.h"
#include "loading/watch_filter.h"
#include "repo_view/repo_view.h"
#include "services/git_gate.h"
#include "text/text.h"

namespace tavrine::app {

namespace {

// An absent entry list is normal when more than MAX_STATUS_ENTRIES paths changed. Absent with a
// count at or below that limit, it is taken as a failed read, not as a clean tree.
bool failed_full_read(const WorktreeStatus& status) {
    return !status.entries && status.changed <= MAX_STATUS_ENTRIES;
}

}  // namespace

// The pending paths and full_status_needed outlive the call: they are cleared only when an answer
// is merged. A call that replaces a running job therefore asks again for whatever that job had not
// delivered.
void RepoView::refresh_status(const std::vector<std::string>& paths) {
    if (paths.empty() || paths.size() > MAX_PARTIAL_PATHS) {
        // Read whole either way; until then nothing reads the pending texts, and the whole read
        // empties them.
        full_status_needed = true;
    } else {
        // Collected apart from the pending set, so that one path that can't be made relative to
        // the work tree adds none of the batch: the list is emptied and the insert below does
        // nothing.
        std::vector<std::string> relative;
        relative.reserve(paths.size());
        for (const auto& path : paths) {
            auto text = relative_path(repo.workdir, path);
            if (!text) {
                full_status_needed = true;
                relative.clear();
                break;
            }
            relative.push_back(std::move(*text));
        }
        status_pending_paths.insert(relative.begin(), relative.end());
    }
    // A default status_read_at means no whole read has landed. Partial answers don't move it, so a
    // steady run of small changes still leads to a whole read once FULL_STATUS_AGE is reached.
    if (meta.status_read_at == MonoTime{} || std::chrono::duration_cast<std::chrono::seconds>(
                                                 view_clock().now() - meta.status_read_at) >= FULL_STATUS_AGE)
        full_status_needed = true;
    // A partial answer is patched into the entry list, so without a list there is nothing to
    // patch. The size is tested again because several small batches can add up to more than the
    // limit.
    if (!meta.status->entries || status_pending_paths.size() > MAX_PARTIAL_PATHS) full_status_needed = true;

    std::vector<std::string> request;
    // Copied, not moved: the paths stay pending until apply_status_refresh merges their answer. An
    // empty request stands for a whole read from here on.
    if (!full_status_needed) request.assign(status_pending_paths.begin(), status_pending_paths.end());
    bool background_full = in_background && request.empty();
    status_refresh_pending = background_full;
    bool operation_in_progress = meta.operation.has_value();
    // A whole read is shared with a diff load started before it lands.
    std::shared_ptr<SharedStatusRead> whole;
    if (request.empty()) {
        // The read is tied to the current generation, so a caller that wants a new generation must
        // take it before calling, as on_watch_event does.
        whole = std::make_shared<SharedStatusRead>(repo, background_full, generation);
        status_read = whole;
    }

    std::stop_source source;
    std::stop_token token = source.get_token();
    QPointer<RepoView> weak(this);
    auto start = [weak, token, request = std::move(request), repo = repo, background_full,
                  operation_in_progress, whole = std::move(whole)](GitGuard guard) mutable {
        // Shared because both the pool job and the callback it posts hold the guard, which has to
        // last until the answer is merged.
        auto held = std::make_shared<GitGuard>(std::move(guard));
        if (background_full)
            ui::detail::post_to_main([weak, token] {
                // The flag covers only the wait for the gate, so it falls when the job starts, not
                // when its answer lands.
                if (weak && !token.stop_requested()) weak->status_refresh_pending = false;
            });
        ui::detail::run_on_pool([weak, token, held, request = std::move(request), repo = std::move(repo),
                                 background_full, operation_in_progress, whole = std::move(whole)]() mutable {
            auto result = std::make_shared<StatusRefresh>(
                run_status_job(repo, std::move(request), background_full, operation_in_progress, whole));
            ui::detail::post_to_main([weak, token, held, result] {
                // The view pointer and the token are tested on the main thread, right before use:
                // the tab may have closed or a newer refresh may have taken over. The guard is
                // released in either case.
                if (weak && !token.stop_requested()) weak->apply_status_refresh(std::move(*result));
                held->release();
            });
        });
    };
    // The slot is filled before the job starts. The token taken earlier still belongs to the moved
    // source.
    status_task = ui::Task(std::move(source));
    if (background_full)
        acquire_git_gate(token, std::move(start));
    else
        start(GitGuard());
}

void RepoView::apply_status_refresh(StatusRefresh result) {
    // With no status there is nothing to merge. The empty path list turns the retry into a whole
    // read, and the pending paths wait for it.
    if (!result.status) {
        refresh_status({});
        return;
    }
    WorktreeStatus& fresh = *result.status;
    if (!fresh.ignored.empty()) {
        // refresh_ignored_set works on this same set from a pool thread, hence the lock. Entries
        // are only added here, even if the merge below fails.
        std::unique_lock lock(ignored_set->mutex);
        for (std::string_view entry : fresh.ignored) {
            while (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
            std::filesystem::path absolute(repo.workdir);
            size_t start = 0;
            // Appends one component at a time and skips empty ones. "build/out/" is trimmed to
            // "build/out", then gives "build" (start 0, slash 5) and "out" (start 6, slash 9);
            // start becomes 10 and the loop ends.
            while (start <= entry.size()) {
                size_t slash = entry.find('/', start);
                if (slash == std::string_view::npos) slash = entry.size();
                if (slash > start) absolute /= std::string(entry.substr(start, slash - start));
                start = slash + 1;
            }
            ignored_set->paths.insert(absolute.string());
        }
    }
    if (!result.paths.empty()) {
        // Patches a copy, so holders of the old status see no change and a failed patch leaves
        // meta.status as it was.
        auto patched = std::make_shared<WorktreeStatus>(*meta.status);
        if (!patched->patch(result.paths, std::move(fresh))) {
            refresh_status({});
            return;
        }
        meta.status = std::move(patched);
        for (const auto& path : result.paths) status_pending_paths.erase(path);
    } else if (failed_full_read(fresh)) {
        // Keep what was shown rather than a clean tree; the next change asks again.
        meta.status_stale = true;
        full_status_needed = true;
        request_redraw();
        return;
    } else {
        meta.status = std::make_shared<const WorktreeStatus>(std::move(fresh));
        // The age counts from the start of the read, since a change made while it ran may be
        // missing from it.
        meta.status_read_at = result.started_at;
        meta.index_stamp = result.index_stamp;
        full_status_needed = false;
        status_pending_paths.clear();
    }
    meta.status_stale = false;
    // Read from meta.status, because `fresh` has been moved from by now.
    const WorktreeStatus& status = *meta.status;
    meta.changed_count = status.changed;
    meta.has_staged = status.has_staged;
    if (meta.operation) {
        meta.operation->conflicted = status.conflicted;
        meta.operation->resolved = std::move(result.resolved);
    }
    auto resolved_set = std::make_shared<PathSet>();
    if (meta.operation)
        resolved_set->insert(meta.operation->resolved.begin(), meta.operation->resolved.end());
    // Handed over even when no operation runs: the empty set then replaces earlier marks.
    diff_view->set_resolved(std::move(resolved_set));

    auto conflicted = std::make_shared<const Ids>(status.conflicted.begin(), status.conflicted.end());
    if (*conflicted != *meta.conflicted) {
        const auto& shown = diff_view->shown_model();
        bool shown_conflicts = shown && shown->shared && shown->shared->has_conflicts.value_or(false);
        ++full_change_count;
        meta.conflicted = conflicted;
        diff_view->set_conflicted(conflicted);
        // Reloads only when the presence of conflicts differs from what the shown model was built
        // with. Going from three conflicted files to two just updates the set; going from one to
        // none reloads.
        if (shown && shown_conflicts != !conflicted->empty()) {
            generation = next_generation();
            load_scope(InPlace::Yes);
        }
    }
    load_commit_draft();
    request_redraw();
}

namespace {

// Tells whether the file was last written clearly before the metadata load began. Every doubt,
// such as a missing file, a directory or an error, answers false, which costs only another
// metadata load.
bool read_by_meta_load(const std::string& path, std::chrono::system_clock::time_point meta_started) {
    namespace fs = std::filesystem;
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    if (ec || fs::is_directory(status)) return false;
    auto written = fs::last_write_time(path, ec);
    if (ec) return false;
    auto wall = std::chrono::file_clock::to_sys(written);
    if (wall < std::chrono::system_clock::time_point{}) return false;
    // A stamp on a whole second may come from a file system that drops fractions. A write at 10.9
    // s stored as 10.0 would seem older than a load begun at 10.5.
    if (wall.time_since_epoch() % std::chrono::seconds(1) == std::chrono::system_clock::duration::zero())
        return false;
    // With a load begun at 12.00 s, a write at 11.80 counts as read (11.90 < 12.00) and one at
    // 11.95 does not.
    return wall + std::chrono::milliseconds(100) < meta_started;
}

}  // namespace

// First strikes from the batch what the tab already knows, then decides on reloads from the flags
// that remain, so the order of the sections matters.
void RepoView::on_watch_event(WatchBatch batch) {
    // The index.
    const bool index_alone = batch.index_changed && batch.worktree_paths.empty() &&
                             batch.ignore_dirs.empty() && !batch.attributes_changed && !batch.refs_changed &&
                             !batch.review_changed;
    bool own_index_write = false;
    if (batch.index_changed && own_index_stamp) {
        auto now_stamp = index_stamp(repo.git_dir);
        own_index_write = now_stamp && *now_stamp == *own_index_stamp;
        // Cleared only when the index is all that changed; other changes in the batch still need a
        // status refresh.
        if (own_index_write && index_alone) batch.status_changed = false;
    }
    if (index_alone && !own_index_write && load_task.is_live()) {
        // The running load's git may be what wrote it; its end tells (see the load's completion).
        if (index_report_held)
            index_report_held->merge(std::move(batch));
        else
            index_report_held = std::move(batch);
        return;
    }
    // What git ignores changes with the rules and with what is tracked; the tab's own staging only
    // changed the latter for paths it already knows.
    if ((batch.index_changed && !own_index_write) || !batch.ignore_dirs.empty()) {
        std::vector<std::string> folders;
        if (!batch.index_changed || own_index_write) folders = batch.ignore_dirs;
        // The job holds the shared set and a copy of the repository, not the view, so it may
        // outlast the tab.
        ui::detail::run_on_pool([set = ignored_set, repo = repo, folders = std::move(folders)] {
            refresh_ignored_set(*set, repo, folders);
        });
    }

    // The refs.
    bool meta_needed = false;
    if (batch.refs_changed) {
        auto since_open = std::chrono::duration_cast<std::chrono::seconds>(view_clock().now() - created_at);
        // The test for an empty list is needed because all_of is true on one: a batch that names
        // no ref files must not pass as already read.
        bool already_read =
            !batch.ref_paths.empty() && since_open < std::chrono::seconds(5) && meta_started_at &&
            std::all_of(batch.ref_paths.begin(), batch.ref_paths.end(),
                        [&](auto& path) { return read_by_meta_load(path, *meta_started_at); });
        if (already_read)
            batch.refs_changed = false;
        else
            meta_needed = true;
    }

    // Whether the diff is reloaded, and whether the status is looked at.
    bool reload = false, status_part = true;
    if (auto* history = std::get_if<scope::FileHistory>(&scope)) {
        // A history at a fixed revision never reloads its diff here; only the status may be
        // refreshed.
        if (history->revision) {
            status_part = meta_needed || batch.status_changed;
        } else if (meta_needed) {
            reload = true;
        } else if (!batch.status_changed) {
            status_part = false;
        } else if (batch.index_changed || batch.attributes_changed || !batch.ignore_dirs.empty() ||
                   batch.worktree_paths.empty()) {
            reload = true;
        } else {
            const auto& shown = diff_view->shown_model();
            // The batch consists of work tree files alone here, so the diff reloads only if one of
            // them belongs to the followed file's history.
            reload =
                touches_any(batch.worktree_paths, repo.workdir, history_paths(history->path, shown.get()));
        }
    } else if (meta_needed) {
        reload = true;
    } else if (!batch.status_changed) {
        status_part = false;
    } else {
        reload = shows_uncommitted(scope_target());
    }

    if (status_part) {
        std::vector<std::string> relative;
        bool all_relative = true;
        for (const auto& path : batch.worktree_paths) {
            auto rel = relative_path(repo.workdir, path);
            if (!rel) {
                all_relative = false;
                break;
            }
            relative.push_back(std::move(*rel));
        }
        if (!batch.worktree_paths.empty() && all_relative && !batch.refs_changed && !batch.index_changed &&
            !batch.attributes_changed && batch.ignore_dirs.empty()) {
            // Only a pure work tree change with convertible paths is recorded path by path;
            // anything else counts as a full change below. refresh_status gets the absolute paths
            // and converts them itself.
            pending_paths.insert(pending_paths.end(), relative.begin(), relative.end());
            generation = next_generation();
            refresh_status(batch.worktree_paths);
        } else {
            ++full_change_count;
            generation = next_generation();
            if (batch.refs_changed)
                refresh_meta(false);
            else if (batch.index_changed || !batch.ignore_dirs.empty() || batch.attributes_changed)
                refresh_status({});
            else
                refresh_status(batch.worktree_paths);
        }
    }

    if (reload) {
        scope_reload_pending = true;
        // `!unloaded` tests whether the optional is set, not the value in it. A hidden or unloaded
        // tab only keeps the pending mark.
        if (!in_background && !unloaded) {
            scope_reload_pending = false;
            load_scope(InPlace::Yes);
        }
    } else if (batch.review_changed) {
        load_comments();
    }
    if (batch.review_changed) {
        refresh_handoff();
        reload_review();
    }
}

}  // namespace tavrine::app
