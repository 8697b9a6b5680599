/*
 * Draws the horizontal strip of repository tabs with the buttons around it and turns mouse input
 * into workspace calls. lay_out() rebuilds the tabs from the workspace, measures their text and
 * places the rectangles, scroll offset included; painting and hit testing read the result. hit()
 * names the part under a point, and a left click counts only when press and release give the same
 * name. Points that belong to no part are the window's own, used to drag or maximize it. After the
 * workspace's tabs change, refresh() has to run, as nothing here watches them.
 */
#include "workspace/title_bar.h"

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
#include "ui/tooltip.h"
#include "ui/truncated_label.h"
#include "workspace/tab_values.h"
#include "workspace/window_layout.h"
#include "workspace/workspace.h"

namespace tavrine::app {

namespace {

constexpr qreal BAR = 38, BUTTON = 26, GAP = 4, PAD_LEFT = 10, PAD_RIGHT = 8;
// A tab is as wide as its content asks, within TAB_MIN and TAB_MAX. Tabs are not squeezed below
// that when room runs out; the strip scrolls instead.
constexpr qreal TAB_H = 26, TAB_MIN = 112, TAB_MAX = 240, TAB_GAP = 2;
constexpr qreal TAB_PAD_L = 6, TAB_PAD_R = 4, TAB_INNER_GAP = 7, BADGE = 16, SLOT = 18, LABEL_GAP = 6;

// Shared by lay_out(), which measures the name, and paintEvent(), which draws it; two different
// fonts would make the tab width wrong for its text.
QFont name_font(bool active) { return interface_font(12.5, active ? QFont::DemiBold : QFont::Medium); }
QFont label_font() { return interface_font(11); }

}  // namespace

TitleBar::TitleBar(Workspace& workspace, QWidget* parent) : QWidget(parent), workspace_(workspace) {
    setObjectName("titlebar");
    setMouseTracking(true);
    setFixedHeight(static_cast<int>(BAR));
}

QSize TitleBar::sizeHint() const { return {400, static_cast<int>(BAR)}; }

bool TitleBar::full_screen() const { return window()->windowState() & Qt::WindowFullScreen; }

void TitleBar::refresh() {
    lay_out();
    update();
}

void TitleBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    lay_out();
}

// Places the outer buttons first, from both ends inwards, then measures the tabs, and only then
// fixes the strip, since its width depends on both. The tab rectangles come last because they need
// the final scroll offset. Tab indexes held across this call may no longer match.
void TitleBar::lay_out() {
    // The centre of the space between 2 px at the top and 1 px at the bottom: 2 + 35 / 2 = 19.5.
    const qreal cy = 2 + (BAR - 3) / 2;
    auto square = [&](qreal x) { return QRectF(x, cy - BUTTON / 2, BUTTON, BUTTON); };
    const qreal w = width();
    menu_button_ = square(PAD_LEFT);
    qreal right = w - PAD_RIGHT;
    buttons_shown_ = !full_screen();
    if (buttons_shown_) {
        window_buttons_ = window_buttons(right, cy, BUTTON, GAP);
        // The window buttons are laid out leftwards from the right edge, and the tab menu goes to
        // the left of the first one. In full screen it moves into their place.
        right = window_buttons_.rects[0].left() - GAP;
    } else {
        window_buttons_ = {};
    }
    tab_menu_ = square(right - BUTTON);

    const size_t count = workspace_.tabs.size();
    tabs_.clear();
    tabs_.reserve(count);
    const auto colors = tab_colors(app::palette());
    std::vector<qreal> widths;
    widths.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        TabFacts facts = tab_facts(*workspace_.tabs[i]);
        StripTab tab;
        fill_tab_cell(tab, workspace_, i, facts, colors);
        if (auto label = branch_label(facts)) tab.label = to_qstring(*label);
        tab.tooltip = strip_tooltip(facts);
        tab.changed = facts.uncommitted_count > 0;
        // An active tab without changes shows its close button all the time; with changes the dot
        // takes the slot until the pointer is over the tab.
        tab.close_always = tab.active && !tab.changed;
        // Only nine tabs get a number, matching the nine that tab_shortcut() has an action for.
        if (workspace_.show_tab_numbers && i < 9) tab.number = static_cast<int>(i) + 1;
        qreal text = QFontMetricsF(name_font(tab.active)).horizontalAdvance(tab.name);
        if (tab.label) text += LABEL_GAP + QFontMetricsF(label_font()).horizontalAdvance(*tab.label);
        // The fixed parts add up to 58 px. Text of 100 px gives a 158 px tab, 30 px is raised to
        // the minimum of 112, and 300 px is cut to the maximum of 240.
        const qreal natural =
            TAB_PAD_L + BADGE + TAB_INNER_GAP + std::ceil(text) + TAB_INNER_GAP + SLOT + TAB_PAD_R;
        widths.push_back(std::clamp(natural, TAB_MIN, TAB_MAX));
        tabs_.push_back(std::move(tab));
    }

    const qreal strip_left = menu_button_.right() + GAP;
    qreal natural = 0;
    for (size_t i = 0; i < widths.size(); ++i) natural += widths[i] + (i ? TAB_GAP : 0);
    // Keeps space free for the add button and its two gaps, and for the tab menu even when nothing
    // overflows. With the menu at 766 and the strip starting at 40, the room is 766 - 34 - 40 =
    // 692 px.
    const qreal room = std::max<qreal>(0, tab_menu_.left() - GAP - BUTTON - GAP - strip_left);
    const qreal strip_width = count == 0 ? 0 : std::min(natural, room);
    strip_ = QRectF(strip_left, 0, strip_width, BAR - 1);
    // The hidden width, and so the largest scroll offset. Five tabs of 160 px need 5 * 160 + 4 * 2
    // = 808 px; in 692 px of room 116 stay hidden.
    overflow_ = std::max<qreal>(0, natural - strip_width);
    // Follows the last tab while there is room and stops next to the tab menu once the strip is
    // full. Without tabs it is null, which paintEvent() tests before drawing it.
    add_tab_ = count == 0 ? QRectF() : square(strip_.right() + GAP);
    if (count == 0) tab_menu_ = QRectF();

    // Bring the active tab into view once the strip has a width to show it in.
    std::vector<qreal> lefts;
    qreal x = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        lefts.push_back(x);
        x += widths[i] + TAB_GAP;
    }
    // A one-time request that stays pending until the strip has a width. It scrolls no further
    // than needed: with 692 px visible at offset 0, a tab from 648 to 808 moves the offset to 808
    // - 692 = 116. Clearing it leaves later wheel scrolling alone.
    if (reveal_ && strip_width > 0) {
        if (workspace_.active < count) {
            const qreal l = lefts[workspace_.active], r = l + widths[workspace_.active];
            if (l < offset_) offset_ = l;
            if (r > offset_ + strip_width) offset_ = r - strip_width;
        }
        reveal_ = false;
    }
    // Runs after the reveal and on every layout, because closing a tab or widening the window can
    // make overflow_ smaller than the current offset.
    offset_ = std::clamp(offset_, qreal(0), overflow_);

    for (size_t i = 0; i < count; ++i) {
        StripTab& tab = tabs_[i];
        tab.rect = QRectF(strip_left + lefts[i] - offset_, cy - TAB_H / 2, widths[i], TAB_H);
        tab.badge = QRectF(tab.rect.left() + TAB_PAD_L, tab.rect.center().y() - BADGE / 2, BADGE, BADGE);
        tab.slot = QRectF(tab.rect.right() - TAB_PAD_R - SLOT, tab.rect.center().y() - SLOT / 2, SLOT, SLOT);
        // What lies between the badge and the slot, 58 px less than the tab. The name and the
        // branch label share it.
        tab.name_area = QRectF(
            tab.badge.right() + TAB_INNER_GAP, tab.rect.top(),
            std::max<qreal>(0, tab.slot.left() - TAB_INNER_GAP - tab.badge.right() - TAB_INNER_GAP), TAB_H);
    }
    // The hover holds an index that may lie past the end of the rebuilt list.
    hover_.keep_below(count);
}

QRectF TitleBar::element(const QString& id) const {
    if (id == QLatin1String("tab-strip")) return strip_;
    if (id == QLatin1String("window-menu")) return menu_button_;
    if (id == QLatin1String("add-tab")) return add_tab_;
    // tab_menu_ has a place even when all tabs fit, so the overflow is tested here; paintEvent()
    // uses the same test, and a button that isn't drawn can't be hit.
    if (id == QLatin1String("tab-menu")) return overflow_ > 0 ? tab_menu_ : QRectF();
    if (auto button = window_button_named(id); button && buttons_shown_)
        return window_buttons_.rects[static_cast<size_t>(*button)];
    return {};
}

QRectF TitleBar::close_rect(size_t index) const {
    return index < tabs_.size() ? tabs_[index].slot : QRectF();
}

// Together with dot_shown() this decides what the slot holds. The two are never true at once: the
// dot needs a changed tab that isn't hovered, while the close button needs the hover or an
// unchanged active tab. A number rules out both.
bool TitleBar::close_shown(size_t index) const {
    if (index >= tabs_.size() || tabs_[index].number) return false;
    return tabs_[index].close_always || hover_.tab == index;
}

bool TitleBar::dot_shown(size_t index) const {
    if (index >= tabs_.size() || tabs_[index].number) return false;
    return tabs_[index].changed && hover_.tab != index;
}

std::optional<size_t> TitleBar::tab_at(QPointF pos) const { return app::tab_at(tabs_, strip_, pos); }

// Tabs come first, then the named buttons. Anything left over is "titlebar", which the press and
// double click handlers treat as the window's own area.
QString TitleBar::hit(QPointF pos) const {
    if (auto i = tab_at(pos))
        return tabs_[*i].slot.contains(pos) ? QStringLiteral("close") : QStringLiteral("tab");
    for (const char* id :
         {"window-menu", "add-tab", "tab-menu", "window-minimize", "window-maximize", "window-close"})
        if (element(QLatin1String(id)).contains(pos)) return QLatin1String(id);
    return QStringLiteral("titlebar");
}

void TitleBar::set_hover(QPointF pos) {
    const QString id = hit(pos);
    if (hover_.set(tab_at(pos), id)) {
        setCursor(id == QLatin1String("titlebar") ? Qt::ArrowCursor : Qt::PointingHandCursor);
        update();
    }
}

bool TitleBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPointF pos = help->pos();
        const QString id = hit(pos);
        ui::TooltipBuilder builder;
        // During a tab drag this fails and the branches below don't match a tab either, so the
        // builder stays empty and any tooltip is hidden.
        if (auto i = tab_at(pos); i && !workspace_.dragged_tab) {
            if (id == QLatin1String("close"))
                builder = ui::tooltip(tq("tab-close"), close_tab_hint(workspace_.keymap()));
            else
                builder = ui::tooltip(tabs_[*i].tooltip, tabs_[*i].shortcut);
        } else if (id == QLatin1String("add-tab")) {
            builder = ui::tooltip(tq("open-repo"),
                                  action_hint(workspace_.keymap(), ui::actions::tavrine::OpenRepo));
        } else if (id == QLatin1String("tab-menu")) {
            builder = ui::tooltip(tq("tab-menu"));
        } else if (id == QLatin1String("window-menu")) {
            builder = ui::tooltip(tq("window-menu"));
        } else if (auto button = window_buttons_.at(pos); button && buttons_shown_) {
            builder = ui::tooltip(window_button_tooltip(*button, window()->isMaximized()));
        }
        if (builder)
            // Only over the same part: moving off the close button to the tab takes "Close" away.
            ui::show_tooltip(builder, help->globalPos(), this, [this, id, tab = tab_at(pos)](QPoint at) {
                return hit(at) == id && tab_at(at) == tab;
            });
        else
            ui::hide_tooltip();
        return true;
    }
    return QWidget::event(event);
}

// Only the context menu opens on the press itself. Middle and left presses are noted and carried
// out in mouseReleaseEvent(), so moving away before letting go cancels them.
void TitleBar::mousePressEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    const QString id = hit(pos);
    ui::hide_tooltip();
    if (id == QLatin1String("titlebar")) {
        // The bar's empty stretches belong to the window: arming its drag.
        workspace_.on_pointer_press(event->button(), mapTo(&workspace_, pos));
        event->accept();
        return;
    }
    event->accept();
    auto tab = tab_at(pos);
    if (event->button() == Qt::RightButton) {
        if (tab) workspace_.open_tab_context_menu(tabs_[*tab].id, mapTo(&workspace_, pos.toPoint()));
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        // Also stored when the press missed every tab; the release then closes nothing, as it
        // needs a tab equal to this one.
        middle_on_ = tab;
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    pressed_id_ = id;
    // Presses on the slot are left out, so the close button can't start a drag. The id is kept
    // because indexes change when tabs move.
    if (tab && id == QLatin1String("tab")) press_ = {tabs_[*tab].id, pos.toPoint(), false};
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    event->accept();
    if (press_.tab && (event->buttons() & Qt::LeftButton)) {
        // When drag_tab() returns true the tab drag owns this move, so it neither reaches the
        // workspace's pointer handling nor changes the hover.
        if (drag_tab(workspace_, press_, pos.toPoint(), tab_rects(tabs_), Axis::Horizontal, this)) return;
    }
    workspace_.on_pointer_move(event->buttons());
    set_hover(pos);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    event->accept();
    if (event->button() == Qt::MiddleButton) {
        auto tab = tab_at(pos);
        if (tab && tab == middle_on_) workspace_.close_tab(*tab);
        middle_on_.reset();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    workspace_.on_pointer_release(event->button());
    const QString pressed = std::exchange(pressed_id_, QString());
    // Copied before drop_tab() receives press_, so the check for a click doesn't rely on what is
    // left in it.
    const RepoView* pressed_tab = press_.tab;
    if (drop_tab(workspace_, press_)) {
        // The tabs moved under a resting pointer: the hover is the tab now there, not the old index.
        set_hover(pos);
        return;
    }
    const QString id = hit(pos);
    // Sliding from one part to another between press and release cancels the click.
    if (id != pressed) return;
    auto tab = tab_at(pos);
    // The id "tab" is shared by the tabs, so the tab itself has to be the pressed one as well.
    if (id == QLatin1String("tab") && tab && tabs_[*tab].id == pressed_tab) {
        workspace_.activate_tab(*tab);
    } else if (id == QLatin1String("close") && tab) {
        workspace_.close_tab(*tab);
    } else if (id == QLatin1String("add-tab")) {
        workspace_.prompt_open_repo();
    } else if (id == QLatin1String("tab-menu")) {
        workspace_.toggle_tab_menu(false, mapTo(&workspace_, pos.toPoint()));
    } else if (id == QLatin1String("window-menu")) {
        workspace_.open_app_menu(mapTo(&workspace_, menu_button_.bottomLeft().toPoint()));
    } else if (auto button = window_buttons_.at(pos); button && buttons_shown_) {
        press_window_button(workspace_, *button);
    }
}

// Qt sends this event instead of a second press. Off the empty bar it has to be passed on, or the
// release that follows would find no pressed_id_ and drop the click.
void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (hit(event->position()) != QLatin1String("titlebar")) {
        // A quick second press on a tab or button is a press like the first.
        mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) workspace_.toggle_maximized();
}

void TitleBar::wheelEvent(QWheelEvent* event) {
    QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 2 : event->pixelDelta();
    // Sideways movement wins; without it the vertical wheel scrolls the strip, so an ordinary
    // mouse can reach the hidden tabs. One usual notch of 120 moves it 60 px, and turning up moves
    // towards the first tab.
    const qreal step = delta.x() != 0 ? delta.x() : delta.y();
    const qreal was = offset_;
    offset_ = std::clamp(offset_ - step, qreal(0), overflow_);
    if (offset_ != was) {
        // The offset is part of the tab rectangles, so they have to be placed again before the
        // repaint.
        lay_out();
        update();
    }
    event->accept();
}

void TitleBar::leaveEvent(QEvent*) {
    hover_.clear();
    update();
}

void TitleBar::paintEvent(QPaintEvent*) {
    const Palette& p = app::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With no tabs the bar draws neither its own fill nor its bottom line, only the menu button
    // and the window buttons.
    const bool bare = tabs_.empty();
    if (!bare) {
        painter.fillRect(rect(), p.panel);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), p.border);
    }
    // `on` keeps a button filled while its menu is open, wherever the pointer is.
    auto button_bg = [&](const QRectF& r, const QString& id, bool on) {
        if (on || hover_.id == id) paint_hover_fill(painter, r, 6);
    };
    button_bg(menu_button_, QStringLiteral("window-menu"), workspace_.app_menu_open());
    paint_menu_lines(painter, menu_button_, p.text_muted);

    const TabLook look{.corner = 7,
                       .active_fill = p.raised,
                       .active_shadow = true,
                       .badge_corner = 4,
                       .badge_text = 10,
                       .close_corner = 4};
    painter.save();
    // Tabs scrolled partly out of the strip would otherwise be drawn over the buttons beside it.
    painter.setClipRect(strip_);
    for (size_t i = 0; i < tabs_.size(); ++i) {
        const StripTab& tab = tabs_[i];
        if (!tab.rect.intersects(strip_)) continue;
        const bool hovered = hover_.tab == i;
        paint_tab_background(painter, tab, hovered, look);
        paint_tab_badge(painter, tab.badge, tab, look);

        // The name keeps its width; the branch label gives way first.
        const QFont nf = name_font(tab.active);
        // In a 240 px tab the area is 182 px: a 150 px name leaves 182 - 150 - 6 = 26 for the
        // label, while a 180 px name leaves less than nothing and the label is not drawn.
        const qreal name_w =
            std::min(tab.name_area.width(), std::ceil(QFontMetricsF(nf).horizontalAdvance(tab.name)));
        QRectF name_rect(tab.name_area.left(), tab.name_area.top(), name_w, tab.name_area.height());
        ui::LabelStyle name_style{nf, tab.active || hovered ? p.text : p.text_muted, {}, {}, false, {}};
        ui::paint_label(painter, name_rect, ui::TruncatedLabel{to_utf8(tab.name), {}, ui::Truncation::End},
                        name_style);
        if (tab.label) {
            QRectF label_rect(name_rect.right() + LABEL_GAP, tab.name_area.top(),
                              tab.name_area.right() - name_rect.right() - LABEL_GAP, tab.name_area.height());
            if (label_rect.width() > 0)
                ui::paint_label(painter, label_rect,
                                ui::TruncatedLabel{to_utf8(*tab.label), {}, ui::Truncation::End},
                                ui::LabelStyle{label_font(), p.text_faint, {}, {}, false, {}});
        }

        if (tab.number) {
            painter.setPen(QPen(p.border_strong, 1));
            // Moving the outline in by half a pixel puts the 1 px pen inside the slot.
            painter.setBrush(p.hover);
            painter.drawRoundedRect(tab.slot.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            painter.setFont(interface_font(10.5, QFont::Medium));
            painter.setPen(p.text_muted);
            painter.drawText(tab.slot, Qt::AlignCenter, QString::number(*tab.number));
        } else {
            if (dot_shown(i)) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(changes_dot(p));
                // 6 px in from each side centres the 6 px dot in the 18 px slot.
                painter.drawEllipse(QRectF(tab.slot.left() + 6, tab.slot.top() + 6, 6, 6));
            }
            // The close button can be shown without the pointer on it, so its highlight asks for
            // both this tab and the "close" part to be hovered.
            if (close_shown(i))
                paint_tab_close(painter, tab.slot, hovered && hover_.id == QLatin1String("close"), look);
        }
    }
    painter.setOpacity(1.0);
    painter.restore();

    if (!add_tab_.isNull()) {
        button_bg(add_tab_, QStringLiteral("add-tab"), false);
        paint_icon(painter, QRectF(add_tab_.center() - QPointF(8, 8), QSizeF(16, 16)), Icon::Plus,
                   p.text_muted);
    }
    if (overflow_ > 0) {
        button_bg(tab_menu_, QStringLiteral("tab-menu"), workspace_.tab_menu_open);
        paint_icon(painter, QRectF(tab_menu_.center() - QPointF(8, 8), QSizeF(16, 16)), Icon::ChevronDown,
                   workspace_.tab_menu_open ? p.text : p.text_muted);
    }
    if (buttons_shown_)
        paint_window_buttons(painter, window_buttons_, window_button_named(hover_.id),
                             window()->isMaximized());
}

}  // namespace tavrine::app
