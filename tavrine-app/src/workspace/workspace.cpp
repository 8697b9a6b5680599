/*
 * Holds the window's open repositories as an ordered list of tabs with one active index, and keeps
 * the page stack, title, focus and saved state in step with it. Folders to open are resolved in
 * the background, wait in a numbered queue and reach open_repo in the order asked; folders
 * forwarded to the window may need the user's consent first. Changes of tabs end in sync_tabs,
 * which picks the visible page, and lasting ones in save. `active` may lie past the end while tabs
 * are missing, so code tests it against the list before using it.
 */
#include "workspace/workspace.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QStackedWidget>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "diff_view/diff_view.h"
#include "git/worktree.h"
#include "loading/launch_read.h"
#include "process/program.h"
#include "repo_view/activation.h"
#include "services/global.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "settings/settings_slot.h"
#include "text/text.h"
#include "ui/dispatch.h"
#include "ui/format.h"
#include "ui/keymap.h"
#include "workspace/about.h"
#include "workspace/auto_fetch.h"
#include "workspace/command_link.h"
#include "workspace/empty_state.h"
#include "workspace/licenses.h"
#include "workspace/remove_worktree.h"
#include "workspace/resolve.h"
#include "workspace/title_bar.h"
#include "workspace/toast_view.h"
#include "workspace/update_card.h"
#include "workspace/window_chrome.h"

namespace tavrine::app {
namespace fs = std::filesystem;

namespace {

// Work trees and git programs compare as paths: component by component, a trailing separator aside.
fs::path comparable(const std::string& path) {
    // "/a/b/" ends in an empty file name, so taking the parent yields "/a/b". The root "/" has no
    // relative part and is left alone. Nothing is read from disk, so symbolic links are not
    // resolved.
    fs::path p = fs::path(path).lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// The system's folder dialog cannot pick several folders; Qt's own can, once its views allow it.
void pick_with_dialog(QWidget* parent, std::function<void(std::vector<std::string>)> answer) {
    auto* dialog = new QFileDialog(parent, tq("open-repo-prompt"));
    dialog->setObjectName("open-repo-dialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    // The selection mode belongs to the list and tree inside the dialog. They can be reached only
    // because the native dialog was turned off above.
    for (auto* view : dialog->findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QObject::connect(dialog, &QFileDialog::accepted, dialog, [dialog, answer] {
        std::vector<std::string> folders;
        for (const QString& file : dialog->selectedFiles()) folders.push_back(file.toStdString());
        answer(std::move(folders));
    });
    // open() returns at once, so the answer arrives later through `accepted`. Cancelling never
    // calls it, and the dialog deletes itself on closing.
    dialog->open();
}

}  // namespace

// Two unset paths are equal, but an unset one never equals a set one, even if both would lead to
// the same program.
bool same_git_program(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return comparable(*a) == comparable(*b);
}

// "/home/a/repo//" gives "repo". For "/", "." or ".." the last part would tell the user nothing,
// so the whole path is returned.
std::string folder_name(const std::string& path) {
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
    size_t slash = trimmed.rfind('/');
    std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return text::lossy_utf8(path);
    return text::lossy_utf8(last);
}

// Replaces the path with "It", as the toast's title already names the folder: "/a/b is missing"
// becomes "It is missing".
std::string open_failure_detail(const std::string& path, const Error& error) {
    std::string detail = error.full();
    const std::string shown = text::lossy_utf8(path);
    // An empty search text matches at every position, so the loop below would not end.
    if (shown.empty()) return detail;
    // The search resumes two characters on, just past the inserted "It".
    for (size_t at = detail.find(shown); at != std::string::npos; at = detail.find(shown, at + 2))
        detail.replace(at, shown.size(), "It");
    return detail;
}

// Climbs from the folder towards the root and returns the first one holding a `.git`, looking only
// at the file system. From "/a/b/src" it tries that, then "/a/b", and so on.
std::optional<std::string> git_work_tree_of(const std::string& path) {
    fs::path folder = fs::path(path).lexically_normal();
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    for (;;) {
        struct stat st {};
        // A plain file counts too, because linked work trees and submodules have a `.git` file
        // instead of a directory. lstat does not follow links, so a symbolic link named `.git` is
        // not accepted.
        if (::lstat((folder / ".git").c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            return folder.string();
        // Stops at the root, and also where a relative path runs out of parents.
        if (folder == folder.root_path() || !folder.has_parent_path() || folder.parent_path() == folder)
            return std::nullopt;
        folder = folder.parent_path();
    }
}

QString Workspace::display_name(const RepoView& view) {
    return ui::sanitize_label(to_qstring(worktree::repo_name(view.repo)));
}

Workspace::Workspace(const AppState& state, WorkspaceOptions options, QWidget* parent)
    : QWidget(parent), toasts(nullptr, options.clock), options_(std::move(options)) {
    setObjectName("workspace");
    // It holds the focus when no tab is open, and takes a click's focus on a part that keeps none
    // itself; Tab never stops on it, where nothing would show the focus.
    setFocusPolicy(Qt::ClickFocus);
    ui::set_key_context(this, {"Workspace"});
    // Taken as saved, although no tabs exist yet. restore brings it into range once the saved
    // repositories are open.
    active = state.active;
    saved_repos_ = state.repos;
    sidebar_hidden = state.sidebar_hidden;
    rail_width = rail_width_for(state.rail_width);
    sidebar_width = sidebar_width_for(state.sidebar_width);
    // Remembered so that on_settings_changed can tell a new git program from any other change of
    // the settings.
    applied_git_path = Settings::global().git_path;

    build_chrome();
    // The window coming forward is when a tab that was not watched everywhere catches up.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && active < tabs.size()) tabs[active]->check_head();
    });
    toast_view_ = new ToastStack(toasts, this);
    update_card_ = new UpdateCard(*this);
    connect(&toasts, &Toasts::changed, this, [this] { place_corner(); });
    settings_slot_ = new settings::SettingsSlot(this, [this] { focus_active_tab(); });
    connect(settings_slot_, &settings::SettingsSlot::changed, this, [this] { update(); });

    if (options_.keymap)
        empty_->set_open_hint(to_qstring(options_.keymap->hint(ui::actions::tavrine::OpenRepo)));
    connect(empty_, &EmptyState::open_clicked, this, &Workspace::prompt_open_repo);
    connect(empty_, &EmptyState::get_git_clicked, this, [this] { open_page(QUrl(GIT_DOWNLOAD_URL)); });
    install_window_actions(*this);
    connect(this, &Workspace::remove_worktree_requested, this, [this](RepoView* tab) {
        if (tab) confirm_remove_worktree(*tab);
    });

    Global<Settings>::observe(this, [this](const Settings& settings) { on_settings_changed(settings); });
    Global<CommitDrafts>::observe(this, [this](const CommitDrafts&) {
        // The destructor sets `closing_`. A change of the drafts that arrives later must not save
        // a tab list that is being torn down.
        if (!closing_) save();
    });
    Global<OneBranchRepos>::observe(this, [this](const OneBranchRepos&) {
        if (!closing_) save();
    });

    check_git();
    sync_tabs();
    if (state.drafts_refused > 0) {
        (void)toasts.push(t("toast-drafts-refused", {{"count", state.drafts_refused}}),
                          t("toast-drafts-refused-detail"));
    }
}

Workspace::~Workspace() {
    // Closing the window while it goes sends events that must not reach a half-destroyed workspace.
    delete chrome_filter_;
    title_bar_ = nullptr;
    // A draft typed just before the window closed is saved while the tab list is whole; the tabs'
    // own flushes as they go would save a list that points at tabs already destroyed.
    for (RepoView* view : tabs) view->flush_commit_draft();
    // Set only after the flushes, so that a change of the drafts they cause is still saved by the
    // observer.
    closing_ = true;
}

// Saved repositories open without activation, which leaves the stored index in place, while those
// given at launch each become active, so the last one that opens wins.
void Workspace::restore(const std::vector<PendingOpen>& saved, const std::vector<PendingOpen>& given,
                        std::chrono::milliseconds wait) {
    // One deadline for all of them: ten hung folders cost the window no more than one.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (const auto& pending : saved) open_repo(pending.path, pending.wait_until(deadline), Activate::No);
    for (const auto& pending : given) open_repo(pending.path, pending.wait_until(deadline), Activate::Yes);
    // Folders that failed to open shorten the list: a stored index of 4 with 3 tabs becomes 2.
    // With no tabs it becomes 0.
    active = tabs.empty() ? 0 : std::min(active, tabs.size() - 1);
    sync_tabs();
    refresh_active_tab();
    // The active tab's git work (its metadata, then its diff) goes first: the rest of the window's
    // set-up and its first frame need none of it.
    if (active < tabs.size()) tabs[active]->start_first_meta();
    close_launch_reads();
    update_title();
    save();
}

// `active` is set first because the title, the page stack, the focus and the saved state are all
// derived from it. An index without a tab is ignored.
void Workspace::activate_tab(size_t index) {
    if (index >= tabs.size()) return;
    active = index;
    tab_menu_open = false;
    title_bar_->reveal_active();
    refresh_active_tab();
    update_title();
    sync_tabs();
    focus_active_tab();
    save();
    update();
}

// Keeps the same tab active where possible: closing 0 while 2 is active makes it 1. Closing the
// active tab activates the one that slides into its place, or the new last tab if it was at the
// end.
void Workspace::close_tab(size_t index) {
    if (index >= tabs.size()) return;
    RepoView* view = tabs[index];
    tabs.erase(tabs.begin() + static_cast<ptrdiff_t>(index));
    stack_->removeWidget(view);
    // Deletion waits for the event loop, since the request to close may come from code of this
    // view that is still running.
    view->deleteLater();
    size_t count = tabs.size();
    size_t a = active;
    if (a >= count)
        a = count == 0 ? 0 : count - 1;
    else if (index < a)
        --a;
    active = a;
    // activate_tab returns early without a tab, so its steps for an empty window are done here,
    // with the focus going to the workspace itself.
    if (count == 0) {
        sync_tabs();
        update_title();
        setFocus();
        save();
        update();
        return;
    }
    activate_tab(a);
}

void Workspace::focus_active_tab() {
    if (active < tabs.size() && tabs[active]->diff_view) {
        tabs[active]->diff_view->setFocus();
    } else {
        setFocus();
    }
}

QString Workspace::title() const {
    if (active < tabs.size()) {
        QString name = display_name(*tabs[active]);
        if (!name.isEmpty()) return tq("window-title", {{"repo", to_utf8(name)}});
    }
    return tq("app-name");
}

void Workspace::update_title() { window()->setWindowTitle(title()); }

// The qualified name selects the free function. Unqualified, the method would be found instead.
void Workspace::refresh_active_tab() { app::refresh_active_tab(tabs, active); }

void Workspace::show_open_failure(const std::string& path, const Error& error, Activate activate) {
    // A folder the user asked for and one reopened from the saved list get different messages.
    const char* id = activate == Activate::Yes ? "toast-open-failed" : "toast-reopen-failed";
    Toast& toast = toasts.show(t(id, {{"name", folder_name(path)}}), open_failure_detail(path, error));
    toast.path = text::lossy_utf8(path);
    // show() has already handed out the toast when its path is filled in, so the change is
    // announced separately.
    toasts.touched();
    update();
}

// Turns a resolved repository into a tab, or shows why it could not be opened. A work tree that is
// already open gets no second tab; its existing one is activated if asked.
void Workspace::open_repo(const std::string& path, Result<Repo> outcome, Activate activate) {
    if (!outcome) {
        show_open_failure(path, outcome.error(), activate);
        return;
    }
    Repo& repo = *outcome;
    const fs::path work_tree = comparable(repo.workdir);
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (comparable(tabs[i]->repo.workdir) != work_tree) continue;
        if (activate == Activate::Yes) activate_tab(i);
        return;
    }

    // Copied before `repo` is moved into the view, because the event handler and the search for a
    // position still need it.
    std::string common_dir = repo.common_dir;
    auto* view = new RepoView(std::move(repo));
    connect(view, &RepoView::raised, this, [this, view, common_dir](const RepoViewEvent& event) {
        on_repo_view_event(view, common_dir, event);
    });
    // The tab asks and opens pages through the window's own prompt and opener, so that one replaced
    // prompt answers every question a window asks.
    if (options_.prompt) {
        view->prompt = options_.prompt;
        view->diff_view->prompt = options_.prompt;
        view->sync_prompt = [view, ask = options_.prompt](const PromptRequest& request, PromptAnswer answer) {
            ask(view, request, std::move(answer));
        };
    }
    if (options_.open_url) view->open_link = options_.open_url;

    // An activated tab goes right after the last tab of the same repository, so its work trees
    // stay together. Others are appended, which keeps the saved order on restore.
    size_t position = tabs.size();
    if (activate == Activate::Yes) {
        for (size_t i = tabs.size(); i-- > 0;) {
            if (tabs[i]->repo.common_dir == common_dir) {
                position = i + 1;
                break;
            }
        }
    }
    // Inserting at or before the active tab pushes it one to the right: with active 2 and position
    // 1 it becomes 3. An index already past the end is left alone.
    if (position < tabs.size() && active >= position && active < tabs.size()) ++active;
    tabs.insert(tabs.begin() + static_cast<ptrdiff_t>(position), view);
    // Pages in the stack run one ahead of the tab indices, hence the + 1.
    stack_->insertWidget(static_cast<int>(position) + 1, view);

    if (activate == Activate::Yes) {
        // activate_tab saves, but the other branch does not, so a caller that opens without
        // activating has to save. restore does so once, after all its tabs.
        activate_tab(position);
    } else {
        sync_tabs();
        refresh_active_tab();
        update_title();
    }
    update();
}

void Workspace::discover_repositories(std::vector<std::string> paths) {
    for (auto& path : paths) {
        // The number fixes the place in the queue and lets the answer find its entry again. The
        // path alone would not do, as the same folder can be asked for twice.
        uint64_t number = next_open_++;
        PendingResolve& pending = opens_[number];
        pending.path = path;
        pending.task = ui::spawn(
            this, [path] { return resolve_repository(path); },
            [this, number](Result<Repo> outcome) {
                auto it = opens_.find(number);
                // The entry may be gone when the answer arrives, and the answer is then dropped.
                if (it == opens_.end()) return;
                it->second.outcome = std::move(outcome);
                apply_ready_opens();
            });
    }
}

void Workspace::apply_ready_opens() {
    bool applied = false;
    // In the order asked: an answer waits for the ones asked before it.
    while (!opens_.empty() && opens_.begin()->second.outcome) {
        // Taken out of the queue before opening, so a nested call cannot apply the same entry
        // again. If B resolves before A, neither opens until A is ready; then both do, A first.
        auto node = opens_.extract(opens_.begin());
        open_repo(node.mapped().path, std::move(*node.mapped().outcome), Activate::Yes);
        applied = true;
    }
    // Saves and signals once the queue has drained, not while later folders are still being
    // resolved.
    if (applied && opens_.empty()) {
        save();
        emit opens_settled();
    }
}

void Workspace::prompt_open_repo() {
    // The picker answers later, perhaps after the window has gone, so the workspace is held
    // weakly. An empty choice does nothing.
    auto answer = [self = QPointer<Workspace>(this)](std::vector<std::string> folders) {
        if (self && !folders.empty()) self->discover_repositories(std::move(folders));
    };
    if (options_.pick_folders)
        options_.pick_folders(this, std::move(answer));
    else
        pick_with_dialog(window(), std::move(answer));
}

// Known means open in a tab now or listed in the state the window started with, so a repository
// whose tab was closed still counts.
bool Workspace::is_known_repository(const std::string& work_tree) const {
    const fs::path wanted = comparable(work_tree);
    for (const RepoView* tab : tabs)
        if (comparable(tab->repo.workdir) == wanted) return true;
    for (const std::string& saved : saved_repos_)
        if (comparable(saved) == wanted) return true;
    return false;
}

// Known repositories open at once. Other paths, including those without any work tree, join a
// queue that the user is asked about.
void Workspace::open_forwarded(std::vector<std::string> paths) {
    std::vector<std::string> known;
    for (auto& path : paths) {
        auto work_tree = git_work_tree_of(path);
        if (work_tree && is_known_repository(*work_tree))
            known.push_back(std::move(path));
        else
            forwarded_.push_back(std::move(path));
    }
    if (!known.empty()) discover_repositories(std::move(known));
    ask_next_forwarded();
    QWidget* top = window();
    top->show();
    // Raising alone would leave a minimised window minimised, so that flag is cleared while the
    // others, such as maximised, are kept.
    top->setWindowState((top->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    top->raise();
    top->activateWindow();
}

// Asks about one folder at a time. The front of the queue stays there until it is answered, and
// `asking_forwarded_` blocks a second prompt meanwhile.
void Workspace::ask_next_forwarded() {
    if (asking_forwarded_ || forwarded_.empty()) return;
    asking_forwarded_ = true;
    const std::string path = forwarded_.front();
    std::string detail = t("open-forwarded-detail", {{"path", text::lossy_utf8(path)}});
    // A repository made inside an open work tree is what a program working there would make.
    if (auto work_tree = git_work_tree_of(path)) {
        const fs::path inner = comparable(*work_tree);
        for (const RepoView* tab : tabs) {
            const fs::path outer = comparable(tab->repo.workdir);
            auto [end, rest] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
            // Skips tabs that do not contain the folder, and one that is the same folder. Whole
            // components are compared: "/a/b" contains "/a/b/c" but not "/a/bc".
            if (end != outer.end() || rest == inner.end()) continue;
            detail += "\n\n" + t("open-forwarded-nested", {{"repo", to_utf8(display_name(*tab))},
                                                           {"path", text::lossy_utf8(tab->repo.workdir)}});
            break;
        }
    }
    PromptRequest request{"open-forwarded-prompt",
                          tq("app-name"),
                          tq("open-forwarded-title", {{"name", folder_name(path)}}),
                          to_qstring(detail),
                          {tq("open-forwarded-confirm"), tq("cancel")},
                          PromptLevel::Warning};
    prompt(std::move(request), [self = QPointer<Workspace>(this)](std::optional<int> answer) {
        if (!self || self->forwarded_.empty()) return;
        std::string asked = std::move(self->forwarded_.front());
        self->forwarded_.pop_front();
        // Cleared before ask_next_forwarded runs below, which would otherwise return without
        // asking about the next folder.
        self->asking_forwarded_ = false;
        // 0 is the position of the confirm button in the request's list. Cancel, or closing the
        // prompt without an answer, drops the folder.
        if (answer == 0) self->discover_repositories({std::move(asked)});
        self->ask_next_forwarded();
    });
}

void Workspace::on_repo_view_event(RepoView* view, const std::string& common_dir,
                                   const RepoViewEvent& event) {
    (void)view;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, repo_event::OpenRepository>) {
                discover_repositories({e.path});
            } else if constexpr (std::is_same_v<E, repo_event::FetchSucceeded>) {
                // A successful fetch removes the mark of failed authentication for this key.
                fetch_auth_failed.erase(fetch_key(common_dir));
            } else if constexpr (std::is_same_v<E, repo_event::WatchLimitReached>) {
                // The notice is shown once, however many tabs run into the limit. This return
                // leaves only the visitor, not the whole method.
                if (watch_limit_shown) return;
                watch_limit_shown = true;
                toasts.push(t("toast-watch-limit"),
                            t("toast-watch-limit-detail", {{"command", WATCH_LIMIT_COMMAND}}));
            } else if constexpr (std::is_same_v<E, repo_event::ShowSidebar>) {
                if (!sidebar_hidden) return;
                sidebar_hidden = false;
                sync_tabs();
                save();
                relayout();
            }
        },
        event);
}

void Workspace::check_git() {
    git_check_task = ui::spawn(
        this, [] { return git::installed(); },
        [this](bool installed) {
            git_missing = !installed;
            empty_->set_git_missing(git_missing);
            update();
        });
}

void Workspace::on_settings_changed(const Settings& settings) {
    apply_theme(window());
    if (!same_git_program(settings.git_path, applied_git_path)) {
        applied_git_path = settings.git_path;
        // The program is replaced before check_git starts, so the check runs with the new setting.
        program::set_program(settings.git_path);
        check_git();
    }
    save();
    relayout();
    update();
}

// The widths are the stored ones, not those squeezed to fit the window, so a narrow window does
// not shrink them for good. `active` indexes `repos`, so both must come from the same list.
AppState Workspace::window_state() const {
    AppState state;
    for (const RepoView* view : tabs) state.repos.push_back(view->repo.workdir);
    state.active = active;
    state.sidebar_hidden = sidebar_hidden;
    state.rail_width = rail_width;
    state.sidebar_width = sidebar_width;
    return state;
}

void Workspace::save() {
    save_state(with_globals(window_state()));
    emit saved();
    // What is saved is what the chrome shows: the tabs, the widths, the sidebar and the settings.
    relayout();
}

// Must run after each change to `tabs` or `active`, or the stack would keep showing the earlier
// page. An index past the end shows the empty page.
void Workspace::sync_tabs() {
    // The tabs' bars show hints from the window's live key map.
    for (RepoView* tab : tabs) tab->keymap = options_.keymap;
    if (active < tabs.size())
        stack_->setCurrentWidget(tabs[active]);
    else
        stack_->setCurrentWidget(empty_);
    relayout();
}

void Workspace::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
    place_corner();
}

void Workspace::open_page(const QUrl& page) {
    // Only web pages are passed on. A link with another scheme, such as file:, is ignored.
    if (page.scheme() != "https" && page.scheme() != "http") return;
    if (options_.open_url)
        options_.open_url(page);
    else
        QDesktopServices::openUrl(page);
}

void Workspace::place_corner() {
    toast_view_->place();
    // The toasts are placed first because the update card sits above them: their top edge is its
    // lower limit, or the window's height when none are shown.
    if (update_card_)
        update_card_->place(!toast_view_->isHidden() ? toast_view_->geometry().top() : height());
}

void Workspace::toggle_settings() { settings_slot_->toggle(); }

// The qualified name calls the free function; the bare one would make this method call itself.
void Workspace::show_about() { tavrine::app::show_about(*this); }

void Workspace::open_licenses() {
    auto written = write_licenses();
    if (!written) {
        toasts.show(t("toast-licenses-failed"), written.error().full());
        update();
        return;
    }
    std::string page = (*written / "index.html").string();
    // Without a replacement opener the page goes to the desktop as a local file URL. It does not
    // pass through open_page, which would refuse that scheme.
    if (options_.open_file)
        options_.open_file(page);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(to_qstring(page)));
}

void Workspace::install_cli() {
    // /proc/self/exe is the link Linux keeps to the running program, used when no other way to
    // find it was given.
    install_command_link(*this, options_.executable ? options_.executable() : "/proc/self/exe");
}

void Workspace::confirm_remove_worktree(RepoView& view) {
    tavrine::app::confirm_remove_worktree(*this, view);
}

void Workspace::prompt(PromptRequest request, PromptAnswer answer) {
    if (options_.prompt)
        options_.prompt(this, std::move(request), std::move(answer));
    else
        show_prompt(this, std::move(request), std::move(answer));
}

// Fetching starts only with this call, not with the constructor. A second call replaces the
// earlier object.
void Workspace::start_auto_fetch(Clock* clock) { auto_fetch_ = std::make_unique<AutoFetch>(*this, clock); }

}  // namespace tavrine::app
