/*
 * Provides the base and changes choosers of the scope row and the popovers they open. The chooser
 * functions describe elements from the state of `RepoView`; clicks flip that state and ask for a
 * redraw. An `OutsidePress` filter closes a popover on a press elsewhere and its owner records
 * where that happened, so that the click from the same press doesn't open it again. `BranchPicker`
 * is shared between the view's `branch_picker` and the popover that draws it, while its callbacks
 * hold the view weakly.
 */
#include "repo_view/choosers.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <array>

#include "diff_view/diff_view.h"
#include "git/branch.h"
#include "pickers/folder_dialog.h"
#include "pickers/picker_card.h"
#include "pickers/picker_card_text.h"
#include "repo_view/repo_view.h"
#include "services/fonts.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "text/text.h"
#include "ui/floating_card.h"
#include "ui/format.h"
#include "ui/truncated_label.h"

namespace tavrine::app {

namespace {

// The large shadow of raised surfaces.
std::array<ui::BoxShadow, 2> large_shadow() {
    QColor black(0, 0, 0, 26);
    return {ui::BoxShadow{QPointF(0, 10), 15, -3, black}, ui::BoxShadow{QPointF(0, 4), 6, -4, black}};
}

}  // namespace

// A base the user chose wins over the default; with neither, the callers show a prompt or a
// generic wording.
std::optional<std::string> base_name(const RepoView& view) {
    if (view.chosen_base) return view.chosen_base;
    return view.meta.default_base;
}

FrameElement base_chooser(const RepoView& view) {
    FrameElement e;
    e.id = "scope-base";
    auto base = base_name(view);
    e.text = base ? ui::sanitized(*base) : t("scope-choose-base");
    e.color = base ? Role::Text : Role::Accent;
    e.max_width = 200;
    e.height = 28;
    e.padding_left = e.padding_right = 8;
    e.gap = 5;
    e.radius = 6;
    e.font_px = 13.5f;
    e.weight = 500;
    e.trail_icon = Icon::ChevronDown;
    e.truncation = ui::Truncation::Middle;
    e.clickable = true;
    e.hover_background = Role::Hover;
    // The same picker also opens from the branch anchor, so the anchor is compared too. While it
    // is open the tooltip is left out.
    e.active = view.branch_picker && view.picker_anchor == PickerAnchor::Base;
    if (!e.active) e.tooltip = t("scope-base-tip");
    return e;
}

FrameElement changes_chooser(const RepoView& view, Changes current) {
    FrameElement e;
    e.id = "scope-changes";
    e.text = changes_label(current);
    e.height = 28;
    e.padding_left = e.padding_right = 8;
    e.gap = 5;
    e.radius = 6;
    e.font_px = 13.5f;
    e.weight = 500;
    e.trail_icon = Icon::ChevronDown;
    e.clickable = true;
    e.hover_background = Role::Hover;
    e.active = view.changes_menu_open;
    if (!e.active) e.tooltip = t("scope-changes-tip");
    return e;
}

std::vector<ChangesRow> changes_menu(const RepoView& view) {
    auto base = base_name(view);
    std::string base_text = base ? ui::sanitized(*base) : t("scope-the-base");
    std::string branch = ui::sanitized(view.head_label());
    std::optional<std::string> notice;
    // A branch with no commits of its own that is behind its base gets a notice in place of the
    // usual detail. At 0 commits and 5 behind, the first two rows both carry the notice with 5,
    // and their count stays empty instead of reading 0.
    if (view.meta.branch_commits->empty() && view.meta.behind_base > 0) {
        const char* id = view.meta.current_branch ? "review-branch-behind" : "review-head-behind";
        notice = t(id, {{"count", view.meta.behind_base}, {"base", base_text}});
    }
    std::string own = notice ? std::string() : t("commits", {{"count", view.meta.branch_commits->size()}});
    // This default never ticks a row by itself: `in_branch` stays false for other scopes, and then
    // no row is marked current.
    Changes current = Changes::All;
    bool in_branch = false;
    if (const auto* b = std::get_if<scope::Branch>(&view.scope)) current = b->changes, in_branch = true;
    std::vector<ChangesRow> rows;
    auto row = [&](Changes value, std::string label, std::string detail, std::string count, bool enabled) {
        rows.push_back({value, "changes-" + std::string(debug_name(value)), std::move(label),
                        std::move(detail), std::move(count), in_branch && current == value, enabled});
    };
    row(Changes::All, t("changes-all"),
        notice.value_or(t("changes-all-detail", {{"branch", branch}, {"base", base_text}})), own, true);
    row(Changes::Committed, t("changes-committed"),
        notice.value_or(t("changes-committed-detail", {{"branch", branch}, {"base", base_text}})), own, true);
    row(Changes::Uncommitted, t("changes-uncommitted"), t("changes-uncommitted-detail"),
        t("file-count", {{"count", view.meta.changed_count}}), true);
    // With nothing sent yet there is no point to compare from, so the row stays visible but
    // disabled, with a detail that says so.
    bool sent = view.handoff.has_sent;
    row(Changes::SinceSend, t("changes-since-send"),
        t(sent ? "changes-since-send-detail" : "changes-since-send-none"), "", sent);
    return rows;
}

// `press` is where the mouse went down, in window coordinates like the recorded dismissal, or
// empty when there was no pointer press. The filter has already closed the picker by the time this
// click arrives, so without the comparison a click on the open chooser would close and at once
// reopen it. The anchor must match as well: a press here that closed the picker of the branch
// chooser still opens this one.
void click_base_chooser(RepoView& view, std::optional<QPointF> press) {
    // Taken out on every click, whether it matches or not, so an old record can't swallow a later
    // click at the same spot.
    auto dismissal = std::exchange(view.picker_dismissal, std::nullopt);
    if (press && dismissal && dismissal->anchor == PickerAnchor::Base && dismissal->position == *press)
        return;
    if (view.branch_picker && view.picker_anchor == PickerAnchor::Base)
        view.close_branch_picker();
    else
        view.open_branch_picker(true, PickerAnchor::Base);
}

void click_changes_chooser(RepoView& view, std::optional<QPointF> press) {
    auto dismissal = std::exchange(view.changes_menu_dismissal, std::nullopt);
    // The same guard as for the base chooser, without an anchor because this menu has just one.
    if (!(press && dismissal && *dismissal == *press)) view.changes_menu_open = !view.changes_menu_open;
    view.request_redraw();
}

void choose_changes_row(RepoView& view, const ChangesRow& row) {
    if (!row.enabled) return;
    view.set_changes(row.value);
}

// Starts the picker from the metadata already loaded, so it can be drawn without waiting for Git.
// Opening again replaces a picker that is already there.
void RepoView::open_branch_picker(bool base_mode, PickerAnchor anchor) {
    BranchPickerSetup setup;
    setup.mode = base_mode ? PickerMode::Base : PickerMode::Switch;
    setup.branches = *meta.branches;
    setup.tags = *meta.tags;
    setup.current = meta.current_branch;
    setup.chosen_base = chosen_base;
    setup.default_base = meta.default_base;
    if (const auto* compare = std::get_if<scope::Compare>(&scope)) setup.reviewing = compare->branch;
    if (meta.operation) setup.operation = meta.operation->operation;
    setup.uncommitted = meta.changed_count;
    setup.graph_shows_all = !one_branch;
    auto picker = std::make_shared<BranchPicker>(repo, std::move(setup));
    QPointer<RepoView> self(this);
    std::weak_ptr<BranchPicker> weak = picker;
    // The popover shares ownership of the picker, so the picker may outlive the view; the guarded
    // pointer turns late callbacks into nothing.
    picker->on_event = [self](const BranchPickerEvent& event) {
        if (self) self->on_branch_picker_event(event);
    };
    picker->on_redraw = [self] {
        if (self) self->request_redraw();
    };

    BranchPickerState state{base_mode, picker, {}};
    // The metadata's lists are drawn at once; the fresh ones and the recent checkouts follow.
    state.load = ui::spawn(
        this,
        [copy = repo] {
            Refs refs = branch::refs(copy).value_or(Refs{});
            return std::pair(std::move(refs), branch::recent_branches(copy, 8));
        },
        [weak](std::pair<Refs, std::vector<std::string>> loaded) {
            if (auto open = weak.lock())
                open->apply_loaded(loaded.first.branches, loaded.first.tags, loaded.second);
        });
    branch_picker = std::move(state);
    picker_anchor = anchor;
    request_redraw();
}

void RepoView::close_branch_picker() {
    // Returning early when nothing is open also keeps the focus where it is.
    if (!branch_picker) return;
    branch_picker.reset();
    if (diff_view) diff_view->setFocus();
    request_redraw();
}

// Opens the picker in switch mode and confirms the named entry as if the user had. The search sees
// the metadata's lists, since the fresh ones arrive later. If the name isn't found, the picker
// simply stays open.
void RepoView::pick_branch(const std::string& name) {
    open_branch_picker(false, PickerAnchor::Branch);
    // A reference of its own, because `confirm` can send an event that closes the picker while it
    // is still running.
    std::shared_ptr<BranchPicker> picker = branch_picker->picker;
    if (auto entry = picker->select_branch(name)) picker->confirm(*entry);
}

// Installed on the application, because a press outside the area goes to other widgets and would
// never reach a filter on the area itself.
OutsidePress::OutsidePress(QWidget* area, std::function<void(QPointF)> outside)
    : QObject(area), area_(area), outside_(std::move(outside)) {
    qApp->installEventFilter(this);
}

OutsidePress::~OutsidePress() { qApp->removeEventFilter(this); }

bool OutsidePress::eventFilter(QObject* watched, QEvent* event) {
    // Qt delivers a press to the native window object as well as to the widget; only the widget's
    // delivery counts here.
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
    if (!area_ || !area_->isVisible()) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    QPoint global = mouse->globalPosition().toPoint();
    // Compared by position and not by receiver, so a press on a child such as a menu row counts as
    // inside.
    if (area_->rect().contains(area_->mapFromGlobal(global))) return false;
    QWidget* window = area_->window();
    QPointF at(window->mapFromGlobal(global));
    // The owner closes the popover; the press still goes on to whatever lies under the pointer.
    auto outside = outside_;
    // Hidden before the callback: an unaccepted press travels up through the parents and passes
    // this filter again, and the visibility test above then stops a second report.
    area_->hide();
    outside(at);
    return false;
}

Popover::Popover(QWidget* window, std::string id, std::function<void(QPointF)> outside) : QWidget(window) {
    setObjectName(to_qstring(id));
    // The corners outside the rounded card are left unpainted, so what lies beneath shows there.
    setAttribute(Qt::WA_NoSystemBackground);
    auto shadow = large_shadow();
    new ui::CardShadow(this, 8, {shadow.begin(), shadow.end()}, SHADOW);
    filter_ = new OutsidePress(this, std::move(outside));
}

void Popover::place(QPoint top_left, QSize card) {
    QRect box(top_left, card);
    // The box is fitted to the window, so the final geometry can differ from what was asked for;
    // callers should read `card()` afterwards.
    if (QWidget* window = parentWidget()) box = ui::fit_into(box, window->rect());
    setGeometry(box);
    raise();
}

QRect Popover::card() const { return rect(); }

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::paint_card(painter, QRectF(card()), 8, {});
}

void Popover::mousePressEvent(QMouseEvent* event) {
    // Nothing beneath sees a press on the card.
    event->accept();
}

namespace {

// One row of the changes menu: a check, the label over its detail, and the count.
class ChangesRowView : public QWidget {
public:
    ChangesRowView(ChangesRow row, std::function<void(const ChangesRow&)> chosen, QWidget* parent)
        : QWidget(parent), row_(std::move(row)), chosen_(std::move(chosen)) {
        setObjectName(to_qstring(row_.id));
        setAttribute(Qt::WA_Hover);
        // The widget stays enabled for an unavailable row too, so it still takes presses;
        // `row_.enabled` alone governs cursor, hover, opacity and choosing.
        setEnabled(true);
        if (row_.enabled) setCursor(Qt::PointingHandCursor);
    }
    const ChangesRow& row() const { return row_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(row_.enabled ? 1.0 : 0.5);
        QRectF box = QRectF(rect()).adjusted(4, 0, -4, 0);
        if (row_.enabled && underMouse()) {
            QPainterPath path;
            path.addRoundedRect(box, 6, 6);
            painter.fillPath(path, role_color(Role::Hover));
        }
        QRectF inner = box.adjusted(10, 6, -10, -6);
        painter.setFont(interface_font(12));
        painter.setPen(role_color(Role::Accent));
        if (row_.current)
            painter.drawText(QRectF(inner.left(), inner.top(), 12, inner.height()), Qt::AlignVCenter,
                             QStringLiteral("\u2713"));
        QFont count_font = interface_font(11.5);
        qreal count_w = QFontMetricsF(count_font).horizontalAdvance(to_qstring(row_.count));
        // 22 is the 12 px check plus a gap of 10, and the last 10 separates the text from the
        // count. With an inner width of 272 and a count of 40, the label and detail get 200.
        QRectF text(inner.left() + 22, inner.top(), inner.width() - 22 - count_w - 10, inner.height());
        ui::LabelStyle label_style{interface_font(13, 500), role_color(Role::Text), {}, {}, false, {}};
        ui::LabelStyle detail_style{interface_font(11.5), role_color(Role::TextSecondary), {}, {}, false, {}};
        qreal half = text.height() / 2;
        ui::paint_label(painter, QRectF(text.left(), text.top(), text.width(), half), {row_.label, {}, {}},
                        label_style);
        ui::paint_label(painter, QRectF(text.left(), text.top() + half, text.width(), half),
                        {row_.detail, {}, {}}, detail_style);
        painter.setFont(count_font);
        painter.setPen(role_color(Role::TextMuted));
        painter.drawText(QRectF(inner.right() - count_w, inner.top(), count_w, inner.height()),
                         Qt::AlignVCenter, to_qstring(row_.count));
    }
    // Accepting the press makes this row the receiver of the release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        // Chosen on release and only inside the row, so dragging off it cancels.
        if (row_.enabled && rect().contains(event->position().toPoint())) chosen_(row_);
    }

private:
    ChangesRow row_;
    std::function<void(const ChangesRow&)> chosen_;
};

constexpr int CHANGES_ROW_HEIGHT = 46;

}  // namespace

// The callback holds the view weakly and notes a dismissal only if the menu was still open, since
// the note is meant for the click that follows.
ChangesMenu::ChangesMenu(QWidget* window, RepoView& view)
    : Popover(window, "changes-menu",
              [view = QPointer<RepoView>(&view)](QPointF at) {
                  if (!view) return;
                  if (view->changes_menu_open) {
                      view->changes_menu_open = false;
                      view->changes_menu_dismissal = at;
                  }
                  view->request_redraw();
              }),
      view_(view) {}

// Replaces all row widgets when the data differs. Rows take the card's width at this moment, so
// the menu has to be placed first. Four rows start at 4, 50, 96 and 142.
void ChangesMenu::set_rows(std::vector<ChangesRow> rows) {
    if (rows == rows_ && !children().isEmpty()) return;
    rows_ = std::move(rows);
    for (auto* old : findChildren<ChangesRowView*>(Qt::FindDirectChildrenOnly))
        old->deleteLater(), old->hide();
    QRect box = card();
    int y = box.top() + 4;
    for (const auto& row : rows_) {
        auto* view = new ChangesRowView(
            row,
            [this](const ChangesRow& chosen) {
                QPointer<RepoView> alive(&view_);
                choose_changes_row(view_, chosen);
            },
            this);
        view->setGeometry(box.left(), y, box.width(), CHANGES_ROW_HEIGHT);
        view->show();
        y += CHANGES_ROW_HEIGHT;
    }
}

PickerPopover::PickerPopover(QWidget* window, RepoView& view, std::string id,
                             std::shared_ptr<BranchPicker> picker)
    : Popover(window, std::move(id),
              [view = QPointer<RepoView>(&view)](QPointF at) {
                  if (!view || !view->branch_picker) return;
                  // Stored together with the anchor, which tells the click handler whose picker
                  // this press closed.
                  view->picker_dismissal = PickerDismissal{at, view->picker_anchor};
                  view->close_branch_picker();
              }),
      view_(view),
      picker_(std::move(picker)) {
    card_ = new PickerCard(picker_, folder_dialog(window), this);
    // When the card's height changes, the popover is laid out again at the last position it was
    // given.
    connect(card_, &PickerCard::height_changed, this, [this] { sync(top_left_); });
}

void PickerPopover::sync(QPoint top_left) {
    top_left_ = top_left;
    // What the tab runs for the picker shows on it: the operation under way, and the last one's error.
    // Only changes are written: the picker asks the tab to redraw on each.
    auto busy = view_.sync_task.is_live() ? view_.activity : std::nullopt;
    if (picker_->busy() != busy) picker_->set_busy(std::move(busy));
    if (picker_->notice() != view_.branch_error) picker_->set_notice(view_.branch_error);
    // Refreshed before its height is asked for, because a new busy text or notice can change it.
    card_->refresh();
    place(top_left, QSize(static_cast<int>(PICKER_CARD_WIDTH), card_->card_height()));
    // Takes the size that `place` settled on, which may be smaller than requested in a small
    // window.
    card_->setGeometry(Popover::card());
}

}  // namespace tavrine::app
