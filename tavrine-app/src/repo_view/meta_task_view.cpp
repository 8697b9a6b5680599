// The metadata task of a tab: waits for the git gate in the background, runs the load off the main
// thread and applies the new record to the view.
#include <QPointer>

#include <algorithm>
#include <utility>

#include "diff_view/diff_view.h"
#include "loading/launch_read.h"
#include "loading/scope_target.h"
#include "repo_view/repo_view.h"
#include "services/git_gate.h"

namespace tavrine::app {

void RepoView::refresh_meta(bool reload_scope) {
    uint64_t request = ++meta_generation;
    meta_history_branch = compared_branch(scope);
    MetaInput input{meta,  repo,       chosen_base,
                    false, one_branch, one_branch ? meta_history_branch : std::nullopt};
    if (!unloaded) {
        meta_started_at = std::chrono::system_clock::now();
    } else {
        full_meta_pending = true;
        input.light = true;
    }
    // The load reads the status itself, once for the diff load beside it too.
    status_task = ui::Task();
    status_refresh_pending = false;
    std::optional<MetaHead> launch_read_head;
    if (!input.light) {
        launch_read_head = launch_head(repo);
        input.status_read = take_launch_status_read(repo, generation);
    }
    if (!input.status_read)
        input.status_read = std::make_shared<SharedStatusRead>(repo, input.light, generation);
    status_read = input.status_read;
    meta_reload_pending = in_background ? std::optional<bool>(reload_scope) : std::nullopt;

    MetaFlags flags{in_background, input.light, one_branch, reload_scope};
    // Only a list that shows nothing yet gets the early first screen: a list on screen stays as it is
    // until the new record replaces it.
    bool preview = !input.light && meta.commits->empty();
    // The tab's first record, asked to load the scope: a branch compared with its base can start its diff
    // as soon as HEAD, the branch and the default base are read, beside the status, refs and history.
    bool early = flags.reload_scope && !flags.light && !in_background && !unloaded && !meta.meta_loaded &&
                 std::holds_alternative<scope::Branch>(scope) &&
                 needs_base(std::get<scope::Branch>(scope).changes);
    std::stop_source source;
    std::stop_token token = source.get_token();
    QPointer<RepoView> weak(this);
    auto start = [weak, token, request, flags, preview, early,
                  input = std::move(input)](GitGuard guard) mutable {
        auto held = std::make_shared<GitGuard>(std::move(guard));
        ui::detail::run_on_pool(
            [weak, token, request, flags, preview, early, held, input = std::move(input)] {
                if (flags.use_gate)
                    ui::detail::post_to_main([weak, token] {
                        if (weak && !token.stop_requested()) weak->meta_reload_pending.reset();
                    });
                FirstScreen first_screen;
                if (preview)
                    first_screen = [weak, token, request](HistoryPreview shown) {
                        ui::detail::post_to_main([weak, token, request, shown = std::move(shown)]() mutable {
                            if (weak && !token.stop_requested())
                                weak->apply_history_preview(std::move(shown), request);
                        });
                    };
                HeadKnown head_known;
                if (early)
                    head_known = [weak, token, request](MetaHead head) {
                        ui::detail::post_to_main([weak, token, request, head = std::move(head)]() mutable {
                            if (weak && !token.stop_requested()) weak->load_on_head(std::move(head), request);
                        });
                    };
                auto record = std::make_shared<RepoMeta>(load_meta(input, nullptr, first_screen, head_known));
                ui::detail::post_to_main([weak, token, request, flags, held, record] {
                    if (weak && !token.stop_requested()) {
                        weak->apply_meta(std::move(*record), request, flags);
                        weak->request_redraw();
                    }
                    held->release();
                });
            });
    };
    meta_task = ui::Task(std::move(source));
    if (flags.use_gate)
        acquire_git_gate(token, std::move(start));
    else
        start(GitGuard());

    // A scope that needs nothing of the record starts its diff now, beside the status, the refs and the
    // history, instead of after them; the record's apply then leaves it alone.
    diff_beside_meta.reset();
    if (reload_scope && !flags.light && !in_background && !unloaded && loads_without_meta(scope)) {
        load_before_meta = true;
        load_scope(InPlace::No);
        load_before_meta = false;
        diff_beside_meta = DiffBesideMeta{request, scope, load_options};
    }
    // The launch read the branch, HEAD and the default base while the window was built: the diff that
    // waits for them starts now, not once this load has read them again.
    if (early && launch_read_head) load_on_head(std::move(*launch_read_head), request);
}

void RepoView::load_on_head(MetaHead head, uint64_t request) {
    if (request != meta_generation || meta_applied_generation == request || meta.meta_loaded) return;
    if (diff_beside_meta || in_background || unloaded || loading) return;
    auto* branch = std::get_if<scope::Branch>(&scope);
    if (!branch || !needs_base(branch->changes)) return;
    // Only when the record's apply keeps the scope: it moves a tab without a base or HEAD, or with a
    // detached HEAD that may have no commits of its own, to the uncommitted changes.
    std::optional<std::string> base = chosen_base ? chosen_base : head.default_base;
    if (!base || !head.head_id || !head.current_branch) return;
    early_head = head;
    load_before_meta = true;
    load_scope(InPlace::No);
    load_before_meta = false;
    early_head.reset();
    diff_beside_meta = DiffBesideMeta{request, scope, load_options, std::move(head), std::move(base)};
}

void RepoView::apply_history_preview(HistoryPreview preview, uint64_t request) {
    if (request != meta_generation || meta_applied_generation == request || !meta.commits->empty()) return;
    if (!preview.commits || preview.commits->empty() || !preview.graph) return;
    meta.commits = std::move(preview.commits);
    meta.graph = std::move(preview.graph);
    history_list.reset(meta.commits->size());
    request_redraw();
}

void RepoView::apply_conflict_state(const RepoMeta& record) {
    auto [ours, theirs] = keep_labels(record);
    diff_view->set_conflicted(record.conflicted);
    auto resolved = std::make_shared<PathSet>();
    if (record.operation)
        resolved->insert(record.operation->resolved.begin(), record.operation->resolved.end());
    diff_view->set_resolved(std::move(resolved));
    diff_view->set_keep_labels(std::move(ours), std::move(theirs));
}

void RepoView::apply_meta(RepoMeta record, uint64_t request, const MetaFlags& flags) {
    full_meta_pending = flags.light;
    apply_conflict_state(record);

    bool branch_changed = false, head_appeared = false;
    if (meta.meta_loaded) {
        branch_changed = meta.current_branch != record.current_branch;
        head_appeared = !meta.head_id && record.head_id;
    }
    auto old_commits = meta.commits;
    meta = std::move(record);
    meta_applied_generation = request;
    full_status_needed = false;
    status_pending_paths.clear();

    const auto& commits = *meta.commits;
    bool list_changed = old_commits->size() != commits.size() ||
                        !std::equal(commits.begin(), commits.end(), old_commits->begin(),
                                    [](auto& a, auto& b) { return a.id == b.id; });
    if (list_changed) {
        size_t top = history_list.top_row;
        double offset = history_list.top_offset;
        std::optional<std::string> top_id;
        if (top < old_commits->size()) top_id = (*old_commits)[top].id;
        Ids listed;
        for (const auto& c : commits) listed.insert(c.id);
        std::erase_if(expanded_commits, [&](auto& entry) { return !listed.contains(entry.first); });
        history_list.reset(commits.size());
        if (top_id) {
            auto it = std::find_if(commits.begin(), commits.end(), [&](auto& c) { return c.id == *top_id; });
            if (it != commits.end())
                history_list.scroll_to(static_cast<size_t>(it - commits.begin()), offset);
        }
    }

    reload_review();
    load_commit_draft();

    if (branch_changed) {
        bool was_since_send = is_branch(scope, Changes::SinceSend);
        Changes back = last_changes;
        if (back == Changes::SinceSend) {
            back = Changes::All;
            last_changes = Changes::All;
        }
        if (was_since_send) scope = scope::Branch{back};
        if (!flags.reload_scope) load_scope(was_since_send ? InPlace::No : InPlace::Yes);
        refresh_handoff();
    } else if (head_appeared && !flags.reload_scope &&
               (is_branch(scope, Changes::All) || is_branch(scope, Changes::Committed))) {
        load_scope(InPlace::No);
    }

    if (auto* picked = std::get_if<scope::Commits>(&scope)) {
        if (auto members = commit_range_members(commits, picked->newest, picked->oldest)) {
            selected_range = std::make_shared<const Ids>(std::move(*members));
        } else {
            scope = scope::Branch{last_changes};
            load_scope(InPlace::No);
        }
    }

    if (!flags.light && one_branch_changed) {
        one_branch_changed = false;
        size_t index = 0;
        if (std::holds_alternative<scope::Commits>(scope) && range_end) {
            auto it =
                std::find_if(commits.begin(), commits.end(), [&](auto& c) { return c.id == *range_end; });
            if (it != commits.end()) index = static_cast<size_t>(it - commits.begin());
        }
        auto half = static_cast<size_t>(history_list.viewport_height / HISTORY_ROW_HEIGHT) / 2;
        history_list.scroll_to(index < half ? 0 : index - half, 0);
    }

    if (flags.reload_scope && !flags.light) {
        auto* branch = std::get_if<scope::Branch>(&scope);
        if (branch && needs_base(branch->changes)) {
            bool no_base = !scope_base(chosen_base, meta);
            if (no_base || !meta.head_id || (!meta.current_branch && meta.branch_commits->empty()))
                scope = scope::Branch{Changes::Uncommitted};
        }
        auto beside = std::exchange(diff_beside_meta, std::nullopt);
        bool same_head =
            beside && (!beside->head ||
                       (*beside->head == MetaHead{meta.current_branch, meta.head_id, meta.default_base} &&
                        beside->base == scope_base(chosen_base, meta)));
        if (beside && same_head && beside->request == request && beside->scope == scope &&
            beside->options == load_options && (loading || !load_error)) {
            // The diff asked for with this request is the one that would be asked for now. Of what its
            // apply did, only the hand-off check read the record, which may have been an older one.
            if (!loading) refresh_handoff();
        } else {
            load_after_meta = true;
            load_scope(InPlace::No);
            load_after_meta = false;
        }
    }
}

}  // namespace tavrine::app
