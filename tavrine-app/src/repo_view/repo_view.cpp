#include "repo_view/repo_view.h"

#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "diff_view/diff_view.h"
#include "diff_view/diff_widget.h"
#include "git/worktree.h"
#include "loading/load_cache.h"
#include "loading/scope_target.h"
#include "repo_view/layout.h"
#include "services/global.h"
#include "services/i18n.h"
#include "services/state.h"
#include "ui/text_input.h"

namespace tavrine::app {

std::string short_id(const std::string& id) { return id.substr(0, std::min<size_t>(id.size(), 7)); }

std::string commit_label(const std::vector<CommitSummary>& commits, const std::string& id) {
    auto it = std::find_if(commits.begin(), commits.end(), [&](auto& c) { return c.id == id; });
    if (it == commits.end()) return id.substr(0, std::min<size_t>(id.size(), 8));
    return it->subject.empty() ? t("commit-no-message") : it->subject;
}

namespace {
RepoLoadOptions options_from(const Settings& settings, std::set<std::string> expanded) {
    return RepoLoadOptions{settings.tab_width, std::move(expanded), settings.context,
                           settings.ignore_whitespace};
}
}  // namespace

RepoView::RepoView(Repo opened, QWidget* parent) : QWidget(parent), repo(std::move(opened)) {
    setObjectName("repo-view");
    created_at = view_clock().now();

    diff_view = new DiffView(this);
    // The diff on screen fills the view; the window lays the tab out around it.
    auto* diff_layout = new QVBoxLayout(diff_view);
    diff_layout->setContentsMargins(0, 0, 0, 0);
    diff_layout->addWidget(new DiffWidget(diff_view));
    connect(diff_view, &DiffView::raised, this, [this](const DiffViewEvent& event) { on_diff_event(event); });

    files_filter = new TextInput(t("files-filter"), Lines::Single, 1, 1, this);
    files_filter->setObjectName("files-filter");
    connect(files_filter, &TextInput::text_changed, this, [this] {
        files_scroll_to_top = true;
        request_redraw();
    });

    is_linked_worktree = worktree::is_linked_worktree(repo);
    one_branch = is_one_branch(repo.common_dir);
    load_options = options_from(Settings::global(), {});
    generation = next_generation();

    commit_summary = new TextInput(t("commit-summary"), Lines::Single, 1, 1, this);
    commit_summary->setObjectName("commit-summary");
    commit_description = new TextInput(t("commit-description"), Lines::Multi, 3, 12, this);
    commit_description->setObjectName("commit-description");
    connect_commit_drafts();
    // Escape leaves a field of the tab for the diff, so that the next key is the diff's again.
    for (TextInput* field : {files_filter, commit_summary, commit_description})
        connect(field, &TextInput::escaped, this, [this] { diff_view->setFocus(Qt::OtherFocusReason); });

    register_staging_actions();
    // While an agent waits, its status is checked again after a pause; any check in between restarts it.
    handoff_recheck.setSingleShot(true);
    connect(&handoff_recheck, &QTimer::timeout, this, [this] { refresh_handoff(); });
    // The status bar's Undo and the failed commit's retry come as signals.
    connect(this, &RepoView::undo_commit_requested, this, [this] { undo_last_commit(); });
    connect(this, &RepoView::commit_without_hooks_requested, this, [this] { commit_without_hooks(); });
    frame = new RepoFrame(*this);
    frame->sync();

    Global<Settings>::observe(this, [this](const Settings&) { on_settings(); });
    Global<OneBranchRepos>::observe(this, [this](const OneBranchRepos&) { on_one_branch(); });

    // The first metadata load, once the view is in place (or sooner, when the window opens it active).
    QTimer::singleShot(0, this, [this] { start_first_meta(); });
    start_watch_task();
    find_leftover_discards();
}

RepoView::~RepoView() {
    // What was typed in the last half second would be lost with the tab.
    flush_commit_draft();
    // The cached diffs of a closed tab are of no use to any other.
    LoadCache::global().remove_repository(repo.git_dir);
    // QWidget's own destructor hides the view after its members are gone: the frame must not look.
    if (frame) {
        removeEventFilter(frame);
        delete frame;
        frame = nullptr;
    }
}

void RepoView::start_first_meta() {
    if (first_meta_started) return;
    first_meta_started = true;
    refresh_meta(true);
}

void RepoView::request_redraw() {
    ++redraws_;
    if (frame) frame->sync();
    update();
    if (sidebar) sidebar->set_state(sidebar_state());
}

void RepoView::set_layout_inputs(float width, float sidebar, bool hidden) {
    if (width == available_width && sidebar == sidebar_width && hidden == sidebar_hidden) return;
    available_width = width;
    sidebar_width = sidebar;
    sidebar_hidden = hidden;
    request_redraw();
}

void RepoView::on_settings() {
    auto wanted = options_from(Settings::global(), load_options.expanded);
    if (wanted != load_options) {
        load_options = std::move(wanted);
        load_scope(InPlace::Yes);
    }
    request_redraw();
}

void RepoView::on_one_branch() {
    bool now = is_one_branch(repo.common_dir);
    if (now == one_branch) return;
    one_branch = now;
    one_branch_changed = true;
    refresh_meta(false);
    request_redraw();
}

void RepoView::flash_message(std::string text) {
    flash = Flash{std::move(text), view_clock().now()};
    flash_link.reset();
    flash_offers_undo_commit = false;
    flash_offers_undo_discard = false;
    request_redraw();
    expire_flash(FLASH_TIME);
}

void RepoView::expire_flash(std::chrono::milliseconds life) {
    if (!flash) return;
    const MonoTime raised = flash->raised_at;
    at_deadline(view_clock(), raised + life, this, [this, raised] {
        // A newer flash waits for its own timer.
        if (!flash || flash->raised_at != raised) return;
        flash.reset();
        flash_link.reset();
        flash_offers_undo_commit = false;
        flash_offers_undo_discard = false;
        request_redraw();
    });
}

std::string RepoView::head_label() const {
    if (meta.current_branch) return *meta.current_branch;
    if (meta.head_id) {
        const TagInfo* newest = nullptr;
        for (const auto& tag : *meta.tags)
            if (tag.target == *meta.head_id && (!newest || tag.date >= newest->date)) newest = &tag;
        if (newest) return t("head-detached-tag", {{"tag", newest->name}});
    }
    return t("head-detached");
}

void RepoView::set_changes(Changes changes) {
    changes_menu_open = false;
    if (is_branch(scope, changes)) {
        request_redraw();
        return;
    }
    last_changes = changes;
    scope = scope::Branch{changes};
    load_scope(InPlace::No);
    request_redraw();
}

Target RepoView::scope_target() const { return app::scope_target(scope, chosen_base, meta); }

std::optional<Resolved> RepoView::resolve_listed_commits() const {
    return app::resolve_listed_commits(scope, meta, *selected_range);
}

}  // namespace tavrine::app
