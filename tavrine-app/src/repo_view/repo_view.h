// Folder repo_view/: the view of one tab (RepoView): its state, scope bar, choosers, status bar, banner,
// notices, layout, menus, sync and send controls; the *_view.cpp files hold its methods that start and finish
// loads and operations.
// It may include the core, services/, ui/, fuzzy/, model/, highlight/, preview/, diff_rows/, cards/,
// diff_view/, sidebar/, loading/, pickers/, operations/, updater/, settings/.
//
// The view of one repository tab: which changes it shows (its scope), the repository's metadata, the
// selection in the history list, its transient notice, its text fields, the diff view, and the task
// slots of the background loads that keep all of it current. Tests drive it without showing it.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cfloat>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "diff_rows/diff_event.h"
#include "diff_rows/staging_op.h"
#include "git/branch.h"
#include "git/history.h"
#include "git/repo.h"
#include "git/target.h"
#include "loading/clock.h"
#include "loading/history.h"
#include "loading/load.h"
#include "loading/load_options.h"
#include "loading/meta.h"
#include "loading/refresh.h"
#include "loading/scope.h"
#include "loading/watch_batch.h"
#include "loading/watch_filter.h"
#include "loading/watch_task.h"
#include "operations/branch_jobs.h"
#include "operations/commit_jobs.h"
#include "operations/handoff.h"
#include "operations/sync_jobs.h"
#include "pickers/branch_picker.h"
#include "repo_view/comment_tasks.h"
#include "repo_view/frame_state.h"
#include "repo_view/status_menus.h"
#include "repo_view/tip_menu.h"
#include "review/comments.h"
#include "review/waiting.h"
#include "sidebar/comments_pane.h"
#include "sidebar/commit_box_model.h"
#include "sidebar/sidebar.h"
#include "ui/task.h"

class QUrl;

namespace tavrine::app {

class DiffView;
class TextInput;
class CommitBox;
struct StagingTexts;
struct StagingResult;
class RepoFrame;
struct PromptRequest;
namespace ui {
class Keymap;
}

enum class InPlace : bool { No, Yes };

// The transient notice: at most one per view, cleared 4 s after it was raised unless a newer one
// replaced it meanwhile.
struct Flash {
    std::string text;
    MonoTime raised_at{};
};
inline constexpr std::chrono::seconds FLASH_TIME{4};

namespace repo_event {
struct OpenRepository {
    std::string path;
};
struct FetchSucceeded {};
struct WatchLimitReached {};
struct ShowSidebar {};
}  // namespace repo_event
using RepoViewEvent = std::variant<repo_event::OpenRepository, repo_event::FetchSucceeded,
                                   repo_event::WatchLimitReached, repo_event::ShowSidebar>;

// The flags of one metadata request.
struct MetaFlags {
    bool use_gate = false;
    bool light = false;
    bool one_branch = false;
    bool reload_scope = false;
};

// A diff load asked for: the load pipeline picks these up.
struct ScopeLoad {
    Scope scope;
    InPlace in_place = InPlace::No;
    bool after_meta = false;
};

// The open file menu: the file, the commit it belongs to (none: act on the work tree) and where it was
// asked for.
struct FileMenu {
    std::string path;
    std::optional<std::string> revision;
    QPoint position;
};

// A commit that failed: what git printed, and whether a commit hook stopped it.
struct FailedCommit {
    std::string output;
    bool hook_failed = false;
    bool operator==(const FailedCommit&) const = default;
};
// The failure as the notice over the diff shows it.
[[nodiscard]] inline std::optional<FailedCommit> failed_commit(const std::optional<CommitFailure>& failure) {
    if (!failure) return std::nullopt;
    return FailedCommit{failure->message, failure->hooks};
}

// The label of `id` for loads and headers: its subject ("(no message)" when empty), or its first 8 bytes
// when it is not listed.
[[nodiscard]] std::string commit_label(const std::vector<CommitSummary>& commits, const std::string& id);
// The first 7 bytes of an id (all of it when shorter).
[[nodiscard]] std::string short_id(const std::string& id);

class RepoView : public QWidget {
    Q_OBJECT
public:
    // Builds the tab's view for an opened repository; its first metadata load starts right after.
    explicit RepoView(Repo repo, QWidget* parent = nullptr);
    ~RepoView() override;

    // -- repository and owned parts
    Repo repo;
    DiffView* diff_view = nullptr;
    TextInput* files_filter = nullptr;
    TextInput* commit_summary = nullptr;
    TextInput* commit_description = nullptr;
    bool is_linked_worktree = false;
    bool one_branch = false;
    bool one_branch_changed = false;
    // The compared branch whose history the last metadata request listed (one branch only).
    std::optional<std::string> meta_history_branch;
    // Diff loads started (not those served from the cache), for counting what a start-up costs.
    uint64_t diff_loads_started = 0;
    MonoTime created_at{};
    HistoryListState history_list;
    std::map<std::string, bool> expanded_commits;  // commit id -> its file list is open
    bool files_scroll_to_top = false;
    std::optional<size_t> files_scroll_row;

    // -- metadata, scope and selection
    RepoMeta meta;
    Scope scope = scope::Branch{Changes::All};
    std::optional<Scope> saved_scope;
    Changes last_changes = Changes::All;
    std::optional<std::string> chosen_base;
    std::optional<std::string> selected_commit;  // the anchor
    std::optional<std::string> range_end;        // the moving end
    std::shared_ptr<const Ids> selected_range = shared_empty<Ids>();
    std::shared_ptr<const std::map<std::string, uint64_t>> comment_counts =
        shared_empty<std::map<std::string, uint64_t>>();
    ui::Task meta_task;
    uint64_t meta_generation = 0;
    uint64_t meta_applied_generation = 0;
    std::optional<bool> meta_reload_pending;
    bool full_meta_pending = true;
    std::optional<std::chrono::system_clock::time_point> meta_started_at;

    // -- notices
    std::optional<Flash> flash;
    std::optional<std::string> flash_link;
    bool flash_offers_undo_commit = false;
    bool flash_offers_undo_discard = false;
    std::optional<std::string> busy_label;
    std::optional<std::string> staging_label;
    std::optional<std::string> sync_notice;
    std::optional<std::string> load_error;

    // -- status bar
    // The status-bar menus: whether one is open, the one opened last, and where the press that last
    // closed it from outside happened (status_menus.cpp).
    bool status_menu_open = false;
    std::optional<StatusMenu> status_menu;
    std::optional<QPointF> status_menu_dismissed_at;
    void toggle_status_menu(StatusMenu menu, StatusClick click);
    void dismiss_status_menu(QPointF press);

    // -- popovers and menus
    bool changes_menu_open = false;
    std::optional<QPointF> changes_menu_dismissal;
    std::optional<FileMenu> file_menu;
    std::optional<BranchPickerState> branch_picker;
    PickerAnchor picker_anchor = PickerAnchor::Branch;
    std::optional<PickerDismissal> picker_dismissal;

    // -- diff navigation
    std::optional<uint64_t> current_file;
    bool header_in_view = false;
    SidebarPane sidebar_pane = SidebarPane::Files;

    // -- loading
    RepoLoadOptions load_options;
    bool loading = false;
    bool first_meta_started = false;  // the first metadata load was asked for
    ui::Task load_task;
    std::optional<Resolved> resolved;
    std::vector<std::string> pending_paths;
    uint64_t generation = 0;
    uint64_t full_change_count = 0;
    bool load_after_meta = false;
    // Set while a metadata request starts the diff beside it: the record the view holds may be an older
    // one (the branch may have changed), so the load takes nothing from it.
    bool load_before_meta = false;
    // The diff load started with a metadata request that reloads the scope, for a scope whose load needs
    // nothing of the record: the request, and the scope and options the load was asked with. The apply
    // of that request's record reloads nothing while they still hold.
    struct DiffBesideMeta {
        uint64_t request = 0;
        Scope scope;
        RepoLoadOptions options;
        // For a branch against its base, started once the request's load had read these: the load
        // stands while the record holds the same and the base is still that of the record.
        std::optional<MetaHead> head = std::nullopt;
        std::optional<std::string> base = std::nullopt;
    };
    std::optional<DiffBesideMeta> diff_beside_meta;
    // While a diff of the branch starts beside the first metadata request: what that request read of
    // HEAD, the branch and the default base, which the load takes in place of the record's.
    std::optional<MetaHead> early_head;
    ui::Task highlight_task, hover_task, prefetch_task, tag_task, signature_task;
    std::optional<ScopeLabel> scope_label;
    uint64_t applied_hash = 0;
    std::optional<Resolved> reusable_resolved;
    uint64_t reusable_meta_generation = 0;
    std::optional<ShownLoad> shown_load;
    std::optional<PendingReveal> pending_file_reveal, pending_comment_reveal;
    bool watcher_running = false;  // set by the tab's file watcher while it watches
    // Prefetch and the load cache.
    std::optional<std::string> hovered_commit;
    std::optional<LoadKey> prefetch_key, branch_all_key, branch_uncommitted_key;
    // Commit prefetches that failed, or whose result the cache would not keep, in
    // `failed_prefetch_generation`: each is tried once per generation.
    std::vector<LoadKey> failed_prefetches;
    uint64_t failed_prefetch_generation = 0;
    // The commit card's caches: tag messages by tag object id, signature checks by commit id.
    std::map<std::string, TagAnnotation> tag_annotations;
    std::map<std::string, std::optional<Signature>> signatures;

    // -- status, watching and activation
    std::set<std::string> status_pending_paths;
    bool full_status_needed = false;
    // The latest whole status read asked for (by a metadata load or a full status refresh), running or
    // done: a diff load started while it still stands for the work tree takes its untracked files from
    // it instead of asking git for another status.
    std::shared_ptr<SharedStatusRead> status_read;
    // The index as the tab's own last write left it: a staging operation, or the refresh of its stat
    // data that git's diff makes during a load.
    std::optional<IndexStamp> own_index_stamp;
    // A report of the index alone that came while a diff load ran: that load's git may have written it,
    // which is known once the load ends.
    std::optional<WatchBatch> index_report_held;
    SharedIgnoredSet ignored_set = std::make_shared<IgnoredSet>();
    bool status_refresh_pending = false;
    ui::Task status_task;
    ui::Task head_check_task;
    ui::Task watch_task;
    std::shared_ptr<FsWatcher> watcher;  // the running watcher; the watching ends with the last handle
    bool not_watching = false, partly_watched = false, watch_limit_reported = false;
    // Folders of the work tree the watcher could not read: their files are missing from the changes.
    // Tried again whenever the tab catches up (activation, focus); told in a notice and the status bar.
    std::vector<std::string> unreadable_folders;
    ui::Task unreadable_task;
    void show_unreadable(std::vector<std::string> folders);
    void retry_unreadable();
    bool in_background = false;
    bool scope_reload_pending = false;
    std::optional<bool> unloaded;
    ui::Task idle_unload_task;

    // -- file history
    std::optional<HistoryFind> history_find;

    // -- history pane
    // Unfolded commits by id, with their file lists: kept across list reloads, drawn wherever the id is.
    std::shared_ptr<const CommitFilesMap> commit_files = shared_empty<CommitFilesMap>();
    [[nodiscard]] HistoryPaneState history_pane_state() const;
    // Its clicks and the commit list's keys reach this view (history_pane.cpp).
    void attach_history_pane(HistoryPane* pane);
    // Unfolds row `index` and reads its files, or folds it.
    void toggle_commit_files(size_t index);
    // A file of row `index`'s list: that commit shown alone, scrolled to the file once loaded.
    void open_commit_file(size_t index, const std::string& path);
    // What the stash buttons start: the restore job and the drop with its confirmation (stash_jobs.cpp).

    // -- layout inputs, written by the window before each draw
    float available_width = FLT_MAX;
    float sidebar_width = 0;
    bool window_is_short = false;
    bool sidebar_hidden = false;
    // The live key map the hints are read from; none: the program's own bindings.
    const ui::Keymap* keymap = nullptr;
    // The tab's frame around the diff (layout.cpp); it follows the view at every redraw.
    RepoFrame* frame = nullptr;

    // -- branches
    // The branch picker's error line: the last switch, worktree or stash error while it is open.
    std::optional<std::string> branch_error;
    // Whose text `activity` is: the token handed out with it (0: none of the tokened operations').
    uint64_t activity_token = 0;
    // Shows `text` as the activity (clearing the notice and the error line); its token clears it again.
    uint64_t claim_activity(std::string text);
    // Clears the activity only when it is still the one `token` was handed out with.
    void release_activity(uint64_t token);
    // What the branch picker chose (the picker's subscription).
    void on_branch_picker_event(const BranchPickerEvent& event);
    void switch_branch(const std::string& branch, bool remote, bool stash);
    void create_worktree(const std::string& folder, const std::string& branch, bool remote);
    void review_branch(const std::string& name);
    void choose_base(const std::string& name);
    // Selects the commit in the history list and scrolls it mid-view, or says it is not listed.
    void show_in_graph(const std::string& name, const std::string& id);
    // Into the open picker's error line, else the notice; `token`'s activity ends with it.
    void show_branch_op_error(const Error& error, uint64_t token);
    // Opens the picker in switch mode and confirms `name` there; an unknown name leaves it on its list.
    void pick_branch(const std::string& name);
    // The History pane's stash buttons (stash_jobs.cpp).
    void restore_stash(const std::string& id);
    void discard_stash(const StashEntry& stash);
    // How long a drop waits for a running operation of the repository to finish.
    std::chrono::milliseconds stash_drop_wait{std::chrono::minutes(5)};
    std::map<uint64_t, ui::Task> stash_drops;  // the pending drops, by number
    uint64_t stash_drop_sequence = 0;
    // The commit tip menu (tip_menu.cpp): a right-click on history row `commit_index`, at `position` in
    // window coordinates.
    std::optional<TipMenu> tip_menu;
    QPointer<TipMenuView> tip_menu_view;
    void open_tip_menu(size_t commit_index, QPoint position);
    void close_tip_menu();
    void run_tip_item(const TipMenuItem& item);

    // -- other tasks
    ui::Task staging_task, sync_task;
    CommentTask comment_task;  // the newest review write; the ones before it run first
    HandoffStatus handoff;

    // -- hand-off status and the send control (handoff.cpp)
    ui::Task handoff_task;   // the running check; a new one drops it
    QTimer handoff_recheck;  // single-shot: the next check while an agent waits
    std::chrono::milliseconds handoff_recheck_delay = HANDOFF_RECHECK;
    void apply_handoff(HandoffStatus found);
    // The back button: the checked-out branch's scope with the last chosen changes.
    void go_back_to_review();
    [[nodiscard]] uint64_t handoff_checks_applied() const { return handoff_checks_applied_; }
    // A check is on its way (the newest one asked for has not landed yet).
    [[nodiscard]] bool handoff_checking() const { return handoff_checking_; }

    // -- the Comments pane
    CommentFilter comment_filter = CommentFilter::Open;
    void click_comment_filter(CommentFilter filter);
    // A click on a comment row: the diff goes to it, or the branch's all changes load and then go there.
    void click_comment_row(const std::string& comment_id);

    // -- sync
    // The running fetch, pull or push (its task is `sync_task`, which branch switches, worktree
    // creation and stash restores share), and the cancel flag of a fetch or push.
    std::optional<SyncOp> sync_op;
    CancelFlag sync_cancel;
    bool sync_menu_open = false;
    std::optional<QPointF> sync_menu_closed_at;  // where the press that closed the menu last was
    // The window's prompt and its web-page opener; a message box over the view and the desktop's
    // browser when unset.
    std::function<void(const PromptRequest&, std::function<void(std::optional<int>)>)> sync_prompt;
    std::function<void(const QUrl&)> open_link;
    void fetch();
    void pull(PullMode mode, bool stash);
    // Why a pull cannot start now, or none.
    [[nodiscard]] std::optional<std::string> pull_blocker() const;
    // Pushes the checked-out branch, publishes it, or asks where to publish it.
    void push();
    // With a remote: publishes the branch there and makes that its upstream.
    void start_push(const std::string& branch, std::optional<std::string> remote);
    void set_activity(std::string text);
    // The sync control's cancel button: the running fetch or push stops soon after.
    void cancel_sync();
    // Shows a finished operation's outcome and starts the reloads every sync needs.
    void finish_sync(const SyncOp& op, SyncJobResult result);
    // The status bar's link beside a flash opens through here.
    void open_flash_link();

    // -- staging jobs
    // Runs one request as a background job; a request while one runs is refused with a flash.
    void run_staging(StagingOp op);
    // Brings back the last discard or resolution, when one is kept.
    void undo_discard();
    // `tavrine::StageAll` and `tavrine::UndoDiscard` act on the tab that holds the focus.
    void register_staging_actions();
    // What the last discard or resolution saved; kept until an undo succeeds.
    std::shared_ptr<const discard::Undo> last_discard;
    // A discard that a process ended part-way (a crash, a kill) left in this repository, offered for
    // undo when the tab opens: found off the main thread, one at a time, oldest first.
    void find_leftover_discards();
    std::shared_ptr<const discard::Leftover> leftover_discard;
    ui::Task leftover_task;

    // -- commit
    bool skip_hooks = false;
    bool committing = false;  // a commit job runs (an undo of a commit sets none)
    // What the box held when amend went on, put back when it goes off.
    std::optional<std::string> stashed_message;
    // The text the program itself last put into the box; none once it holds the user's words or a draft.
    std::optional<std::string> untouched_text;
    std::optional<std::string> draft_key;  // the key the box's text belongs to; none until the first load
    std::optional<CommitFailure> commit_failure;
    std::optional<std::string> activity;     // the long operation in progress, shown first by the status bar
    ui::Task commit_task;                    // the running commit or undo of a commit
    std::shared_ptr<JobGroup> commit_group;  // the running commit's git and hooks, which Cancel ends
    // "Cancel" beside "Committing…": ends git and its hooks; the message stays in the box.
    void cancel_commit();
    std::optional<uint64_t> draft_save_task;  // the pending delayed save, by its number
    bool draft_too_long_told = false;         // the box's text passed DRAFT_LIMIT and the user was told
    // The window's modal prompt; a message box over the view when none (tests answer it themselves).
    Prompt prompt;
    [[nodiscard]] CommitBoxFacts commit_box_facts() const;
    [[nodiscard]] CommitBoxState commit_box_state() const;
    // Why a commit can't be made now, in the interface's words; none when one can start.
    [[nodiscard]] std::optional<std::string> commit_blocker() const;
    // The message the two fields make, and a message put into them (no edit: no draft save follows).
    [[nodiscard]] std::string commit_message() const;
    void set_commit_message(std::string_view message);
    void connect_commit_box(CommitBox* box);
    void fold_commit_box();
    void toggle_amend();
    void toggle_skip_hooks();
    // Every commit request: the box's button and `commit_box::Commit` (false), the failure notice's
    // "Commit without hooks" (true).
    void commit_all(bool force_skip_hooks);
    void commit(std::string message, bool amend_it, bool skip, bool all);
    void undo_last_commit();
    // The failure notice's buttons.
    void commit_without_hooks();
    void close_commit_failure();
    // Drafts (commit_drafts.cpp).
    [[nodiscard]] std::string current_draft_key() const;
    void save_commit_draft();
    void save_commit_draft_later();
    // After every metadata and status refresh: a new key brings its draft (or git's prepared message).
    void load_commit_draft();
    // Saves a pending draft now (the tab closes, the program quits).
    void flush_commit_draft();
    void connect_commit_drafts();

    // -- sidebar
    bool amend = false;
    bool commit_box_open = false;
    [[nodiscard]] SidebarState sidebar_state() const;
    // A click on a pane tab: shows a hidden sidebar and switches the pane.
    void click_pane_tab(SidebarPane pane);
    // A click on a file row: the diff scrolls to the file and takes the keyboard.
    void click_file_row(uint64_t index);
    // The open button: the commit box in the Files pane over the uncommitted changes, cursor in the summary.
    void open_commit_box();
    // The sidebar of this tab, made its child (it takes the filter field); redrawn with the tab.
    void attach_sidebar(Sidebar* shown);
    QPointer<Sidebar> sidebar;

    // -- operations
    void flash_message(std::string text);
    // Clears the flash now shown, with whatever it offers, once `life` has passed since it was raised,
    // unless a newer flash has taken its place by then.
    void expire_flash(std::chrono::milliseconds life);
    void emit_event(const RepoViewEvent& e) { emit raised(e); }
    [[nodiscard]] std::string head_label() const;
    void set_changes(Changes changes);
    // Asks for the diff of the scope; `in_place` keeps expanded files and the viewport.
    void load_scope(InPlace in_place);
    void spawn_diff_load(InPlace in_place);
    // Puts a load's outcome on screen; `keep` keeps the shown diff on failure and the viewport otherwise.
    void apply_load(Result<LoadResult> outcome, bool keep);
    void spawn_highlight(const Resolved& resolved, std::shared_ptr<const model::DiffModel> model);
    void load_comments();
    // The checked-out branch as the metadata read it, which a load may take to pick the review store
    // instead of asking git; none before the first record and while a diff starts beside a request
    // (the record held may then be an older one, from before a change of branch).
    [[nodiscard]] std::optional<std::optional<std::string>> review_branch_hint() const;
    // The cache key of the scope shown, when it is looked up in the cache at all.
    [[nodiscard]] std::optional<LoadKey> current_load_key() const;
    [[nodiscard]] bool is_cached_or_current(const Resolved& resolved) const;
    void prefetch();
    // The history list's row `index` gained or lost the pointer.
    void hover_history_row(size_t index, bool over);
    void refresh_meta(bool reload_scope);
    // The tab's first metadata load, which also starts its diff: at once when the tab opens as the
    // active one, else once the view is in place; a second call does nothing.
    void start_first_meta();
    [[nodiscard]] Target scope_target() const;
    [[nodiscard]] std::optional<Resolved> resolve_listed_commits() const;
    void select_commit(size_t index, bool extend);
    void move_commit_selection(int64_t step, bool extend);
    void reload_review();
    // Brings the status up to date for the absolute `paths` that changed; none asks for all of it.
    void refresh_status(const std::vector<std::string>& paths);
    // Turns one merged batch of changes on disk into the smallest set of reloads.
    void on_watch_event(WatchBatch batch);
    // A diff load ended, having left the index as `written` when its git refreshed it.
    void settle_index_report(std::optional<IndexStamp> written);
    // Catches up with HEAD and the index when the tab comes back into view.
    void check_head();
    // Gives back the loaded diff of a tab in the background, keeping its place; false when it cannot
    // now (a comment being written, a staging operation running).
    bool unload();
    // Merges a status job's answer (the status task's last step).
    void apply_status_refresh(StatusRefresh result);
    void refresh_handoff();

    // What the user did inside the diff.
    void on_diff_event(const DiffViewEvent& event);
    // The review writes, each after the one before (comment_tasks.cpp).
    void start_comment_action(const std::string& comment_id, CommentActionKind action);
    void start_submission(std::string body, DraftTarget target);
    // The send control: a hand-off when there is something to send or an agent waits, else the prompt
    // for an agent on the clipboard; nothing while a send runs.
    void send_feedback();
    void start_send();
    // A file's history, and back to the scope before it (history.cpp).
    void open_file_history(std::string path, std::optional<std::string> revision);
    void close_file_history();
    void open_history_find();
    void close_history_find();
    void on_file_tree_event(const FileTreeEvent& event);
    // Applies the record of a metadata request (the metadata task's last step).
    void apply_meta(RepoMeta record, uint64_t generation, const MetaFlags& flags);
    // Lists a request's early first screen of the history while the view lists no commits and that
    // request's record has not landed; the record's own list replaces it.
    void apply_history_preview(HistoryPreview preview, uint64_t generation);
    // Starts the diff of the branch against its base beside the tab's first metadata request, once that
    // request has read HEAD, the branch and the default base, when its apply would load that very diff.
    void load_on_head(MetaHead head, uint64_t request);
    void request_redraw();
    // The branch picker, under the branch button or the base chooser; opening it replaces one that is
    // open and starts loading its branches, tags and recent checkouts (choosers.cpp).
    void open_branch_picker(bool base_mode, PickerAnchor anchor);
    void close_branch_picker();
    // The layout inputs the window hands over before drawing.
    void set_layout_inputs(float width, float sidebar, bool hidden);

    // What was asked of the diff loading since the view was built, oldest first.
    std::vector<ScopeLoad> scope_loads;
    [[nodiscard]] uint64_t redraws() const { return redraws_; }
    [[nodiscard]] uint64_t review_requests() const { return review_sequence_; }
    // How many highlighting chunks and comment loads landed (tests count the work done).
    [[nodiscard]] uint64_t highlight_chunks() const { return highlight_chunks_; }
    // Past this many files only the files near the viewport are coloured (tests lower it).
    size_t highlight_all_files_ = HIGHLIGHT_ALL_FILES;
    [[nodiscard]] uint64_t comment_loads_applied() const { return comment_applied_sequence_; }
    // How many merged batches the watching delivered.
    [[nodiscard]] uint64_t watch_batches() const { return watch_batches_; }
    // Applies a comment load's result unless a newer one landed already.
    void apply_comments(uint64_t sequence, const std::shared_ptr<const model::DiffModel>& model,
                        std::vector<model::LocatedComment> comments);
    // Applies a comment-count reload's result unless a newer one landed already.
    void apply_comment_counts(uint64_t sequence, std::map<std::string, uint64_t> counts);

signals:
    void raised(const tavrine::app::RepoViewEvent& event);
    // The status bar's "Undo" after a commit, and the failed commit's "Commit without hooks": the
    // commit handling answers them.
    void undo_commit_requested();
    void commit_without_hooks_requested();

private:
    // -- sync
    bool refuse_sync_request();
    void run_sync(std::string label, SyncOp op, std::function<SyncJobResult(const Progress&)> job);
    void ask(PromptRequest request, std::function<void(RepoView&, int)> answered);
    void ask_publish_remote(const std::string& branch);
    void flash_with_link(const std::string& message, const std::string& address);

    void finish_staging(const StagingOp& op, const StagingTexts& texts, StagingResult result);
    void ask(PromptRequest request, std::function<void(RepoView&)> on_first);
    void set_commit_activity(std::optional<std::string> text);
    void raise_commit_flash(std::string text);
    void finish_commit(const std::string& key, bool amended, CommitJobResult result);
    void finish_undo(Result<UndoneCommit> undone);
    void save_commit_draft_under(const std::string& key);
    uint64_t draft_save_sequence_ = 0;
    // Shows `text` with an Undo of the last discard beside it, for longer than a plain flash.
    void offer_undo_discard(std::string text);
    uint64_t staging_sequence_ = 0;

    void on_settings();
    [[nodiscard]] ReviewPlace review_place() const;
    void open_file_menu(uint64_t file_index, QPoint position);
    void on_one_branch();
    void apply_conflict_state(const RepoMeta& record);
    void start_watch_task();
    void on_watch_setup(const WatchSetup& setup);
    void on_head_checked(const HeadState& head, const std::optional<IndexStamp>& stamp);

    void show_empty_state(std::string message);
    [[nodiscard]] std::optional<ScopeLabel> label_for(const LoadResult& result) const;
    void start_header_tasks(const CommitDetails& details);
    void highlight_chunk(std::shared_ptr<struct HighlightPass> pass);
    void show_tag_annotations(const std::vector<std::pair<std::string, std::string>>& pairs,
                              const std::string& commit);
    void cache_finished_load(const LoadResult& result, uint64_t started_generation);

    uint64_t redraws_ = 0;
    bool handoff_checking_ = false;
    uint64_t handoff_checks_applied_ = 0;
    uint64_t watch_batches_ = 0;
    uint64_t highlight_chunks_ = 0;
    std::shared_ptr<struct HighlightPass> highlight_pass_;
    bool highlight_watch_ = false;
    uint64_t comment_sequence_ = 0;
    uint64_t comment_applied_sequence_ = 0;
    std::map<uint64_t, ui::Task> comment_tasks_;
    uint64_t hover_sequence_ = 0;
    uint64_t review_sequence_ = 0;
    uint64_t review_applied_sequence_ = 0;
    std::map<uint64_t, ui::Task> review_tasks_;
    // File-list reads of unfolded commits: each runs to its end, the last to finish wins.
    std::map<uint64_t, ui::Task> commit_files_tasks_;
    uint64_t commit_files_sequence_ = 0;
};

// Every id of `commits` from `newest` down to `oldest` on one line of history, or none when `oldest` is
// not an ancestor of `newest` there (or either is unlisted).
[[nodiscard]] std::optional<Ids> commit_range_members(const std::vector<CommitSummary>& commits,
                                                      const std::string& newest, const std::string& oldest);

// The open comments per commit from a store's comments: keys are what follows "commit:", at least 7 bytes.
[[nodiscard]] std::map<std::string, uint64_t> open_commit_comment_counts(
    const std::vector<review::Comment>& comments);
// Keys longer than 6 bytes widened to the first listed id they begin with; counts meeting on one id add.
[[nodiscard]] std::map<std::string, uint64_t> widen_counts(const std::map<std::string, uint64_t>& counts,
                                                           const std::vector<CommitSummary>& commits);

}  // namespace tavrine::app
