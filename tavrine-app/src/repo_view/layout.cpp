/*
 * Builds the tab's widgets once and afterwards derives their look from the view's fields. User
 * input goes the other way: handlers change a field or call the view, and the next sync shows the
 * result, so a widget changed directly would be overruled. The sidebar is made late, by the first
 * sync that finds it wanted and the view visible. Popovers are children of the window rather than
 * of the tab, so the frame has to remove them itself when the tab is hidden or destroyed.
 */
#include "repo_view/layout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "diff_view/diff_view.h"
#include "repo_view/banner.h"
#include "repo_view/choosers.h"
#include "repo_view/file_menu.h"
#include "repo_view/repo_view.h"
#include "repo_view/scope_bar.h"
#include "repo_view/send_control.h"
#include "repo_view/status_bar.h"
#include "repo_view/sync_control.h"
#include "services/fonts.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "sidebar/sidebar.h"
#include "ui/dispatch.h"
#include "ui/floating_card.h"
#include "ui/text_input.h"

namespace tavrine::app {

namespace {

// A surface filled with one role and a 1 px border on one side.
class Surface : public QWidget {
public:
    Surface(const char* name, Role fill, Qt::Edge border, QWidget* parent)
        : QWidget(parent), fill_(fill), border_(border) {
        setObjectName(name);
    }

protected:
    // The line lies inside the widget's own rectangle, so a layout placed on a Surface leaves a 1
    // px margin on that side to keep children from covering it. Edges other than bottom and right
    // get no line.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), role_color(fill_));
        QColor line = role_color(Role::Border);
        if (border_ == Qt::BottomEdge) painter.fillRect(QRect(0, height() - 1, width(), 1), line);
        if (border_ == Qt::RightEdge) painter.fillRect(QRect(width() - 1, 0, 1, height()), line);
    }

private:
    Role fill_;
    Qt::Edge border_;
};

// Built anew at every sync, because the tooltip follows `sidebar_hidden`.
FrameElement toggle_element(const RepoView& view) {
    FrameElement e;
    e.id = "toggle-sidebar";
    e.width = 28;
    e.height = 28;
    e.radius = 6;
    e.trail_icon = Icon::Sidebar;
    e.trail_color = Role::TextSecondary;
    e.trail_size = 16;
    e.clickable = true;
    e.hover_background = Role::Hover;
    e.tooltip = t(view.sidebar_hidden ? "sidebar-show" : "sidebar-hide");
    e.key_hint = frame_hint(view, ui::actions::tavrine::ToggleSidebar);
    return e;
}

}  // namespace

DiffColumn::DiffColumn(QWidget* parent) : QWidget(parent) {
    setObjectName("diff-column");
    sync_ = new SyncNoticeCard(this);
    failure_ = new CommitFailureCard(this);
    error_ = new LoadErrorCard(this);
}

void DiffColumn::set_diff(QWidget* diff) {
    diff_ = diff;
    diff_->setParent(this);
    // Later children paint above earlier ones: the diff first, then the notices in their order.
    diff_->lower();
    // Changing a widget's parent hides it, so it has to be shown again.
    diff_->show();
    place();
}

// A card's text is set only while its state is present; a hidden card keeps its old one. Placing
// comes last because the card heights are asked for anew and can change with the text.
void DiffColumn::set_notices(const std::optional<std::string>& sync,
                             const std::optional<FailedCommit>& commit_failure,
                             const std::optional<std::string>& load_error) {
    if (sync) sync_->set_text(*sync);
    sync_->setVisible(sync.has_value());
    if (commit_failure) failure_->set_failure(*commit_failure);
    failure_->setVisible(commit_failure.has_value());
    if (load_error) error_->set_text(*load_error);
    error_->setVisible(load_error.has_value());
    place();
}

void DiffColumn::resizeEvent(QResizeEvent*) { place(); }

void DiffColumn::place() {
    if (diff_) diff_->setGeometry(rect());
    int w = width();
    // At most nine tenths of the column: 400 px allows 360. The card keeps 16 px from the right
    // edge, so its left edge is found by subtracting its width.
    int sync_w = std::min(SyncNoticeCard::MAX_WIDTH, static_cast<int>(w * 0.9));
    sync_->setGeometry(NoticeSurface::around(QRect(w - 16 - sync_w, 16, sync_w, sync_->card_height(sync_w))));
    // 24 px is kept free on each side. A column narrower than 48 px gives 0 instead of a negative
    // width.
    int across = std::max(0, w - 48);
    // The failure card is told to stay within 85% of the height, so 850 px in a column of 1000.
    int limit = static_cast<int>(height() * 0.85);
    failure_->setGeometry(NoticeSurface::around(QRect(24, 24, across, failure_->card_height(across, limit))));
    error_->setGeometry(NoticeSurface::around(QRect(24, 24, across, error_->card_height(across))));
}

RepoFrame::RepoFrame(RepoView& view) : QObject(&view), view_(view) {
    setObjectName("repo-frame");
    auto* column = new QVBoxLayout(&view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    top_bar_ = new Surface("scope-bar", Role::BarBg, Qt::BottomEdge, &view);
    top_bar_->setFixedHeight(TOP_BAR_HEIGHT);
    auto* bar = new QHBoxLayout(top_bar_);
    // The bottom margin keeps the controls off the bar's border line, leaving them 43 of the 44
    // px.
    bar->setContentsMargins(8, 0, 12, 1);
    bar->setSpacing(12);
    toggle_ = new FrameItem(toggle_element(view), top_bar_);
    toggle_->setFixedSize(28, 28);
    connect(toggle_, &FrameItem::clicked, this,
            [this](QPointF) { ui::dispatch_action(&view_, ui::actions::tavrine::ToggleSidebar); });
    scope_bar_ = new ScopeBarWidget(view, top_bar_);
    scope_bar_->setMinimumWidth(0);
    // With its width hint ignored and no minimum, a long scope sentence cannot force the window
    // wider; the stretch of 1 below gives the bar whatever the other controls leave.
    scope_bar_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Both slots start hidden and are shown by sync. A hidden widget takes neither width nor
    // spacing in the row.
    sync_slot_ = new QWidget(top_bar_);
    sync_slot_->setObjectName("sync-control");
    sync_slot_->hide();
    auto* sync_row = new QHBoxLayout(sync_slot_);
    sync_row->setContentsMargins(0, 0, 0, 0);
    sync_control_ = new SyncControl(view, sync_slot_);
    sync_row->addWidget(sync_control_, 0, Qt::AlignVCenter);
    send_slot_ = new QWidget(top_bar_);
    send_slot_->setObjectName("send-control");
    send_slot_->hide();
    auto* send_layout = new QHBoxLayout(send_slot_);
    send_layout->setContentsMargins(0, 0, 0, 0);
    send_ = new SendControl(send_slot_);
    send_layout->addWidget(send_);
    connect(send_, &SendControl::send_clicked, this, [this] { view_.send_feedback(); });
    connect(send_, &SendControl::back_clicked, this, [this] { view_.go_back_to_review(); });
    bar->addWidget(toggle_, 0, Qt::AlignVCenter);
    bar->addWidget(scope_bar_, 1);
    bar->addWidget(sync_slot_);
    bar->addWidget(send_slot_);
    column->addWidget(top_bar_);

    // Takes no room until an operation is in progress.
    banner_ = new OperationBanner(view, &view);
    column->addWidget(banner_);

    content_ = new QWidget(&view);
    content_->setObjectName("content-row");
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    diff_column_ = new DiffColumn(content_);
    diff_column_->set_diff(view.diff_view);
    row->addWidget(diff_column_, 1);
    column->addWidget(content_, 1);

    status_bar_ = new StatusBar(view, &view);
    column->addWidget(status_bar_);
    // Closing clears the view's field, not the card: the card is hidden by the next sync, and
    // hiding it alone would let that sync bring it back.
    connect(diff_column_->sync_notice(), &SyncNoticeCard::closed, this, [this] {
        view_.sync_notice.reset();
        view_.request_redraw();
    });
    connect(diff_column_->commit_failure(), &CommitFailureCard::closed, this, [this] {
        view_.commit_failure.reset();
        view_.request_redraw();
    });
    // The old failure is cleared before the signal goes out, so a new one set by a receiver is not
    // wiped here.
    connect(diff_column_->commit_failure(), &CommitFailureCard::commit_without_hooks, this, [this] {
        view_.commit_failure.reset();
        view_.request_redraw();
        emit view_.commit_without_hooks_requested();
    });

    // The loose text fields belong to sidebar panes; until the sidebar holds them they stay out of sight.
    view.installEventFilter(this);
    for (QWidget* field :
         {static_cast<QWidget*>(view.files_filter), static_cast<QWidget*>(view.commit_summary),
          static_cast<QWidget*>(view.commit_description)})
        if (field) field->hide();
}

// Deleted at once rather than later, since the popovers were built with a reference to the view. A
// pointer whose popover already went with the window reads null, and deleting null does nothing.
RepoFrame::~RepoFrame() {
    // The popovers live on the window, which outlives the tab.
    delete picker_.data();
    delete changes_menu_.data();
    delete file_menu_.data();
}

// Returns false on every path, so the view still handles its events itself. Show needs a sync
// because make_sidebar is held back while the view is not visible.
bool RepoFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &view_) return false;
    if (event->type() == QEvent::Show) sync();
    // The popovers live on the window: a tab going to the background takes its own away.
    if (event->type() == QEvent::Hide && (view_.branch_picker || view_.changes_menu_open || view_.file_menu ||
                                          view_.status_menu_open || view_.sync_menu_open)) {
        // The fields are cleared first and sync then drops the widgets; with the fields left set,
        // sync would keep the popovers up.
        view_.branch_picker.reset();
        view_.changes_menu_open = false;
        view_.sync_menu_open = false;
        view_.file_menu.reset();
        view_.status_menu_open = false;
        sync();
    }
    return false;
}

// For a view without a parent this is the view itself.
QWidget* RepoFrame::overlay_parent() const { return view_.window(); }

QWidget* RepoFrame::status_bar_slot() const { return status_bar_; }
QWidget* RepoFrame::banner_slot() const { return banner_; }

// Called by sync only while `sidebar_` is null, so the column is built once and from then on
// merely shown or hidden.
void RepoFrame::make_sidebar() {
    sidebar_ = new Surface("sidebar", Role::PanelBg, Qt::RightEdge, content_);
    auto* panes = new QVBoxLayout(sidebar_);
    panes->setContentsMargins(0, 0, 1, 0);
    panes->setSpacing(0);
    // The panes with their tab bar; the filter field goes to the Files pane, the commit box with its
    // fields to the bottom of that pane.
    auto* files = new QWidget(sidebar_);
    files->setObjectName("sidebar-files");
    auto* files_layout = new QVBoxLayout(files);
    files_layout->setContentsMargins(0, 0, 0, 0);
    if (view_.files_filter) {
        auto* pane = new Sidebar(view_.files_filter, files);
        pane->setObjectName("sidebar-panes");
        files_layout->addWidget(pane);
        view_.attach_sidebar(pane);
    }
    panes->addWidget(files, 1);
    // Index 0 puts the column left of the diff column, which the constructor added first. The cast
    // relies on the constructor having given `content_` a QHBoxLayout.
    static_cast<QHBoxLayout*>(content_->layout())->insertWidget(0, sidebar_);
}

void RepoFrame::sync() {
    ++syncs_;
    // Made by the first draw that shows it: a tab opened with the sidebar hidden has none until then.
    if (!view_.sidebar_hidden && !sidebar_ && view_.isVisible()) make_sidebar();
    if (sidebar_) {
        // A stored width of zero or less falls back to 280; fractions are cut, so 300.7 gives 300.
        int width = view_.sidebar_width > 0 ? static_cast<int>(view_.sidebar_width) : DEFAULT_SIDEBAR_WIDTH;
        sidebar_->setFixedWidth(width);
        sidebar_->setVisible(!view_.sidebar_hidden);
    }
    toggle_->set_element(toggle_element(view_));
    scope_bar_->refresh();
    // A width of 999 asks for the narrow form, 1000 does not.
    send_->set_look(send_control_look(view_.handoff, view_.meta.current_branch,
                                      send_control_narrow(view_.available_width)));
    send_slot_->setVisible(send_->look().form != SendControlLook::Form::None);
    banner_->refresh();
    diff_column_->set_notices(view_.sync_notice, failed_commit(view_.commit_failure), view_.load_error);
    status_bar_->refresh();
    // Runs after the scope bar's refresh, because the popovers hang under that bar's items.
    sync_popovers();
    sync_slot_->setVisible(sync_control_->refresh());
}

// Makes, updates or drops each popover according to the view's fields. The pointers clear
// themselves if the window deletes a popover first.
void RepoFrame::sync_popovers() {
    QWidget* window = overlay_parent();
    // Gives a point `top` px below the item's upper edge, in window coordinates, or none when the
    // scope bar has no such item; the popover is then dropped even if its field still says open.
    auto under = [&](const char* id, int top) -> std::optional<QPoint> {
        FrameItem* anchor = scope_bar_->item(id);
        if (!anchor) return std::nullopt;
        return anchor->mapTo(window, QPoint(0, top));
    };
    // Hidden now but deleted later, since a sync may be running inside a handler of the popover
    // itself. Clearing the pointer lets a replacement be made in the same pass.
    auto drop = [](auto& popover) {
        if (!popover) return;
        popover->hide();
        popover->deleteLater();
        popover = nullptr;
    };

    const char* picker_id = view_.picker_anchor == PickerAnchor::Base ? "scope-base" : "scope-branch";
    std::optional<QPoint> picker_at;
    if (view_.branch_picker)
        picker_at = under(picker_id, view_.picker_anchor == PickerAnchor::Base ? 32 : 34);
    // A popover is bound to one anchor and one picker object. Moving from Branch (0) to Base (1)
    // makes the stored 0 differ from 1, so the old popover is dropped and a new one is made below.
    bool picker_moved = picker_ && view_.branch_picker &&
                        (picker_->property("anchor").toInt() != static_cast<int>(view_.picker_anchor) ||
                         picker_->picker() != view_.branch_picker->picker.get());
    if (!picker_at || picker_moved) drop(picker_);
    if (picker_at) {
        if (!picker_) {
            picker_ = new PickerPopover(
                window, view_,
                view_.branch_picker->base_mode ? "picker-base-popover" : "picker-switch-popover",
                view_.branch_picker->picker);
            // Read back by the comparison above at the next sync.
            picker_->setProperty("anchor", static_cast<int>(view_.picker_anchor));
            picker_->show();
        }
        // Repeated at every sync, so an open picker follows its anchor when the bar's items shift.
        picker_->sync(*picker_at);
    }

    std::optional<QPoint> menu_at;
    if (view_.changes_menu_open) menu_at = under("scope-changes", 32);
    if (!menu_at) drop(changes_menu_);
    if (menu_at) {
        if (!changes_menu_) {
            changes_menu_ = new ChangesMenu(window, view_);
            // The height comes to 192 px. The position is set only here, while the rows are
            // renewed at every sync.
            changes_menu_->place(*menu_at, QSize(360, 8 + 46 * 4));
            changes_menu_->show();
        }
        changes_menu_->set_rows(app::changes_menu(view_));
    }

    if (!view_.file_menu) drop(file_menu_);
    if (view_.file_menu) {
        if (!file_menu_) file_menu_ = new FileMenuView(window, view_);
        // The card's size depends on the entries, so they are built first and moved into the menu
        // only after being measured.
        auto entries = file_menu_entries(view_);
        file_menu_->place(view_.file_menu->position, FileMenuView::card_size(entries));
        file_menu_->set_entries(std::move(entries));
        file_menu_->show();
    }
}

}  // namespace tavrine::app
