// Folder workspace/: the window: tabs and the rail, title bar, opening repositories, toasts, the empty state,
// the launch, auto-fetch, the update card.
// It may include the core, services/, ui/, fuzzy/, model/, highlight/, preview/, diff_rows/, cards/,
// diff_view/, sidebar/, loading/, pickers/, operations/, updater/, settings/, repo_view/.
//
// The window's root view: the open repository tabs (each a `RepoView`), which one is active, the
// sidebar and rail widths every tab shares, the toasts, the git probe and the empty state shown without
// a tab. It restores the last session's tabs, opens folders as tabs (a duplicate activates the open tab,
// a worktree goes beside its repository's tabs), and saves the state after every change of its tabs.
#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "error.h"
#include "git/repo.h"
#include "loading/clock.h"
#include "repo_view/repo_view.h"
#include "services/state.h"
#include "ui/menus.h"
#include "ui/prompt.h"
#include "ui/task.h"
#include "updater/updater.h"
#include "workspace/discovery.h"
#include "workspace/toasts.h"
#include "workspace/window_actions.h"

class QStackedWidget;
class QUrl;

namespace tavrine::app {

namespace ui {
class Keymap;
}
class AutoFetch;
class EmptyState;
class ToastStack;
class UpdateCard;
namespace settings {
class SettingsSlot;
}
class TitleBar;
class TabRail;
class MenuPanel;
class ResizeHandle;
class ChromeFilter;
namespace ui {
class DraggedTabView;
}

enum class Activate : bool { No, Yes };

// The command a toast names for raising the limit on watched folders.
inline constexpr const char* WATCH_LIMIT_COMMAND = "sudo sysctl fs.inotify.max_user_watches=524288";

struct WorkspaceOptions {
    // Runs the toasts' timers; the views' clock when none.
    Clock* clock = nullptr;
    // The live key map, for the key hints the window shows; none shows no hints.
    const ui::Keymap* keymap = nullptr;
    // Asks for folders to open and answers with the chosen ones (nothing when cancelled); a
    // non-native, multi-folder file dialog over the window when none.
    std::function<void(QWidget* parent, std::function<void(std::vector<std::string>)> answer)> pick_folders;
    // Opens a web page; the desktop's browser when none.
    std::function<void(const QUrl&)> open_url;
    // Opens a local file with the desktop's default application; Qt's desktop services when none.
    std::function<void(const std::string& path)> open_file;
    // The window's modal prompt; a message box when none.
    Prompt prompt;
    // The running program's path, for the command link; /proc/self/exe when none.
    std::function<std::string()> executable;
    TabCommands commands;
    // The update the card tells of; the running updater's state when none.
    std::function<std::optional<updater::UpdateState>()> update_state;
    // The window's moves and resizes handed to the system, and showing a folder in the file manager;
    // the top-level window's and the desktop's when none.
    std::function<void()> start_system_move;
    std::function<void(Qt::Edges)> start_system_resize;
    std::function<void(const std::string& path)> reveal_path;
    // The application menus for the window's menu button: titles, items and the actions they dispatch.
    std::function<std::vector<ui::Menu>()> menus;
};

// A tab's context menu: the tab it was opened on and where, in window coordinates.
struct TabContextMenu {
    const RepoView* tab = nullptr;
    QPoint at;
};

class Workspace : public QWidget {
    Q_OBJECT
public:
    // The window's state from a loaded state file: the active index as saved (clamped once the tabs
    // are restored), the sidebar flag, the widths sanitised. Starts the git probe.
    explicit Workspace(const AppState& state, WorkspaceOptions options = {}, QWidget* parent = nullptr);
    ~Workspace() override;

    std::vector<RepoView*> tabs;  // display order; the stack owns the widgets
    size_t active = 0;            // not below the tab count means no active tab
    bool sidebar_hidden = false;
    float rail_width = 0, sidebar_width = 0;
    Toasts toasts;
    std::optional<std::string> applied_git_path;  // the git program last handed to the git commands
    ui::Task git_check_task;
    bool git_missing = false;
    bool watch_limit_shown = false;
    std::set<std::string> fetch_auth_failed;      // common git folders whose background fetch wanted a login
    std::optional<std::string> dismissed_update;  // the version whose update card was closed

    // -- window chrome
    std::optional<QString> resizing;        // "rail-resize" or "sidebar-resize" while one is dragged
    bool pointer_near_top = false;          // a left press above the title bar's bottom, not moved yet
    bool show_tab_numbers = false;          // Ctrl alone held long enough: the strip shows numbers
    uint64_t tab_numbers_task = 0;          // the pending timer's number; 0 when none runs
    const RepoView* dragged_tab = nullptr;  // the tab being dragged; drawn faded
    bool tab_menu_open = false;             // the "All repositories" menu
    std::optional<QPoint> tab_menu_dismissed_at;
    std::optional<TabContextMenu> tab_context_menu;

    // The start-up restore: each saved path without activation, then each command-line path with it,
    // each waited for in order; then the active index clamped, the active tab refreshed, the title set
    // and the state saved (which drops what failed to reopen). What has not answered `wait` after the
    // restore began counts as failed.
    void restore(const std::vector<PendingOpen>& saved, const std::vector<PendingOpen>& given,
                 std::chrono::milliseconds wait = DISCOVERY_WAIT);

    void activate_tab(size_t index);
    void close_tab(size_t index);
    void focus_active_tab();
    void update_title();
    [[nodiscard]] QString title() const;

    // A resolved folder into a tab, or a toast naming the folder when it could not be resolved.
    void open_repo(const std::string& path, Result<Repo> outcome, Activate activate);
    // Resolves the folders on worker threads and opens each, activated, in the order given (a slow one
    // holds back the ones after it); the state is saved once they are all in.
    void discover_repositories(std::vector<std::string> paths);
    // The folder picker, then `discover_repositories` with what was chosen.
    void prompt_open_repo();
    // Paths handed over by a later launch, which any program can start: a path in the repository of an
    // open or saved tab opens as `discover_repositories` does; any other is opened only once the user
    // confirms it in the window, one question at a time, and until then no git runs there (its
    // configuration can name commands git runs). The window comes to the front in every case, also for
    // none.
    void open_forwarded(std::vector<std::string> paths);

    // Starts the background check whether the chosen git runs; a new one replaces (cancels) the last.
    void check_git();
    // Brings the foreground tab up to date and tells the others they are in the background.
    void refresh_active_tab();

    // The window's part of the state file, and the whole of it saved with the settings and globals.
    [[nodiscard]] AppState window_state() const;
    void save();

    // The window-level features behind the `tavrine::` actions.
    void toggle_settings();
    void show_about();
    void open_licenses();
    void install_cli();
    void confirm_remove_worktree(RepoView& view);
    void prompt(PromptRequest request, PromptAnswer answer);
    // An http or https page in the browser (through `open_url` when given); any other address is ignored.
    void open_page(const QUrl& page);
    // Starts the background fetch loop on `clock` (the views' clock when none); a new start replaces it.
    void start_auto_fetch(Clock* clock = nullptr);
    [[nodiscard]] AutoFetch* auto_fetch() const { return auto_fetch_.get(); }
    [[nodiscard]] const TabCommands& tab_commands() const { return options_.commands; }
    [[nodiscard]] const WorkspaceOptions& options() const { return options_; }
    [[nodiscard]] settings::SettingsSlot* settings_slot() const { return settings_slot_; }
    [[nodiscard]] UpdateCard* update_card() const { return update_card_; }
    void place_corner();
    // Moves the dragged tab to `to` once the pointer, at `pointer` on the drag's axis, has crossed the
    // middle of that tab (its extent starts at `origin`); the same tab stays active and the order is
    // saved after each move.
    void move_tab(size_t to, const RepoView* dragged, double pointer, double origin, double extent);
    [[nodiscard]] std::optional<size_t> index_of(const RepoView* tab) const;
    // The tabs' widths and the window's chrome laid out again for the window's size and settings.
    void relayout();
    // The keyboard's modifiers changed (or the window's activation, with none held).
    void on_modifiers(Qt::KeyboardModifiers modifiers);
    // The window-level pointer listeners: a left press above the title bar's bottom arms the window
    // drag, the first move with the left button held hands it to the system.
    void on_pointer_press(Qt::MouseButton button, QPointF window_pos);
    void on_pointer_move(Qt::MouseButtons buttons);
    void on_pointer_release(Qt::MouseButton button);
    void toggle_maximized();
    void start_resize(Qt::Edges edges);

    // The tab menus.
    void toggle_tab_menu(bool from_keyboard, QPoint click_at);
    void open_tab_context_menu(const RepoView* tab, QPoint at);
    void close_tab_menus();
    // A press anywhere in the window, before its target sees it: the menus it falls outside close.
    void press_outside_menus(QPointF global);
    void close_other_tabs(size_t keep);
    void close_tabs_right_of(size_t keep);
    void copy_tab_path(size_t index);
    void reveal_tab(size_t index);
    // The menu button's popup: the application menus as one list.
    void open_app_menu(QPoint at);
    [[nodiscard]] bool app_menu_open() const;
    [[nodiscard]] MenuPanel* app_menu() const { return app_menu_; }
    // Starts dragging a tab's floating chip, moves it and drops it.
    void drag_tab_ghost(const RepoView* tab, std::optional<QPoint> window_pos);

    [[nodiscard]] TitleBar* title_bar() const { return title_bar_; }
    [[nodiscard]] TabRail* tab_rail() const { return rail_; }
    [[nodiscard]] MenuPanel* tab_menu() const { return tab_menu_; }
    [[nodiscard]] MenuPanel* context_menu() const { return context_menu_; }
    [[nodiscard]] ResizeHandle* rail_handle() const { return rail_handle_; }
    [[nodiscard]] ResizeHandle* sidebar_handle() const { return sidebar_handle_; }
    [[nodiscard]] const ui::Keymap* keymap() const { return options_.keymap; }
    [[nodiscard]] std::vector<ui::Menu> app_menus() const;

    // How many folders are being resolved for interactive opens right now.
    [[nodiscard]] size_t opens_in_flight() const { return opens_.size(); }
    [[nodiscard]] EmptyState* empty_state() const { return empty_; }

    // The tab's name for titles and tabs: the repository's name with control characters made visible.
    [[nodiscard]] static QString display_name(const RepoView& view);

signals:
    // Every interactive open asked for so far has been applied (and the state saved).
    void opens_settled();
    // The state file was just written (after every change of the tabs, widths or settings).
    void saved();
    // "Remove worktree…" was chosen in the context menu of this linked worktree's tab.
    void remove_worktree_requested(RepoView* tab);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void on_repo_view_event(RepoView* view, const std::string& common_dir, const RepoViewEvent& event);
    void on_settings_changed(const Settings& settings);
    void apply_ready_opens();
    void sync_tabs();
    void build_chrome();
    void rebuild_context_menu();
    void show_open_failure(const std::string& path, const Error& error, Activate activate);

    struct PendingResolve {
        std::string path;
        std::optional<Result<Repo>> outcome;
        ui::Task task;
    };

    WorkspaceOptions options_;
    TitleBar* title_bar_ = nullptr;
    TabRail* rail_ = nullptr;
    QWidget* content_ = nullptr;
    MenuPanel* tab_menu_ = nullptr;
    MenuPanel* context_menu_ = nullptr;
    MenuPanel* app_menu_ = nullptr;
    ResizeHandle* rail_handle_ = nullptr;
    ResizeHandle* sidebar_handle_ = nullptr;
    ChromeFilter* chrome_filter_ = nullptr;
    ui::DraggedTabView* tab_ghost_ = nullptr;
    QStackedWidget* stack_;
    EmptyState* empty_;
    ToastStack* toast_view_;
    UpdateCard* update_card_ = nullptr;
    settings::SettingsSlot* settings_slot_ = nullptr;
    std::unique_ptr<AutoFetch> auto_fetch_;
    std::map<uint64_t, PendingResolve> opens_;  // by request number: applied in that order
    uint64_t next_open_ = 0;
    void ask_next_forwarded();
    [[nodiscard]] bool is_known_repository(const std::string& work_tree) const;
    std::deque<std::string> forwarded_;  // the front one is being asked while `asking_forwarded_`
    bool asking_forwarded_ = false;
    std::vector<std::string> saved_repos_;  // the tabs of the state file the window started from
    bool closing_ = false;                  // being destroyed: the tabs going save nothing
};

// The folder that holds the `.git` entry nearest `path` (itself or an ancestor), found without running
// git; none when no ancestor has one.
[[nodiscard]] std::optional<std::string> git_work_tree_of(const std::string& path);

// Whether two git program choices are the same: none equals only none, paths compare component by
// component (a trailing separator makes no difference).
[[nodiscard]] bool same_git_program(const std::optional<std::string>& a, const std::optional<std::string>& b);

// The name a failure toast gives a folder: its last component, or all of it when that is not a name.
[[nodiscard]] std::string folder_name(const std::string& path);
// An error's full text with every occurrence of the folder replaced by "It".
[[nodiscard]] std::string open_failure_detail(const std::string& path, const Error& error);

}  // namespace tavrine::app
