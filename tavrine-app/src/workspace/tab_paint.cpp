/*
 * Supplies the drawing steps and hover state shared by lists of repository tabs. A cell is first
 * filled from the workspace and the tab's facts, then painted as background, badge and close
 * button with the sizes the caller passes in. The background must come first, because it sets the
 * opacity the other parts are drawn with.
 */
#include "workspace/tab_paint.h"

#include <QPainter>

#include "services/fonts.h"
#include "services/icons.h"
#include "services/theme.h"
#include "ui/drag_views.h"
#include "ui/floating_card.h"
#include "workspace/tab_values.h"
#include "workspace/workspace.h"

namespace tavrine::app {

namespace {

const std::array<ui::BoxShadow, 2>& active_shadow() {
    static const std::array<ui::BoxShadow, 2> list = {ui::BoxShadow{{0, 1}, 3, 0, QColor(0, 0, 0, 26)},
                                                      ui::BoxShadow{{0, 1}, 2, -1, QColor(0, 0, 0, 26)}};
    return list;
}

}  // namespace

// The index must name an existing tab, as it is not checked here. The badge's initial and colour
// both follow from the name, so tabs with the same name look alike. The cell's rectangle is left
// untouched.
void fill_tab_cell(TabCell& cell, const Workspace& workspace, size_t index, const TabFacts& facts,
                   const std::array<QColor, 7>& colors) {
    const RepoView* view = workspace.tabs[index];
    cell.id = view;
    cell.name = facts.name;
    cell.initial = ui::tab_monogram(facts.name);
    cell.shortcut = tab_shortcut(index, workspace.keymap());
    cell.color = colors[tab_color_index(facts.name)];
    cell.active = index == workspace.active;
    cell.faded = workspace.dragged_tab == view;
}

void paint_tab_background(QPainter& painter, const TabCell& cell, bool hovered, const TabLook& look) {
    // Setting 1.0 matters too: it undoes the fading left on the painter by a dragged tab drawn
    // before this one.
    painter.setOpacity(cell.faded ? 0.4 : 1.0);
    painter.setPen(Qt::NoPen);
    if (cell.active) {
        // The shadow goes under the fill, so it has to be painted first.
        if (look.active_shadow) ui::paint_shadows(painter, cell.rect, look.corner, active_shadow());
        painter.setBrush(look.active_fill);
        painter.drawRoundedRect(cell.rect, look.corner, look.corner);
    } else if (hovered) {
        paint_hover_fill(painter, cell.rect, look.corner);
    }
}

void paint_tab_badge(QPainter& painter, const QRectF& badge, const TabCell& cell, const TabLook& look) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(cell.color, cell.active ? 0.28 : 0.14));
    painter.drawRoundedRect(badge, look.badge_corner, look.badge_corner);
    painter.setFont(interface_font(look.badge_text, QFont::DemiBold));
    painter.setPen(cell.active ? cell.color : faded(cell.color, 0.75));
    painter.drawText(badge, Qt::AlignCenter, cell.initial);
}

void paint_tab_close(QPainter& painter, const QRectF& button, bool hot, const TabLook& look) {
    const Palette& p = app::palette();
    if (hot) paint_hover_fill(painter, button, look.close_corner);
    paint_icon(painter, QRectF(button.center() - QPointF(7, 7), QSizeF(14, 14)), Icon::Close,
               hot ? p.text : p.text_faint);
}

void paint_hover_fill(QPainter& painter, const QRectF& rect, qreal corner) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(app::palette().hover);
    painter.drawRoundedRect(rect, corner, corner);
}

// The lines are 10 px long and 4 px apart around the centre: for a centre at y 20 they lie at 16,
// 20 and 24.
void paint_menu_lines(QPainter& painter, const QRectF& button, const QColor& color) {
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    for (int k = -1; k <= 1; ++k) {
        const qreal y = button.center().y() + k * 4;
        painter.drawLine(QPointF(button.center().x() - 5, y), QPointF(button.center().x() + 5, y));
    }
}

// The id is compared as well because the pointer can move between elements of the same tab, such
// as onto its close button.
bool TabHover::set(std::optional<size_t> now_tab, const QString& now_id) {
    if (now_tab == tab && now_id == id) return false;
    tab = now_tab;
    id = now_id;
    return true;
}

void TabHover::clear() {
    tab.reset();
    id.clear();
}

// With 3 tabs left, index 3 is forgotten and index 2 stays. The element id is not touched.
void TabHover::keep_below(size_t count) {
    if (tab && *tab >= count) tab.reset();
}

}  // namespace tavrine::app
