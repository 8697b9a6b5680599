/*
 * Shows the command palette on a see-through widget that covers the whole workspace, and carries
 * out what is picked in it. Opening gathers the entries from the focused view's key contexts and
 * the active tab, then connects the palette's raised signal to on_palette_event, which closes the
 * palette first and acts afterwards. No pointer to the open palette is stored: it is found among
 * the workspace's children by object name, so that name decides whether a palette counts as open.
 */
#include "workspace/palette_slot.h"

#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include "diff_view/diff_view.h"
#include "repo_view/repo_view.h"
#include "ui/dispatch.h"
#include "ui/text_input.h"
#include "workspace/workspace.h"

namespace tavrine::app {

namespace {

constexpr const char* SCRIM_ID = "palette-scrim";

// The index is checked against the list, so with no tabs an active of 0 gives null.
RepoView* active_tab(const Workspace& w) { return w.active < w.tabs.size() ? w.tabs[w.active] : nullptr; }

}  // namespace

PaletteSlot::PaletteSlot(Workspace& workspace, std::vector<PaletteEntry> entries)
    : QWidget(&workspace), workspace_(workspace) {
    setObjectName(SCRIM_ID);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    palette_ = new CommandPalette(std::move(entries), this);
    // The slot is no part of a layout, so it has to watch the workspace's resizes to keep covering
    // it.
    workspace.installEventFilter(this);
    place();
}

// Covers the workspace and centres the palette: with a width of 1000 and a palette 600 wide, left
// is 200. The top is moved up by SHADOW, and raise keeps the slot above its sibling widgets.
void PaletteSlot::place() {
    setGeometry(workspace_.rect());
    QSize size = palette_->sizeHint();
    int left = (width() - size.width()) / 2;
    palette_->setGeometry(left, PALETTE_TOP - CommandPalette::SHADOW, size.width(), size.height());
    raise();
}

bool PaletteSlot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &workspace_ && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

// Accepting the press keeps it from travelling on to the workspace underneath.
void PaletteSlot::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Closing without an event: the window just takes the focus back.
    close_command_palette(workspace_);
}

PaletteSlot* palette_slot(const Workspace& workspace) {
    return workspace.findChild<PaletteSlot*>(SCRIM_ID, Qt::FindDirectChildrenOnly);
}

// Has to run before the palette takes the focus. The key contexts start at the active tab's diff
// view, or at the workspace when there is none; without a tab no snapshot is passed.
std::vector<PaletteEntry> window_palette_entries(Workspace& workspace) {
    RepoView* tab = active_tab(workspace);
    QWidget* focus = tab && tab->diff_view ? static_cast<QWidget*>(tab->diff_view) : &workspace;
    std::vector<ui::KeyContext> chain = ui::context_chain(focus);
    if (!tab) return build_palette_entries(workspace.keymap(), chain, nullptr);

    PaletteTab snapshot;
    if (const auto* branch = std::get_if<scope::Branch>(&tab->scope))
        snapshot.branch_changes = branch->changes;
    // Either a base picked for this tab or the repository's default one will do.
    snapshot.knows_base = tab->chosen_base.has_value() || tab->meta.default_base.has_value();
    snapshot.sent_before = tab->handoff.has_sent;
    snapshot.current_branch = tab->meta.current_branch;
    auto branches = tab->meta.branches;
    auto commits = tab->meta.commits;
    snapshot.branches = *branches;
    snapshot.commits = *commits;
    std::vector<std::string> files;
    if (tab->diff_view) {
        const auto& model = tab->diff_view->shown_model();
        // The model may be missing, or have no shared part yet; the file list then stays empty.
        if (model && model->shared) {
            files.reserve(model->shared->files.size());
            for (const auto& file : model->shared->files) files.push_back(file->path);
        }
    }
    snapshot.files = files;
    return build_palette_entries(workspace.keymap(), chain, &snapshot);
}

// Does nothing when no palette is open. Clearing the name makes palette_slot return null from then
// on, so a second close is harmless and a new palette can open before the old widget is deleted.
void close_command_palette(Workspace& workspace) {
    PaletteSlot* slot = palette_slot(workspace);
    if (!slot) return;
    // Out of the slot at once; the widget itself goes once the event that closed it has been handled.
    slot->setObjectName(QString());
    slot->hide();
    slot->deleteLater();
    workspace.focus_active_tab();
    workspace.update();
}

void open_command_palette(Workspace& workspace) {
    // Works as a toggle: asking for the palette while it is open closes it.
    if (palette_slot(workspace)) {
        close_command_palette(workspace);
        return;
    }
    auto* slot = new PaletteSlot(workspace, window_palette_entries(workspace));
    QPointer<Workspace> window(&workspace);
    QObject::connect(slot->palette(), &CommandPalette::raised, &workspace, [window](const PaletteEvent& e) {
        if (window) on_palette_event(*window, e);
    });
    slot->show();
    // Shown first, then focused, so that typing goes straight into the query.
    slot->palette()->query()->focus();
    workspace.update();
}

// Closing comes first, so the focus is back in the active tab before the choice is acted on. An
// event other than Chosen ends there.
void on_palette_event(Workspace& workspace, const PaletteEvent& event) {
    close_command_palette(workspace);
    const auto* chosen = std::get_if<palette_event::Chosen>(&event);
    if (!chosen) return;
    const PaletteAction& action = chosen->action;

    if (const auto* command = std::get_if<palette_action::Command>(&action)) {
        // After this update, from wherever the focus now is: the command acts as its key would.
        QPointer<Workspace> window(&workspace);
        // Copied out, since the event may be gone when the timer fires.
        ui::ActionId id = command->action;
        QTimer::singleShot(0, &workspace, [window, id] {
            if (window) ui::dispatch_action(ui::dispatch_start(window), id);
        });
        return;
    }
    // These three lead to something in the sidebar, so one hidden for the whole window is brought
    // back and that change saved. Showing changes or picking a branch leaves it as it is.
    bool needs_sidebar = std::holds_alternative<palette_action::Pane>(action) ||
                         std::holds_alternative<palette_action::File>(action) ||
                         std::holds_alternative<palette_action::Commit>(action);
    if (needs_sidebar && workspace.sidebar_hidden) {
        workspace.sidebar_hidden = false;
        workspace.save();
        workspace.update();
    }
    RepoView* tab = active_tab(workspace);
    if (!tab) return;
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, palette_action::ShowChanges>) {
                tab->set_changes(a.changes);
            } else if constexpr (std::is_same_v<A, palette_action::Pane>) {
                // The tab has a hidden flag of its own, apart from the workspace's, and is asked
                // through an event to show its sidebar.
                if (tab->sidebar_hidden) tab->emit_event(repo_event::ShowSidebar{});
                if (tab->sidebar_pane != a.pane) {
                    tab->sidebar_pane = a.pane;
                    tab->request_redraw();
                }
            } else if constexpr (std::is_same_v<A, palette_action::Branch>) {
                tab->pick_branch(a.name);
            } else if constexpr (std::is_same_v<A, palette_action::File>) {
                if (tab->sidebar_pane != SidebarPane::Files) {
                    tab->sidebar_pane = SidebarPane::Files;
                    tab->request_redraw();
                }
                // The pane is switched before this, so the file list is already the chosen pane
                // when the diff view moves to the file.
                if (tab->diff_view) tab->diff_view->reveal_file(a.path);
            } else if constexpr (std::is_same_v<A, palette_action::Commit>) {
                tab->show_in_graph(short_id(a.id), a.id);
            }
        },
        action);
}

}  // namespace tavrine::app
