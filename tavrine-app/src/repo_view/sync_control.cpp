/*
 * Decides what the sync button offers for the current branch, and draws the button, its chevron
 * and the menu below it. Data runs one way: sync_control reads the view's fields into a
 * SyncControlModel, and SyncControl::refresh compares that with the last one and replaces only the
 * widgets that have to change. Clicks go back through the free functions, which start an operation
 * on the view or change its menu fields, and the result shows at the next refresh. The menu's
 * state lives in the view as sync_menu_open and sync_menu_closed_at, not in the widgets, which may
 * be thrown away at any refresh.
 */
#include "repo_view/sync_control.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>

#include "repo_view/repo_view.h"
#include "repo_view/scope_bar.h"
#include "services/fonts.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "ui/format.h"
#include "ui/tooltip.h"

namespace tavrine::app {

namespace act = ui::actions::tavrine;

int64_t unix_now() {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A system clock set before 1970 counts as 0 rather than as a negative time.
    return std::max<int64_t>(0, seconds);
}

std::string fetched_text(std::optional<int64_t> last_fetch, int64_t now) {
    if (!last_fetch) return t("sync-not-fetched");
    std::string when = to_utf8(ui::relative_time(*last_fetch, now, ui::TimeForm::Ago));
    // The phrase is recognised by its translated text, so relative_time and "time-just-now" have
    // to word it alike; it gets a sentence of its own instead of being set into "sync-fetched".
    if (when == t("time-just-now")) return t("sync-fetched-just-now");
    return t("sync-fetched", {{"when", when}});
}

namespace {

// The view's own operation comes first: fetch and pull are tested by type, and whatever else
// sync_op holds reads as pushing. Without an operation the text is the view's activity, or an
// ellipsis when there is none.
std::string busy_label(const RepoView& view) {
    if (view.sync_op) {
        if (std::holds_alternative<sync_op::Fetch>(*view.sync_op)) return t("sync-busy-fetching");
        if (std::holds_alternative<sync_op::Pull>(*view.sync_op)) return t("sync-busy-pulling");
        return t("sync-busy-pushing");
    }
    // A branch switch, worktree creation or stash restore holds the slot: its own text says which.
    return view.activity.value_or("\u2026");
}

// The order of the cases is the rule. A missing branch is ruled out first, so the later cases may
// read current_branch, and a missing or gone upstream is ruled out before the counts are looked
// at. m.fetched has to be filled in before the call, because it becomes the tooltip's second line.
void choose_main(const RepoView& view, SyncControlModel& m) {
    const RepoMeta& meta = view.meta;
    const std::string upstream = meta.upstream.value_or("");
    auto count = [](uint64_t n) { return std::optional<std::string>(std::to_string(n)); };
    std::string message;
    if (!meta.current_branch) {
        // With no current branch there is nothing to pull into or push from, so the button only
        // fetches.
        m.pieces = {{Icon::Sync, std::nullopt}};
        m.action = SyncAction::Fetch;
        message = t("sync-fetch");
    } else if (!meta.upstream) {
        m.pieces = {{Icon::ArrowUp, t("sync-publish")}};
        m.action = SyncAction::Push;
        message = t("sync-publish-tip", {{"branch", *meta.current_branch},
                                         {"remote", meta.remotes.push_remote.value_or(t("sync-a-remote"))}});
    } else if (meta.upstream_gone) {
        // Tested before ahead and behind, so a gone upstream offers publishing whatever the counts
        // say.
        m.pieces = {{Icon::ArrowUp, t("sync-publish")}};
        m.action = SyncAction::Push;
        message = t("sync-upstream-gone-tip", {{"upstream", upstream}, {"branch", *meta.current_branch}});
    } else if (meta.behind > 0) {
        // Pull wins when both sides have moved: behind 3 and ahead 2 shows a down arrow with 3 and
        // an up arrow with 2, and the click pulls. The push is offered at a later refresh, once
        // behind is 0.
        m.pieces = {{Icon::ArrowDown, count(meta.behind)}};
        if (meta.ahead > 0) m.pieces.push_back({Icon::ArrowUp, count(meta.ahead)});
        m.action = SyncAction::Pull;
        m.color = Role::Accent;
        message = meta.ahead == 0
                      ? t("sync-pull-tip", {{"count", meta.behind}, {"upstream", upstream}})
                      : t("sync-pull-then-push-tip",
                          {{"ahead", meta.ahead}, {"count", meta.behind}, {"upstream", upstream}});
    } else if (meta.ahead > 0) {
        m.pieces = {{Icon::ArrowUp, count(meta.ahead)}};
        m.action = SyncAction::Push;
        message = t("sync-push-tip", {{"count", meta.ahead}, {"upstream", upstream}});
    } else {
        m.pieces = {{Icon::Sync, std::nullopt}};
        m.action = SyncAction::Fetch;
        message = t("sync-up-to-date-tip", {{"branch", *meta.current_branch}, {"upstream", upstream}});
    }
    m.tooltip = message + "\n" + m.fetched;
    // The key hint follows the chosen action, so it names the shortcut that does the same as a
    // click.
    m.hint = frame_hint(view, m.action == SyncAction::Fetch  ? act::Fetch
                              : m.action == SyncAction::Pull ? act::Pull
                                                             : act::Push);
}

}  // namespace

// Gives no model, and so no control, until the metadata is loaded and names at least one remote.
// The time comes in as an argument, so the same view and time give the same model.
std::optional<SyncControlModel> sync_control(const RepoView& view, int64_t now) {
    if (!view.meta.meta_loaded || view.meta.remotes.remotes.empty()) return std::nullopt;
    SyncControlModel m;
    // A live task without a sync_op counts as busy too. The busy model carries neither pieces nor
    // menu rows, which is why it returns before those are worked out.
    if (view.sync_op || view.sync_task.is_live()) {
        m.busy = busy_label(view);
        // The cancel button is offered while a cancel flag exists and is not set yet; once
        // cancelling is asked for, the next refresh drops the button.
        m.cancel = view.sync_cancel && !view.sync_cancel->load();
        return m;
    }
    m.fetched = fetched_text(view.meta.fetched_at, now);
    choose_main(view, m);
    m.menu_open = view.sync_menu_open;
    // The rows are built only for an open menu, so a closed one costs no blocker check.
    if (m.menu_open) {
        const RepoMeta& meta = view.meta;
        m.menu.push_back({"sync-fetch", t("sync-fetch"), frame_hint(view, act::Fetch), true, ""});
        // The blocker is the reason why a pull cannot run now: it greys the row out and becomes
        // its tooltip.
        auto blocker = view.pull_blocker();
        m.menu.push_back(
            {"sync-pull", t("sync-pull"), frame_hint(view, act::Pull), !blocker, blocker.value_or("")});
        // The same condition under which choose_main says "Publish", so the row and the button
        // agree.
        bool publish = meta.current_branch && (!meta.upstream || meta.upstream_gone);
        m.menu.push_back({"sync-push", t(publish ? "sync-publish" : "sync-push"), frame_hint(view, act::Push),
                          meta.current_branch.has_value(),
                          meta.current_branch ? "" : t("sync-push-detached")});
    }
    return m;
}

void click_sync_main(RepoView& view, SyncAction action) {
    // A press outside the open menu has closed it already.
    switch (action) {
    case SyncAction::Fetch: view.fetch(); break;
    case SyncAction::Pull: view.pull(PullMode::Default, false); break;
    case SyncAction::Push: view.push(); break;
    }
}

// The press that closes the menu from outside may be the start of a click on the chevron.
// press_outside_sync_menu has stored its point, and a click at that same point finds the menu
// closed and leaves it closed. Without a position, or at another point, the click toggles. The
// stored point is cleared either way, so the next click opens the menu. Both points have to be in
// the same coordinates, or they would not match.
void click_sync_more(RepoView& view, std::optional<QPointF> press) {
    bool reopen = !press || !view.sync_menu_closed_at || *view.sync_menu_closed_at != *press;
    view.sync_menu_closed_at.reset();
    view.sync_menu_open = !view.sync_menu_open && reopen;
    view.request_redraw();
}

// A disabled row does nothing and leaves the menu open. `row` belongs to the clicked row widget,
// which stays alive through this call even if the menu is dropped meanwhile, because the menu and
// its rows go by deleteLater.
void choose_sync_row(RepoView& view, const SyncMenuRow& row) {
    if (!row.enabled) return;
    view.sync_menu_open = false;
    if (row.id == "sync-fetch") view.fetch();
    if (row.id == "sync-pull") view.pull(PullMode::Default, false);
    if (row.id == "sync-push") view.push();
    view.request_redraw();
}

// The point is stored only if this press did close the menu; a press while it is closed leaves the
// earlier point alone.
void press_outside_sync_menu(RepoView& view, QPointF at) {
    if (view.sync_menu_open) {
        view.sync_menu_open = false;
        view.sync_menu_closed_at = at;
    }
    view.request_redraw();
}

namespace {

// The height includes the 1 px border above and below, so the widgets inside are CONTROL_HEIGHT -
// 2 high.
constexpr int CONTROL_HEIGHT = 22;
constexpr int MENU_WIDTH = 220;
constexpr int MENU_ROW_HEIGHT = 26;
constexpr int MENU_FOOTER_HEIGHT = 22;

QFont control_font(int weight = 400) { return interface_font(11.5, weight); }

// The main half: its pieces, each an icon with an optional number or word.
class SyncMain : public QWidget {
public:
    SyncMain(const SyncControlModel& model, std::function<void()> clicked, QWidget* parent)
        : QWidget(parent), pieces_(model.pieces), color_(model.color), clicked_(std::move(clicked)) {
        setObjectName("sync-main");
        // Makes Qt repaint the widget when the pointer enters or leaves, which the hover
        // background relies on.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        ui::set_tooltip(
            this,
            ui::tooltip(to_qstring(model.tooltip),
                        model.hint.empty() ? std::nullopt : std::optional<QString>(to_qstring(model.hint))));
        setFixedSize(static_cast<int>(std::ceil(natural_width())), CONTROL_HEIGHT - 2);
    }
    // Has to add up the same steps as paintEvent, in the same font, or the text is cut off. With 7
    // px digits, "down 3, up 2" takes 12 + (12 + 1 + 7) + 3 + (12 + 1 + 7) = 55 px.
    [[nodiscard]] qreal natural_width() const {
        QFontMetricsF metrics(control_font(500));
        qreal w = 12;  // padding
        for (size_t i = 0; i < pieces_.size(); ++i) {
            if (i) w += 3;
            w += 12;
            if (pieces_[i].text) w += 1 + metrics.horizontalAdvance(to_qstring(*pieces_[i].text));
        }
        return w;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            QPainterPath path;
            QRectF box(rect());
            path.addRoundedRect(box, 5, 5);
            // Only the outer corners are round: square off the right side.
            path.addRect(box.adjusted(box.width() / 2, 0, 0, 0));
            // The rounded box and the square half overlap, and the path's default odd-even fill
            // would leave that overlap empty; simplified() joins them into one outline first.
            painter.fillPath(path.simplified(), role_color(Role::Hover));
        }
        QColor color = role_color(color_);
        painter.setFont(control_font(500));
        painter.setPen(color);
        QFontMetricsF metrics(painter.font());
        qreal x = 6;
        for (size_t i = 0; i < pieces_.size(); ++i) {
            if (i) x += 3;
            paint_icon(painter, QRectF(x, (height() - 12) / 2.0, 12, 12), pieces_[i].icon, color);
            x += 12;
            if (pieces_[i].text) {
                QString text = to_qstring(*pieces_[i].text);
                qreal w = metrics.horizontalAdvance(text);
                painter.drawText(QRectF(x + 1, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
                x += 1 + w;
            }
        }
    }
    // An ignored press would go on to the parent widgets.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releasing outside the button gives the click up, as with ordinary buttons.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) clicked_();
    }

private:
    std::vector<SyncPiece> pieces_;
    Role color_;
    std::function<void()> clicked_;
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 14); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), role_color(Role::Border)); }
};

// Not clickable: while busy, the only thing to press is the cancel button beside it.
FrameElement busy_element(const std::string& label) {
    FrameElement e;
    e.id = "sync-busy";
    e.text = label;
    e.font_px = 11.5f;
    e.color = Role::TextSecondary;
    e.padding_left = e.padding_right = 7;
    e.height = CONTROL_HEIGHT - 2;
    return e;
}

FrameElement icon_button(const char* id, Icon icon, std::string tooltip, bool active) {
    FrameElement e;
    e.id = id;
    e.trail_icon = icon;
    e.trail_color = Role::TextMuted;
    e.trail_size = 12;
    e.padding_left = e.padding_right = 3;
    e.height = CONTROL_HEIGHT - 2;
    e.radius = 5;
    e.clickable = true;
    e.hover_background = Role::Hover;
    e.active = active;
    e.tooltip = std::move(tooltip);
    return e;
}

// While the menu is open the chevron keeps the hover look and has no tooltip.
FrameElement chevron_element(bool menu_open) {
    return icon_button("sync-more", Icon::ChevronDown, menu_open ? "" : t("sync-more"), menu_open);
}

// One menu row: the label filling the row, the key hint at its end.
class SyncMenuRowView : public QWidget {
public:
    // Only a disabled row gets a tooltip, which says why it cannot be chosen; an enabled one shows
    // the hand cursor instead.
    SyncMenuRowView(SyncMenuRow row, std::function<void(const SyncMenuRow&)> chosen, QWidget* parent)
        : QWidget(parent), row_(std::move(row)), chosen_(std::move(chosen)) {
        setObjectName(to_qstring(row_.id));
        setAttribute(Qt::WA_Hover);
        if (row_.enabled) setCursor(Qt::PointingHandCursor);
        if (!row_.enabled && !row_.tooltip.empty())
            ui::set_tooltip(this, ui::tooltip(to_qstring(row_.tooltip)));
    }
    [[nodiscard]] const SyncMenuRow& row() const { return row_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QRectF box = QRectF(rect()).adjusted(4, 0, -4, 0);
        if (row_.enabled && underMouse()) {
            QPainterPath path;
            path.addRoundedRect(box, 5, 5);
            painter.fillPath(path, role_color(Role::Hover));
        }
        QRectF inner = box.adjusted(10, 5, -10, -5);
        QFont hint_font = interface_font(10);
        QString hint = to_qstring(row_.hint);
        // The hint is measured first and keeps its full width; the label gets the rest less an 8
        // px gap and is cut with an ellipsis. On a 220 px row the inner width is 220 - 8 - 20 =
        // 192, so a 40 px hint leaves 144 for the label. The lower bound of 0 covers a hint wider
        // than the row.
        qreal hint_w = QFontMetricsF(hint_font).horizontalAdvance(hint);
        painter.setFont(interface_font(12.5));
        painter.setPen(role_color(row_.enabled ? Role::Text : Role::TextMuted));
        QRectF label(inner.left(), inner.top(), std::max<qreal>(0, inner.width() - hint_w - 8),
                     inner.height());
        painter.drawText(
            label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            QFontMetricsF(painter.font()).elidedText(to_qstring(row_.label), Qt::ElideRight, label.width()));
        painter.setFont(hint_font);
        painter.setPen(role_color(Role::TextMuted));
        painter.drawText(QRectF(inner.right() - hint_w, inner.top(), hint_w, inner.height()),
                         Qt::AlignVCenter | Qt::AlignRight, hint);
    }
    // Enclosing elements never see a press on a row.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        if (row_.enabled && rect().contains(event->position().toPoint())) chosen_(row_);
    }

private:
    SyncMenuRow row_;
    std::function<void(const SyncMenuRow&)> chosen_;
};

// The line with the last fetch time. Its top 9 px hold the separator, drawn 4 px down, and the
// text is centred in what is left.
class MenuFooter : public QWidget {
public:
    MenuFooter(std::string text, QWidget* parent) : QWidget(parent), text_(to_qstring(text)) {
        setObjectName("sync-fetched");
    }
    [[nodiscard]] const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 4, width(), 1), role_color(Role::Border));
        painter.setFont(interface_font(11));
        painter.setPen(role_color(Role::TextMuted));
        painter.drawText(QRectF(14, 9, width() - 28, height() - 9), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

private:
    QString text_;
};

}  // namespace

// The menu is a child of the window, not of the view, so the callback checks that the view still
// exists.
SyncMenu::SyncMenu(QWidget* window, RepoView& view)
    : Popover(window, "sync-menu",
              [view = QPointer<RepoView>(&view)](QPointF at) {
                  if (view) press_outside_sync_menu(*view, at);
              }),
      view_(view) {}

// 4 px above and below the rows, and 9 px for the footer's separator: three rows give 8 + 3 * 26 +
// 9 + 22 = 117. set_model lays the widgets out by the same numbers.
QSize SyncMenu::card_size(const SyncControlModel& model) {
    int rows = static_cast<int>(model.menu.size());
    return {MENU_WIDTH, 8 + rows * MENU_ROW_HEIGHT + 9 + MENU_FOOTER_HEIGHT};
}

void SyncMenu::set_model(const SyncControlModel& model) {
    // The check for children lets the first call through even if its rows and footer equal the
    // empty starting values. Otherwise equal content keeps its widgets, so a redraw does not take
    // away a row that is being clicked.
    if (model.menu == rows_ && model.fetched == footer_ && !children().isEmpty()) return;
    rows_ = model.menu;
    footer_ = model.fetched;
    // A chosen row may still be running its handler when this is reached, so the old widgets are
    // hidden now and deleted later.
    for (auto* old : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) old->hide(), old->deleteLater();
    QRect box = card();
    int y = box.top() + 4;
    for (const auto& row : rows_) {
        auto* item = new SyncMenuRowView(
            row, [this](const SyncMenuRow& chosen) { choose_sync_row(view_, chosen); }, this);
        item->setGeometry(box.left(), y, box.width(), MENU_ROW_HEIGHT);
        item->show();
        y += MENU_ROW_HEIGHT;
    }
    auto* footer = new MenuFooter(footer_, this);
    footer->setGeometry(box.left(), y, box.width(), MENU_FOOTER_HEIGHT + 9);
    footer->show();
}

SyncControl::SyncControl(RepoView& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName("sync-box");
    setFixedHeight(CONTROL_HEIGHT);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // Leaves the outermost pixel free for the border that paintEvent draws, which the children
    // would otherwise cover.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    // Stays hidden until a refresh finds something to show.
    hide();
}

SyncControl::~SyncControl() {
    // The menu lives on the window, which outlives the tab.
    delete menu_.data();
}

// Returns whether the control has anything to show. The widgets are brought in line before
// sync_menu runs, because the menu is placed by the control's current width.
bool SyncControl::refresh() {
    auto model = sync_control(view_, unix_now());
    if (model != model_) {
        // A missing model on either side counts as a changed face and ends the test there, so the
        // comparisons after it may read both. The tooltip contains the fetch time, so a new
        // wording of that time also rebuilds the face.
        bool face_changed = !model || !model_ || model->busy != model_->busy ||
                            model->cancel != model_->cancel || model->pieces != model_->pieces ||
                            model->tooltip != model_->tooltip || model->hint != model_->hint ||
                            model->color != model_->color || model->action != model_->action;
        // Reached with both models present, since a missing one has already set face_changed. It
        // has to be worked out before model_ is overwritten below.
        bool chevron_changed = !face_changed && model->menu_open != model_->menu_open;
        model_ = std::move(model);
        if (face_changed) rebuild();
        // The chevron stays the same widget while the menu opens and closes: the press that closed the
        // menu from outside is the press of the click it is about to receive.
        if (chevron_changed)
            if (auto* more = findChild<FrameItem*>("sync-more"))
                more->set_element(chevron_element(model_->menu_open));
    }
    setVisible(model_.has_value());
    // Runs even when the model is unchanged, because the menu also depends on whether the view is
    // visible.
    sync_menu();
    return model_.has_value();
}

void SyncControl::rebuild() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    // takeAt hands over the layout item but not its widget, so each is disposed of separately. The
    // widget goes by deleteLater, as its own click may have led here.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* w = item->widget()) w->hide(), w->deleteLater();
        delete item;
    }
    if (!model_) return;
    QPointer<RepoView> view(&view_);
    // The callbacks below hold a guarded pointer and copied values, so they do not depend on
    // model_, which a later refresh replaces.
    if (model_->busy) {
        auto* label = new FrameItem(busy_element(*model_->busy), this);
        row->addWidget(label, 0, Qt::AlignVCenter);
        if (model_->cancel) {
            row->addWidget(new Divider(this), 0, Qt::AlignVCenter);
            auto* cancel = new FrameItem(icon_button("sync-cancel", Icon::Close, t("cancel"), false), this);
            connect(cancel, &FrameItem::clicked, this, [view](QPointF) {
                if (view) view->cancel_sync();
            });
            row->addWidget(cancel, 0, Qt::AlignVCenter);
        }
    } else {
        SyncAction action = model_->action;
        row->addWidget(new SyncMain(
                           *model_,
                           [view, action] {
                               if (view) click_sync_main(*view, action);
                           },
                           this),
                       0, Qt::AlignVCenter);
        row->addWidget(new Divider(this), 0, Qt::AlignVCenter);
        auto* more = new FrameItem(chevron_element(model_->menu_open), this);
        connect(more, &FrameItem::clicked, this, [view](QPointF press) {
            if (view) click_sync_more(*view, press);
        });
        row->addWidget(more, 0, Qt::AlignVCenter);
    }
    // Children added to a shown widget are shown only later, on their own.
    for (int i = 0; i < row->count(); ++i)
        if (QWidget* w = row->itemAt(i)->widget()) w->show();
    // The new children may need another width; without this the control would keep the old one,
    // and the menu would line up with a stale right edge.
    adjustSize();
    update();
}

void SyncControl::sync_menu() {
    // Being busy or on a hidden view takes the popup away without touching the view's flag, so a
    // menu still marked open comes back when that ends.
    bool open = model_ && !model_->busy && model_->menu_open && view_.isVisible();
    if (!open) {
        if (menu_) {
            menu_->hide();
            menu_->deleteLater();
            // Cleared at once, since the old popup is still waiting for its deletion and the next
            // opening has to build a new one.
            menu_ = nullptr;
        }
        return;
    }
    QWidget* window = view_.window();
    if (!menu_) menu_ = new SyncMenu(window, view_);
    QSize card = SyncMenu::card_size(*model_);
    // The card hangs from the control's right edge, 2 px below its height of 22. A control 90 wide
    // at (600, 40) in the window gives the point (690, 64), and the 220 px card starts at x 470.
    QPoint right_top = mapTo(window, QPoint(width(), 24));
    // Placed before set_model, which lays its rows out inside the card's rectangle.
    menu_->place(QPoint(right_top.x() - card.width(), right_top.y()), card);
    menu_->set_model(*model_);
    menu_->show();
    menu_->raise();
}

void SyncControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the 1 px pen on whole pixels, so the border stays sharp and
    // inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setPen(QPen(role_color(Role::Border), 1));
    painter.drawPath(path);
}

}  // namespace tavrine::app
