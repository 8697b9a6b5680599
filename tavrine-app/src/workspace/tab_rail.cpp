/*
 * Draws the vertical list of repository tabs and turns mouse input on it into workspace calls.
 * Everything rests on lay_out(), which rebuilds the rows from the workspace's tabs and places the
 * rectangles, with the scroll offset already taken off the rows; painting, hit testing and
 * tooltips then read those rectangles. hit() names the part under a point, and the hover, press,
 * release and tooltip code branches on that name. Nothing here watches the workspace, so refresh()
 * has to be called after its tabs change.
 */
#include "workspace/tab_rail.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "repo_view/repo_view.h"
#include "services/fonts.h"
#include "services/i18n.h"
#include "services/icons.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/actions.h"
#include "ui/dispatch.h"
#include "ui/scrollbar.h"
#include "ui/tooltip.h"
#include "ui/truncated_label.h"
#include "workspace/tab_values.h"
#include "workspace/window_layout.h"
#include "workspace/workspace.h"

namespace tavrine::app {

namespace {

// Logical pixels. A row with its gap takes 48, the step lay_out() uses from one row to the next.
// BUTTON sizes the bottom bar's buttons and WINDOW_BUTTON the ones in the title strip.
constexpr qreal ROW_H = 46, ROW_GAP = 2, ROW_MARGIN = 8, AVATAR = 28, BUTTON = 30, WINDOW_BUTTON = 24;

}  // namespace

// Lets the overlay scrollbar read and move the rail's scrolling without a copy of its own: each
// getter asks the rail or its list rectangle at the moment of the call, so a new layout needs no
// notification. Writing goes through TabRail::set_offset(), which clamps the value and moves the
// rows.
class RailScrollSource final : public ui::ScrollSource {
public:
    explicit RailScrollSource(TabRail* rail, const QRectF* list) : rail_(rail), list_(list) {}
    [[nodiscard]] float viewport_height() const override { return static_cast<float>(list_->height()); }
    [[nodiscard]] float max_offset() const override { return rail_->max_offset(); }
    [[nodiscard]] float offset() const override { return rail_->scroll_offset(); }
    void set_offset(float offset) override { rail_->set_offset(offset); }

private:
    TabRail* rail_;
    // Points at the rail's own list_ member, whose value lay_out() replaces in place, so the
    // pointer holds across layouts.
    const QRectF* list_;
};

TabRail::TabRail(Workspace& workspace, QWidget* parent)
    : QWidget(parent), workspace_(workspace), scroll_state_(std::make_shared<ui::ScrollbarState>()) {
    setObjectName("tab-rail");
    // Without tracking, Qt sends move events only while a button is held, and plain pointer
    // movement would never reach set_hover().
    setMouseTracking(true);
    // Passed the rail as its parent, which deletes it; scrollbar_ is only a plain pointer.
    // lay_out() and set_offset() use it without a null check, so it has to exist before either
    // runs.
    scrollbar_ =
        new ui::OverlayScrollbar(std::make_unique<RailScrollSource>(this, &list_), scroll_state_, this);
}

TabRail::~TabRail() = default;

void TabRail::refresh(float width, bool collapsed) {
    // Stored before the width changes, because setFixedWidth() can lead to resizeEvent(), whose
    // lay_out() already depends on it.
    collapsed_ = collapsed;
    setFixedWidth(static_cast<int>(width));
    // Needed although resizeEvent() lays out too: when the width stays the same no resize comes,
    // yet the tabs may have changed.
    lay_out();
    update();
}

void TabRail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    lay_out();
}

// The height of the rows and the gaps between them, less the visible height, and never below zero.
// Ten rows make 10 * 46 + 9 * 2 = 478 px, so a 400 px list can scroll by 78. The empty case is
// split off because rows_.size() - 1 is unsigned and would wrap.
float TabRail::max_offset() const {
    const qreal content = rows_.empty() ? 0 : rows_.size() * ROW_H + (rows_.size() - 1) * ROW_GAP;
    return static_cast<float>(std::max<qreal>(0, content - list_.height()));
}

// Clamps first and compares afterwards, so pushing on against either end costs no layout and no
// repaint.
void TabRail::set_offset(float offset) {
    const float was = offset_;
    offset_ = std::clamp(offset, 0.0f, max_offset());
    if (offset_ != was) {
        // The row rectangles include the offset, so without a new layout painting and hit testing
        // would stay at the old position.
        lay_out();
        update();
        scrollbar_->update();
    }
}

// Works from the top and the bottom inwards: the title strip, heading and bottom bar take their
// heights and the list gets what is left. Then it rebuilds rows_ from the workspace, so a row
// index or reference held across this call may no longer match.
void TabRail::lay_out() {
    const qreal w = width(), h = height();
    const bool full_screen = window()->windowState() & Qt::WindowFullScreen;
    title_ = QRectF(0, 0, w, full_screen ? 10 : 38);
    buttons_shown_ = !full_screen;
    if (buttons_shown_) {
        // Three 24 px buttons fit the narrow rail; on the wide one they sit at its right.
        const qreal gap = 2, span = 3 * WINDOW_BUTTON + 2 * gap;
        // This is the right edge of the button group, which spans 3 * 24 + 2 * 2 = 76 px. On an 84
        // px narrow rail it comes to (84 + 76) / 2 = 80, which leaves 4 px on both sides.
        const qreal right = collapsed_ ? (w + span) / 2 : w - 8;
        window_buttons_ = window_buttons(right, title_.center().y(), WINDOW_BUTTON, gap);
    } else {
        window_buttons_ = {};
    }
    heading_ = QRectF(
        0, title_.bottom(), w,
        collapsed_ ? 10 : 10 + std::ceil(QFontMetricsF(interface_font(11, QFont::DemiBold)).height()) + 8);
    // Stacked on the narrow rail, the three buttons need 8 + 90 + 8 + 8 = 114 px; side by side
    // they need 46.
    const qreal bottom_h = collapsed_ ? 8 + 3 * BUTTON + 2 * 4 + 8 : 8 + BUTTON + 8;
    bottom_ = QRectF(0, h - bottom_h, w, bottom_h);
    // A window too short for both bars gets a list of zero height instead of a negative one.
    list_ = QRectF(0, heading_.bottom(), w, std::max<qreal>(0, bottom_.top() - heading_.bottom()));
    if (collapsed_) {
        const qreal x = (w - BUTTON) / 2;
        open_ = QRectF(x, bottom_.top() + 8, BUTTON, BUTTON);
        settings_ = open_.translated(0, BUTTON + 4);
        menu_ = settings_.translated(0, BUTTON + 4);
    } else {
        // Placed from the right: the menu, then the settings, and the open button stretches over
        // the rest up to a 4 px gap.
        menu_ = QRectF(w - 8 - BUTTON, bottom_.top() + 8, BUTTON, BUTTON);
        settings_ = menu_.translated(-(BUTTON + 4), 0);
        open_ = QRectF(8, bottom_.top() + 8, std::max<qreal>(0, settings_.left() - 4 - 8), BUTTON);
    }

    const size_t count = workspace_.tabs.size();
    rows_.clear();
    const auto colors = tab_colors(app::palette());
    // Clamped again because the tab count or the list height may have changed since the last
    // layout. max_offset() can't serve here: it counts rows_, which was just cleared, and would
    // send the list back to the top.
    offset_ = std::clamp(offset_, 0.0f,
                         static_cast<float>(std::max<qreal>(
                             0, count * ROW_H + (count ? count - 1 : 0) * ROW_GAP - list_.height())));
    for (size_t i = 0; i < count; ++i) {
        TabFacts facts = tab_facts(*workspace_.tabs[i]);
        RailRow row;
        fill_tab_cell(row, workspace_, i, facts, colors);
        row.head_label = to_qstring(facts.head_label);
        row.tooltip = rail_tooltip(facts);
        row.count = facts.uncommitted_count;
        // With an offset of 60, row 2 starts 2 * 48 - 60 = 36 px below the list's top. Rows
        // scrolled out of view keep a rectangle too, lying outside list_.
        row.rect =
            QRectF(ROW_MARGIN, list_.top() + i * (ROW_H + ROW_GAP) - offset_, w - 2 * ROW_MARGIN, ROW_H);
        const qreal ax = collapsed_ ? row.rect.center().x() - AVATAR / 2 : row.rect.left() + 8;
        row.avatar = QRectF(ax, row.rect.center().y() - AVATAR / 2, AVATAR, AVATAR);
        // The 13 px above and below centre this 20 px square in the 46 px row. It is set on the
        // narrow rail as well, where hit() ignores it.
        row.close = QRectF(row.rect.right() - 6 - 20, row.rect.top() + 13, 20, 20);
        rows_.push_back(std::move(row));
    }
    // The hover holds a row index, and the list just rebuilt may be shorter than the one it was
    // taken from.
    hover_.keep_below(count);
    scrollbar_->setGeometry(static_cast<int>(w) - ui::SCROLLBAR_WIDTH - 2, static_cast<int>(list_.top()),
                            ui::SCROLLBAR_WIDTH, static_cast<int>(list_.height()));
}

QRectF TabRail::element(const QString& id) const {
    if (id == QLatin1String("rail-titlebar")) return title_;
    if (id == QLatin1String("rail-tabs")) return list_;
    if (id == QLatin1String("rail-open")) return open_;
    if (id == QLatin1String("rail-settings")) return settings_;
    if (id == QLatin1String("window-menu")) return menu_;
    // A button's enum value doubles as its index in rects. In full screen the answer is an empty
    // rectangle, which contains no point, so hit() can't find a hidden button.
    if (auto button = window_button_named(id); button && buttons_shown_)
        return window_buttons_.rects[static_cast<size_t>(*button)];
    return {};
}

std::optional<size_t> TabRail::row_at(QPointF pos) const { return tab_at(rows_, list_, pos); }

// The order matters: the window buttons lie inside the title strip, so they are tried before it,
// and only the rest of the strip counts as "rail-titlebar". On the narrow rail a whole row is
// "rail-tab", since no close button is drawn there. Whatever remains, such as the heading or the
// empty end of the list, is "tab-rail".
QString TabRail::hit(QPointF pos) const {
    if (auto i = row_at(pos))
        return !collapsed_ && rows_[*i].close.contains(pos) ? QStringLiteral("rail-close")
                                                            : QStringLiteral("rail-tab");
    for (const char* id :
         {"window-minimize", "window-maximize", "window-close", "rail-open", "rail-settings", "window-menu"})
        if (element(QLatin1String(id)).contains(pos)) return QLatin1String(id);
    if (title_.contains(pos)) return QStringLiteral("rail-titlebar");
    return QStringLiteral("tab-rail");
}

// Records both the row and the part, because moving from a row to its close button changes the
// part but not the row. The cursor and the repaint are left alone unless hover_.set() returns
// true.
void TabRail::set_hover(QPointF pos) {
    const QString id = hit(pos);
    if (hover_.set(row_at(pos), id)) {
        const bool plain = id == QLatin1String("rail-titlebar") || id == QLatin1String("tab-rail");
        setCursor(plain ? Qt::ArrowCursor : Qt::PointingHandCursor);
        update();
    }
}

// Answers Qt's tooltip request. Rows and the open button get a tooltip only on the narrow rail, as
// the wide one already writes out their text. While a tab is being dragged the rows give none.
bool TabRail::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString id = hit(help->pos());
        ui::TooltipBuilder builder;
        if (auto i = row_at(help->pos()); i && collapsed_ && !workspace_.dragged_tab)
            builder = ui::tooltip(rows_[*i].tooltip, rows_[*i].shortcut);
        else if (id == QLatin1String("rail-open") && collapsed_)
            builder = ui::tooltip(tq("open-repo"),
                                  action_hint(workspace_.keymap(), ui::actions::tavrine::OpenRepo));
        else if (id == QLatin1String("rail-settings"))
            builder = ui::tooltip(tq("settings-title"),
                                  action_hint(workspace_.keymap(), ui::actions::tavrine::OpenSettings));
        else if (id == QLatin1String("window-menu"))
            builder = ui::tooltip(tq("window-menu"));
        else if (auto button = window_buttons_.at(help->pos()); button && buttons_shown_)
            builder = ui::tooltip(window_button_tooltip(*button, window()->isMaximized()));
        // The row is compared as well as the id because the rows share the id "rail-tab"; with the
        // id alone, one row's tooltip would still count as valid over its neighbour.
        if (builder)
            ui::show_tooltip(builder, help->globalPos(), this,
                             [this, id, row = row_at(help->pos())](QPoint at) {
                                 return hit(at) == id && row_at(at) == row;
                             });
        else
            ui::hide_tooltip();
        return true;
    }
    return QWidget::event(event);
}

// A press on the title strip goes to the workspace whatever the button; elsewhere only the left
// button counts. Nothing is carried out yet: the press is noted, and mouseReleaseEvent() acts if
// the pointer is still on the same part.
void TabRail::mousePressEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    const QString id = hit(pos);
    ui::hide_tooltip();
    event->accept();
    if (id == QLatin1String("rail-titlebar")) {
        workspace_.on_pointer_press(event->button(), mapTo(&workspace_, pos));
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    pressed_id_ = id;
    // Only the body of a row fills press_, so a drag can't start from the close button. The tab is
    // kept by its id and not its index, which a rebuilt list could give to another tab.
    if (id == QLatin1String("rail-tab"))
        if (auto row = row_at(pos)) press_ = {rows_[*row].id, pos.toPoint(), false};
}

void TabRail::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    event->accept();
    if (press_.tab && (event->buttons() & Qt::LeftButton)) {
        // Once drag_tab() returns true the move belongs to the tab drag, and neither the
        // workspace's pointer handling nor the hover sees it.
        if (drag_tab(workspace_, press_, pos.toPoint(), tab_rects(rows_), Axis::Vertical, this)) return;
    }
    workspace_.on_pointer_move(event->buttons());
    set_hover(pos);
}

void TabRail::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    workspace_.on_pointer_release(event->button());
    // Emptied at once, so that no early return below leaves a stale press for the next release.
    const QString pressed = std::exchange(pressed_id_, QString());
    // Read before drop_tab() is handed press_, so the comparison below doesn't depend on what that
    // call leaves in it.
    const RepoView* pressed_tab = press_.tab;
    // A release that ends a drag must not also count as a click on the row under the pointer.
    if (drop_tab(workspace_, press_)) return;
    const QString id = hit(pos);
    if (id != pressed) return;
    auto row = row_at(pos);
    // The same id isn't enough for a row: pressing one tab and releasing over another must not
    // activate either.
    if (id == QLatin1String("rail-tab") && row && rows_[*row].id == pressed_tab) {
        workspace_.activate_tab(*row);
    } else if (id == QLatin1String("rail-close") && row) {
        workspace_.close_tab(*row);
    } else if (id == QLatin1String("rail-open")) {
        workspace_.prompt_open_repo();
    } else if (id == QLatin1String("rail-settings")) {
        ui::dispatch_action(ui::dispatch_start(window()), ui::actions::tavrine::OpenSettings);
    } else if (id == QLatin1String("window-menu")) {
        workspace_.open_app_menu(mapTo(&workspace_, menu_.topLeft().toPoint()));
    } else if (auto button = window_buttons_.at(pos); button && buttons_shown_) {
        press_window_button(workspace_, *button);
    }
}

// Qt sends this in place of the second press of a double click. Without passing it on, pressed_id_
// would stay empty and the second of two quick clicks on a button would do nothing.
void TabRail::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (hit(event->position()) != QLatin1String("rail-titlebar")) {
        // A quick second press on a row or button is a press like the first.
        mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) workspace_.toggle_maximized();
}

void TabRail::wheelEvent(QWheelEvent* event) {
    // Touchpads may report exact pixels, which are used as they are. Otherwise the angle is
    // halved: a usual wheel notch of 120 moves the list 60 px. Turning up gives a positive y and
    // so lowers the offset.
    QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 2 : event->pixelDelta();
    set_offset(offset_ - static_cast<float>(delta.y()));
    event->accept();
}

void TabRail::leaveEvent(QEvent*) {
    hover_.clear();
    update();
}

void TabRail::paintEvent(QPaintEvent*) {
    const Palette& p = app::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), p.panel);
    painter.fillRect(QRectF(width() - 1, 0, 1, height()), p.border);
    if (!collapsed_) {
        painter.setFont(interface_font(11, QFont::DemiBold));
        painter.setPen(p.text_faint);
        painter.drawText(heading_.adjusted(16, 10, -16, -8), Qt::AlignLeft | Qt::AlignVCenter,
                         tq("rail-title"));
    }

    const TabLook look{.corner = 8,
                       .active_fill = p.accent_subtle,
                       .active_shadow = false,
                       .badge_corner = 7,
                       .badge_text = 13,
                       .close_corner = 5};
    painter.save();
    // Rows at the ends of the scrolled list can lie partly outside it; the clip keeps them off the
    // heading and the bottom bar. The matching restore() comes before the bar is drawn.
    painter.setClipRect(list_);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const RailRow& row = rows_[i];
        if (!row.rect.intersects(list_)) continue;
        const bool hovered = hover_.tab == i;
        paint_tab_background(painter, row, hovered, look);
        paint_tab_badge(painter, row.avatar, row, look);
        if (collapsed_) {
            if (row.count > 0) {
                // The dot overlaps the avatar's top right corner by 7 px each way. Its 2 px
                // outline in the panel colour sets it apart from the avatar, and drawing the
                // ellipse 1 px smaller on each side keeps that outline inside the 10 px box.
                QRectF dot(row.avatar.right() + 3 - 10, row.avatar.top() - 3, 10, 10);
                painter.setPen(QPen(p.panel, 2));
                painter.setBrush(changes_dot(p));
                painter.drawEllipse(dot.adjusted(1, 1, -1, -1));
            }
            continue;
        }
        // Trailing slot: the count pill or the shortcut, both giving way to the × under the pointer.
        qreal slot_left = row.rect.right() - 8;
        if (!hovered) {
            if (row.count > 0) {
                const QFont font = interface_font(10.5, QFont::Medium);
                const QString text = QString::number(row.count);
                const qreal pw = std::ceil(QFontMetricsF(font).horizontalAdvance(text)) + 12;
                QRectF pill(row.rect.right() - 8 - pw, row.rect.center().y() - 8.5, pw, 17);
                painter.setPen(Qt::NoPen);
                painter.setBrush(faded(changes_dot(p), 0.14));
                painter.drawRoundedRect(pill, 8.5, 8.5);
                painter.setFont(font);
                painter.setPen(changes_dot(p));
                painter.drawText(pill, Qt::AlignCenter, text);
                slot_left = pill.left();
            } else if (row.shortcut) {
                const QFont font = interface_font(10);
                const qreal sw = std::ceil(QFontMetricsF(font).horizontalAdvance(*row.shortcut));
                QRectF box(row.rect.right() - 8 - sw, row.rect.top(), sw, row.rect.height());
                painter.setFont(font);
                painter.setPen(p.text_faint);
                painter.drawText(box, Qt::AlignCenter, *row.shortcut);
                slot_left = box.left();
            }
        } else {
            slot_left = row.close.left();
        }
        // The text runs from 10 px after the avatar to 10 px before the trailing slot. On a 240 px
        // rail the avatar ends at 44. With an empty slot slot_left is 224, giving 224 - 10 - 44 -
        // 10 = 160 px; under the pointer it is 206, giving 142.
        QRectF column(row.avatar.right() + 10, row.rect.top() + 6,
                      std::max<qreal>(0, slot_left - 10 - row.avatar.right() - 10), row.rect.height() - 12);
        const QFont name_font = interface_font(13, row.active ? QFont::DemiBold : QFont::Medium);
        ui::paint_label(painter, QRectF(column.left(), column.top(), column.width(), column.height() * 0.55),
                        ui::TruncatedLabel{to_utf8(row.name), {}, ui::Truncation::End},
                        ui::LabelStyle{name_font, row.active ? p.text : p.text_muted, {}, {}, false, {}});
        // Cut in the middle, unlike the name, so that both the start and the end of a long label
        // stay readable.
        ui::paint_label(painter,
                        QRectF(column.left(), column.top() + column.height() * 0.55 + 1, column.width(),
                               column.height() * 0.45),
                        ui::TruncatedLabel{to_utf8(row.head_label), {}, ui::Truncation::Middle},
                        ui::LabelStyle{interface_font(11), p.text_faint, {}, {}, false, {}});
        if (hovered) paint_tab_close(painter, row.close, hover_.id == QLatin1String("rail-close"), look);
    }
    painter.setOpacity(1.0);
    painter.restore();

    // Stops 1 px short of the right edge, where the rail's own border already runs.
    painter.fillRect(QRectF(0, bottom_.top(), width() - 1, 1), p.border);
    // The menu button keeps its fill while its menu is open, even after the pointer has moved off
    // it.
    auto button = [&](const QRectF& r, const QString& id) {
        if (hover_.id == id || (id == QLatin1String("window-menu") && workspace_.app_menu_open()))
            paint_hover_fill(painter, r, 7);
    };
    button(open_, QStringLiteral("rail-open"));
    button(settings_, QStringLiteral("rail-settings"));
    button(menu_, QStringLiteral("window-menu"));
    const QColor fg = p.text_muted;
    if (collapsed_) {
        paint_icon(painter, QRectF(open_.center() - QPointF(8, 8), QSizeF(16, 16)), Icon::Plus, fg);
    } else {
        paint_icon(painter, QRectF(open_.left() + 8, open_.center().y() - 8, 16, 16), Icon::Plus, fg);
        QRectF text = open_.adjusted(8 + 16 + 8, 0, -8, 0);
        // The key hint is placed first and takes its width plus 8 px off the text area, so the
        // button's words are shortened before they can run into it.
        auto key = action_hint(workspace_.keymap(), ui::actions::tavrine::OpenRepo);
        if (key) {
            const QFont kf = interface_font(10);
            const qreal kw = std::ceil(QFontMetricsF(kf).horizontalAdvance(*key));
            painter.setFont(kf);
            painter.setPen(p.text_faint);
            painter.drawText(QRectF(text.right() - kw, text.top(), kw, text.height()), Qt::AlignVCenter,
                             *key);
            text.setRight(text.right() - kw - 8);
        }
        painter.setFont(interface_font(12.5));
        painter.setPen(fg);
        painter.drawText(
            text, Qt::AlignVCenter,
            QFontMetricsF(painter.font()).elidedText(tq("open-repo"), Qt::ElideRight, text.width()));
    }
    paint_icon(painter, QRectF(settings_.center() - QPointF(8, 8), QSizeF(16, 16)), Icon::Settings, fg);
    paint_menu_lines(painter, menu_, fg);
    if (buttons_shown_)
        paint_window_buttons(painter, window_buttons_, window_button_named(hover_.id),
                             window()->isMaximized());
}

}  // namespace tavrine::app
