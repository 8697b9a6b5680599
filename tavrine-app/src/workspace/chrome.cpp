// The Workspace's window chrome: the title bar or rail, the width handles, the tab menus and the
// application menu, reordering tabs, the tab numbers and the window's own moves.
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "services/global.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/dispatch.h"
#include "ui/drag_views.h"
#include "ui/keymap.h"
#include "workspace/empty_state.h"
#include "workspace/tab_menu.h"
#include "workspace/tab_rail.h"
#include "workspace/tab_values.h"
#include "workspace/title_bar.h"
#include "workspace/window_chrome.h"
#include "workspace/window_layout.h"
#include "workspace/workspace.h"

namespace tavrine::app {

namespace {

constexpr std::chrono::milliseconds TAB_NUMBERS_DELAY{400};
constexpr int SIDEBAR_HANDLE_TOP = 44, HANDLE_WIDTH = 6;

// What the tabs show, to notice when a view's branch or counts changed under the window.
size_t tabs_signature(const std::vector<RepoView*>& tabs) {
    size_t h = tabs.size();
    // Each step depends on the hash so far, so swapping two tabs changes the result as well as
    // editing one of them.
    auto mix = [&](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    for (const RepoView* view : tabs) {
        // A line break stands for "no value": git allows none in a branch name, so a missing
        // branch can't be mistaken for a real or an empty one.
        mix(std::hash<std::string>()(view->meta.current_branch.value_or("\n")));
        mix(std::hash<std::string>()(view->meta.default_base.value_or("\n")));
        mix(std::hash<std::string>()(view->chosen_base.value_or("\n")));
        mix(view->meta.changed_count);
        mix(view->is_linked_worktree);
    }
    return h;
}

}  // namespace

// Creates the fixed widgets once: the title bar above a row of rail and page stack, with handles
// and menus floating over them. Which of them show, and where, is left to relayout().
void Workspace::build_chrome() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // relayout() takes a null title_bar_ to mean that nothing is built. From here on it runs in
    // full and uses the rail, handles and menus made below, so nothing in between may call it.
    title_bar_ = new TitleBar(*this, this);
    content_ = new QWidget(this);
    content_->setObjectName("workspace-content");
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rail_ = new TabRail(*this, content_);
    stack_ = new QStackedWidget(content_);
    empty_ = new EmptyState(stack_);
    stack_->addWidget(empty_);
    row->addWidget(rail_);
    row->addWidget(stack_, 1);
    column->addWidget(title_bar_);
    column->addWidget(content_, 1);
    // The handles are left out of the row layout because they straddle the seams between columns;
    // relayout() positions them by hand.
    rail_handle_ = new ResizeHandle("rail-resize", *this, content_);
    sidebar_handle_ = new ResizeHandle("sidebar-resize", *this, content_);
    tab_menu_ = new MenuPanel("tab-menu-list", this);
    context_menu_ = new MenuPanel("tab-context-menu", this);
    app_menu_ = new MenuPanel("app-menu", this);
    for (MenuPanel* panel : {tab_menu_, context_menu_, app_menu_})
        connect(panel, &MenuPanel::escaped, this, [this, panel] {
            // The state must be cleared before relayout(), which would otherwise open the panel
            // again. The application menu has no such state: its visibility is all there is.
            if (panel == tab_menu_) tab_menu_open = false;
            if (panel == context_menu_) tab_context_menu.reset();
            panel->hide();
            relayout();
            focus_active_tab();
        });
    chrome_filter_ = new ChromeFilter(*this);
    qApp->installEventFilter(chrome_filter_);

    // The views change their branch and counts without telling the window; a cheap look twice a
    // second keeps the tabs' labels, dots and counts current.
    auto* watch = new QTimer(this);
    watch->setInterval(500);
    // The lambda keeps the last signature between ticks. Without tabs the signature is 0, the same
    // as the starting value, so an empty window isn't laid out again.
    connect(watch, &QTimer::timeout, this, [this, seen = size_t(0)]() mutable {
        size_t now = tabs_signature(tabs);
        if (now == seen) return;
        seen = now;
        relayout();
    });
    watch->start();
}

// Compares addresses without reading through the pointer, so it can also be asked about a view
// that has since been closed; the answer is then nullopt.
std::optional<size_t> Workspace::index_of(const RepoView* tab) const {
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i] == tab) return i;
    return std::nullopt;
}

// Brings the widgets in line with the workspace's state: methods change fields such as
// tab_menu_open or sidebar_hidden and then call this. It can run at any time after build_chrome()
// and repeats harmlessly, except that open menus get their rows built anew.
void Workspace::relayout() {
    if (!title_bar_) return;
    const TabPosition position = Settings::global().tab_position;
    LayoutInput input;
    input.position = position;
    input.window_width = static_cast<float>(width());
    input.window_height = static_cast<float>(height());
    // An index past the end means no tab is active, so tabs[active] may be read only behind this
    // check.
    input.has_tab = active < tabs.size();
    input.sidebar_hidden = sidebar_hidden;
    input.rail_width = rail_width;
    input.sidebar_width = sidebar_width;
    const WindowLayout layout = window_layout(input);
    if (input.has_tab) apply_layout(*tabs[active], input, layout);

    title_bar_->setVisible(position == TabPosition::Top);
    rail_->setVisible(position == TabPosition::Left);
    if (position == TabPosition::Top)
        title_bar_->refresh();
    else
        rail_->refresh(layout.rail, layout.rail_collapsed);

    const int h = content_->height();
    rail_handle_->setVisible(position == TabPosition::Left);
    // Centred on the seam: with a rail 200 wide and a handle of 6, the handle starts at 197 and
    // ends at 203.
    rail_handle_->setGeometry(static_cast<int>(layout.rail) - HANDLE_WIDTH / 2, 0, HANDLE_WIDTH, h);
    sidebar_handle_->setVisible(!layout.sidebar_gone);
    // The seam lies at rail plus sidebar width, since the sidebar begins where the rail ends. The
    // height is held at 0 for content shorter than the handle's top offset.
    sidebar_handle_->setGeometry(static_cast<int>(layout.rail + layout.sidebar) - HANDLE_WIDTH / 2,
                                 SIDEBAR_HANDLE_TOP, HANDLE_WIDTH, std::max(0, h - SIDEBAR_HANDLE_TOP));
    // Raised on each pass, since the handles overlap their neighbours and would get no mouse
    // events from underneath them.
    rail_handle_->raise();
    sidebar_handle_->raise();
    rail_handle_->update();
    sidebar_handle_->update();

    // The tab menus exist in the Top layout only, and a menu whose tab went goes with it.
    if (position != TabPosition::Top) {
        tab_menu_open = false;
        tab_context_menu.reset();
    }
    if (tab_menu_open && !title_bar_->tab_menu_shown() && tabs.empty()) tab_menu_open = false;
    if (tab_menu_open) {
        std::vector<MenuRow> rows;
        // The rows capture plain indexes, which hold only for the present tab order; whatever
        // reorders or closes tabs has to end in a relayout so that they are rebuilt.
        for (size_t i = 0; i < tabs.size(); ++i) {
            TabFacts facts = tab_facts(*tabs[i]);
            MenuRow row;
            row.id = QStringLiteral("tab-menu-item-%1").arg(i);
            row.label = facts.name;
            if (facts.branch) row.detail = to_qstring(*facts.branch);
            row.key = tab_shortcut(i, keymap());
            row.selected = i == active;
            row.run = [this, i] { activate_tab(i); };
            rows.push_back(std::move(row));
        }
        tab_menu_->set_rows(std::move(rows), 300, 0, 420 + 8);
        // The anchor is the button's right edge, 26 pixels below its top, converted from title bar
        // to window coordinates; a button with its top at 8 gives y = 34 inside the bar.
        const QRectF button = title_bar_->element("tab-menu");
        const QPoint anchor = title_bar_->mapTo(
            this, QPoint(static_cast<int>(button.right()), static_cast<int>(button.top()) + 26));
        tab_menu_->open_at(anchor, true);
    } else {
        tab_menu_->hide();
    }
    rebuild_context_menu();
    title_bar_->update();
}

// Makes the context menu match tab_context_menu: hidden when that is empty, otherwise rebuilt for
// the tab's present index and opened at the stored point. relayout() calls it on each run, so
// which items are enabled follows tabs being opened, closed or moved.
void Workspace::rebuild_context_menu() {
    if (!tab_context_menu) {
        context_menu_->hide();
        return;
    }
    // The menu remembers its tab by pointer because indexes shift. If the tab is gone, the state
    // is cleared here before anything reads through that pointer.
    auto index = index_of(tab_context_menu->tab);
    if (!index) {
        tab_context_menu.reset();
        context_menu_->hide();
        return;
    }
    const size_t l = *index;
    const RepoView* tab = tabs[l];
    const QPoint at = tab_context_menu->at;
    auto item = [&](const char* id, const char* label, bool enabled, std::function<void()> run) {
        MenuRow row;
        row.id = QLatin1String(id);
        row.label = tq(label);
        row.enabled = enabled;
        // A disabled row gets no action at all, so it can't do anything even if it is somehow
        // triggered.
        if (enabled)
            row.run = [this, at, run = std::move(run)] {
                // A menu opened since this one was built is left alone.
                if (!tab_context_menu || tab_context_menu->at != at) return;
                // Cleared before the action, because the action may itself lay the window out, and
                // that would open this menu again.
                tab_context_menu.reset();
                run();
                relayout();
            };
        return row;
    };
    MenuRow separator;
    separator.separator = true;
    std::vector<MenuRow> rows;
    MenuRow close = item("tab-close", "tab-close", true, [this, l] { close_tab(l); });
    // The shortcut hint is shown on the active tab's menu alone, as the hint is for closing the
    // current tab.
    if (l == active) close.key = close_tab_hint(keymap());
    rows.push_back(std::move(close));
    rows.push_back(
        item("tab-close-others", "tab-close-others", tabs.size() >= 2, [this, l] { close_other_tabs(l); }));
    // Enabled only when something lies to the right: with three tabs, index 2 gives 3 < 3 and the
    // item is greyed out.
    rows.push_back(item("tab-close-right", "tab-close-right", l + 1 < tabs.size(),
                        [this, l] { close_tabs_right_of(l); }));
    rows.push_back(separator);
    rows.push_back(item("tab-reveal", "tab-reveal-file-manager", true, [this, l] { reveal_tab(l); }));
    rows.push_back(item("tab-copy-path", "tab-copy-path", true, [this, l] { copy_tab_path(l); }));
    if (tab->is_linked_worktree) {
        rows.push_back(separator);
        // The signal carries the view rather than its index, so the receiver isn't tied to the tab
        // order.
        RepoView* target = tabs[l];
        rows.push_back(item("tab-remove-worktree", "tab-remove-worktree", true,
                            [this, target] { emit remove_worktree_requested(target); }));
    }
    context_menu_->set_rows(std::move(rows), 0, 220, 10000);
    context_menu_->open_at(at, false);
}

// Called while a tab is dragged over position `to`. The first call for a tab records it in
// dragged_tab and lays out once; later calls act only when reorder_target() names a new place, so
// small pointer moves neither save nor redraw.
void Workspace::move_tab(size_t to, const RepoView* dragged, double pointer, double origin, double extent) {
    if (!dragged) return;
    if (dragged_tab != dragged) {
        dragged_tab = dragged;
        relayout();
    }
    auto from = index_of(dragged);
    if (!from) return;
    auto target = reorder_target(*from, to, tabs.size(), pointer, origin, extent);
    if (!target) return;
    RepoView* view = tabs[*from];
    tabs.erase(tabs.begin() + static_cast<ptrdiff_t>(*from));
    // The target is the index after removal, so no correction is needed: moving index 0 of A, B, C
    // to 2 leaves B, C, then inserts at the end for B, C, A.
    tabs.insert(tabs.begin() + static_cast<ptrdiff_t>(*target), view);
    // active is an index, so it has to be remapped after the move or a different view could become
    // the active one.
    active = active_after_move(active, *from, *target);
    save();
    relayout();
}

// Shows the tab numbers once Control has been held alone for the delay. The comparison is exact,
// so Control with Shift counts as a release: it cancels a pending display and hides numbers
// already shown.
void Workspace::on_modifiers(Qt::KeyboardModifiers modifiers) {
    if (modifiers == Qt::ControlModifier) {
        if (show_tab_numbers || tab_numbers_task != 0) return;
        const uint64_t number = next_generation();
        tab_numbers_task = number;
        Clock& clock = options_.clock ? *options_.clock : view_clock();
        clock.after(TAB_NUMBERS_DELAY, this, [this, number] {
            // Timers aren't cancelled, only outdated. Press at 0 ms, release at 200, press again
            // at 300: the first timer fires at 400, finds another number and stops; the second
            // shows the numbers at 700.
            if (tab_numbers_task != number) return;
            tab_numbers_task = 0;
            show_tab_numbers = true;
            relayout();
        });
        return;
    }
    tab_numbers_task = 0;
    if (show_tab_numbers) {
        show_tab_numbers = false;
        relayout();
    }
}

// Arms a window move when the left button goes down inside the title bar's height. The move itself
// waits for the pointer to travel, so a plain click or double click doesn't drag the window.
void Workspace::on_pointer_press(Qt::MouseButton button, QPointF window_pos) {
    if (button == Qt::LeftButton) pointer_near_top = window_pos.y() < TITLEBAR_HEIGHT;
}

void Workspace::on_pointer_move(Qt::MouseButtons buttons) {
    // Any move disarms, whether or not it leads to a window move, so one press starts at most one.
    // The window system then takes over the drag and the release may not arrive here.
    const bool armed = std::exchange(pointer_near_top, false);
    if (!armed || !(buttons & Qt::LeftButton)) return;
    if (options_.start_system_move) {
        options_.start_system_move();
    } else if (QWindow* handle = window()->windowHandle()) {
        handle->startSystemMove();
    }
}

void Workspace::on_pointer_release(Qt::MouseButton button) {
    if (button == Qt::LeftButton) pointer_near_top = false;
}

void Workspace::mousePressEvent(QMouseEvent* event) {
    on_pointer_press(event->button(), event->position());
    QWidget::mousePressEvent(event);
}

void Workspace::mouseMoveEvent(QMouseEvent* event) {
    on_pointer_move(event->buttons());
    QWidget::mouseMoveEvent(event);
}

void Workspace::mouseReleaseEvent(QMouseEvent* event) {
    on_pointer_release(event->button());
    QWidget::mouseReleaseEvent(event);
}

void Workspace::toggle_maximized() {
    QWidget* top = window();
    if (top->isMaximized())
        top->showNormal();
    else
        top->showMaximized();
    relayout();
}

void Workspace::start_resize(Qt::Edges edges) {
    if (options_.start_system_resize) {
        options_.start_system_resize(edges);
    } else if (QWindow* handle = window()->windowHandle()) {
        handle->startSystemResize(edges);
    }
}

void Workspace::toggle_tab_menu(bool from_keyboard, QPoint click_at) {
    // A press on the button while the menu is open first reaches press_outside_menus(), which
    // closes it and stores the point. The click at that same point must then not toggle, or the
    // menu would reopen at once. The keyboard is exempt.
    if (from_keyboard || !tab_menu_dismissed_at || *tab_menu_dismissed_at != click_at)
        tab_menu_open = !tab_menu_open;
    // The stored point serves for one toggle only, so a later click at the same spot works
    // normally.
    tab_menu_dismissed_at.reset();
    relayout();
}

void Workspace::open_tab_context_menu(const RepoView* tab, QPoint at) {
    // Only one of the two tab menus is open at a time.
    tab_menu_open = false;
    tab_context_menu = TabContextMenu{tab, at};
    relayout();
}

void Workspace::close_tab_menus() {
    tab_menu_open = false;
    tab_context_menu.reset();
    app_menu_->hide();
    relayout();
}

namespace {
bool outside(const MenuPanel* panel, QPointF global) {
    // A hidden panel is never "outside", so presses don't count as dismissing a menu that isn't
    // there. The test uses the panel's box, in panel coordinates, rather than the whole widget.
    return panel->isVisible() && !panel->box().contains(panel->mapFromGlobal(global).toPoint());
}
}  // namespace

void Workspace::press_outside_menus(QPointF global) {
    const QPoint at = mapFromGlobal(global).toPoint();
    bool changed = false;
    if (tab_menu_open && outside(tab_menu_, global)) {
        tab_menu_open = false;
        // Kept for toggle_tab_menu(), in workspace coordinates, so its click_at has to be given in
        // the same ones.
        tab_menu_dismissed_at = at;
        changed = true;
    }
    if (tab_context_menu && outside(context_menu_, global)) {
        tab_context_menu.reset();
        changed = true;
    }
    if (outside(app_menu_, global)) {
        // The menu button toggles the menu itself.
        auto on_button = [&](QWidget* host, const QRectF& button) {
            return host->isVisible() && button.contains(host->mapFromGlobal(global));
        };
        if (!on_button(title_bar_, title_bar_->element("window-menu")) &&
            !on_button(rail_, rail_->element("window-menu")))
            app_menu_->hide();
    }
    if (changed) relayout();
}

void Workspace::close_other_tabs(size_t keep) {
    if (active >= tabs.size() || keep >= tabs.size()) return;
    // The pointer is taken before the list changes, because `keep` no longer fits once the list
    // shrinks to one entry.
    RepoView* kept = tabs[keep];
    for (RepoView* view : tabs) {
        if (view == kept) continue;
        stack_->removeWidget(view);
        // Deletion is put off to the event loop, so a view whose own event led here isn't
        // destroyed while its code is still running.
        view->deleteLater();
    }
    tabs = {kept};
    activate_tab(0);
}

void Workspace::close_tabs_right_of(size_t keep) {
    if (active >= tabs.size() || keep >= tabs.size()) return;
    const size_t was_active = active;
    for (size_t i = keep + 1; i < tabs.size(); ++i) {
        stack_->removeWidget(tabs[i]);
        tabs[i]->deleteLater();
    }
    tabs.resize(keep + 1);
    // An active tab that survives stays active; otherwise the kept one takes over. With keep = 1,
    // active 0 stays 0, while active 3 becomes 1.
    activate_tab(was_active <= keep ? was_active : keep);
}

void Workspace::copy_tab_path(size_t index) {
    if (index >= tabs.size()) return;
    QGuiApplication::clipboard()->setText(to_qstring(tabs[index]->repo.workdir));
    // The message appears in the active tab even when another tab's path was copied, because that
    // is the view on screen.
    if (active < tabs.size()) tabs[active]->flash_message(t("flash-copied-repo-path"));
}

void Workspace::reveal_tab(size_t index) {
    if (index >= tabs.size()) return;
    const std::string path = tabs[index]->repo.workdir;
    if (options_.reveal_path) {
        options_.reveal_path(path);
        return;
    }
    // The desktop's file manager shows the folder selected; without one, the folder itself opens.
    const QUrl folder = QUrl::fromLocalFile(to_qstring(path));
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{folder.toString()} << QString();
    // Asynchronous with a limit of three seconds, so a slow file manager doesn't freeze the
    // window. A timeout arrives as an error like any other and leads to the fallback.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [folder](QDBusPendingCallWatcher* w) {
        if (w->isError()) QDesktopServices::openUrl(folder);
        w->deleteLater();
    });
}

std::vector<ui::Menu> Workspace::app_menus() const {
    if (options_.menus) return options_.menus();
    return ui::build_menus();
}

bool Workspace::app_menu_open() const { return app_menu_ && app_menu_->isVisible(); }

void Workspace::open_app_menu(QPoint at) {
    // A second call closes the menu. That is why press_outside_menus() leaves presses on the menu
    // button alone: hiding the panel there would make this call open it again.
    if (app_menu_->isVisible()) {
        app_menu_->hide();
        return;
    }
    std::vector<MenuRow> rows;
    QPointer<Workspace> self(this);
    for (const ui::Menu& menu : app_menus()) {
        if (!rows.empty()) {
            MenuRow separator;
            separator.separator = true;
            rows.push_back(separator);
        }
        MenuRow heading;
        heading.heading = true;
        heading.label = to_qstring(menu.title);
        rows.push_back(std::move(heading));
        for (const ui::MenuItem& item : menu.items) {
            MenuRow row;
            if (item.is_separator()) {
                row.separator = true;
                rows.push_back(std::move(row));
                continue;
            }
            row.label = to_qstring(item.label);
            if (keymap())
                if (std::string hint = keymap()->hint(*item.action); !hint.empty())
                    row.key = to_qstring(hint);
            const ui::ActionId action = *item.action;
            // Chosen items go through the same path as their keystrokes, from the focused widget.
            row.run = [self, action] {
                if (!self) return;
                // Hidden first, because the panel took the focus when it opened and the action is
                // meant to start from the widget in use before it.
                self->app_menu_->hide();
                ui::dispatch_action(ui::dispatch_start(self->window()), action);
            };
            rows.push_back(std::move(row));
        }
    }
    // The list may fill the space below the anchor less a margin of 8, but never less than 120: in
    // a window 600 high, y = 40 allows 552 and y = 550 still allows 120.
    app_menu_->set_rows(std::move(rows), 0, 240, std::max(120, height() - at.y() - 8));
    app_menu_->open_at(at, false);
    app_menu_->setFocus();
}

// Shows a copy of the tab that follows the pointer. The first position creates it, later ones move
// it, and a missing tab or position removes it, so a drag has to end with such a call.
void Workspace::drag_tab_ghost(const RepoView* tab, std::optional<QPoint> window_pos) {
    if (!tab || !window_pos) {
        delete tab_ghost_;
        tab_ghost_ = nullptr;
        return;
    }
    if (!tab_ghost_) {
        ui::DraggedTab dragged;
        dragged.name = display_name(*tab);
        const auto bits = reinterpret_cast<uintptr_t>(tab);
        // The view's address serves as an identity, split into low and high halves. Widening to 64
        // bits first keeps the shift by 32 defined where pointers have only 32 bits.
        dragged.id = {static_cast<uint32_t>(bits), static_cast<uint32_t>(static_cast<uint64_t>(bits) >> 32)};
        dragged.color = tab_colors(app::palette())[tab_color_index(dragged.name)];
        tab_ghost_ = new ui::DraggedTabView(dragged, this);
        // The ghost lies under the pointer and would otherwise intercept the mouse events of the
        // drag.
        tab_ghost_->setAttribute(Qt::WA_TransparentForMouseEvents);
        tab_ghost_->resize(tab_ghost_->sizeHint());
        tab_ghost_->show();
    }
    // Holds the ghost 12 pixels in from its left edge and halfway down: at height 30, a pointer at
    // (100, 50) puts its corner at (88, 35).
    tab_ghost_->move(*window_pos - QPoint(12, tab_ghost_->height() / 2));
    tab_ghost_->raise();
}

}  // namespace tavrine::app
