// What the title bar's strip and the rail share in drawing a repository tab and in finding what lies
// under the pointer: the values every tab carries, its background, coloured badge and close button, the
// hover of a list of tabs, and the tab under a point. Each list keeps its own sizes and passes them in.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QPainter;

namespace tavrine::app {

class Workspace;
class RepoView;
struct TabFacts;

// What a tab shows wherever it is drawn; the strip and the rail add their own geometry and texts.
struct TabCell {
    const RepoView* id = nullptr;
    QRectF rect;  // in the list's coordinates, scrolled
    QString name, initial, tooltip;
    std::optional<QString> shortcut;
    QColor color;
    bool active = false;
    bool faded = false;  // being dragged
};

// Fills the values of the tab at `index` common to the strip and the rail; `colors` are the palette's
// tab colours. The tooltip is left to the caller, the two lists word it differently.
void fill_tab_cell(TabCell& cell, const Workspace& workspace, size_t index, const TabFacts& facts,
                   const std::array<QColor, 7>& colors);

// How a list draws its tabs.
struct TabLook {
    qreal corner = 0;  // of the tab's background
    QColor active_fill;
    bool active_shadow = false;  // the strip lifts its active tab off the bar
    qreal badge_corner = 0;
    qreal badge_text = 0;  // px, weight 600
    qreal close_corner = 0;
};

// The tab's opacity (a dragged tab is faded) and its background: the active fill, else the hover fill
// while hovered. Leaves the pen off and the opacity set for the rest of the tab.
void paint_tab_background(QPainter& painter, const TabCell& cell, bool hovered, const TabLook& look);
// The badge in the tab's colour with its initial.
void paint_tab_badge(QPainter& painter, const QRectF& badge, const TabCell& cell, const TabLook& look);
// The × of a tab; `hot` while the pointer is on the button itself.
void paint_tab_close(QPainter& painter, const QRectF& button, bool hot, const TabLook& look);
// The rounded hover fill behind a button.
void paint_hover_fill(QPainter& painter, const QRectF& rect, qreal corner);
// The application menu's button face: three short lines.
void paint_menu_lines(QPainter& painter, const QRectF& button, const QColor& color);

// The tab under the pointer and the element id under it, as a list of tabs tracks them.
struct TabHover {
    std::optional<size_t> tab;
    QString id;
    // Returns whether either changed, so the list repaints only then.
    bool set(std::optional<size_t> now_tab, const QString& now_id);
    void clear();
    // Forgets a tab that is gone after the list shrank to `count`.
    void keep_below(size_t count);
};

// The index of the tab whose rectangle holds `pos`, none outside the list's visible `area`.
template <class Cell>
[[nodiscard]] std::optional<size_t> tab_at(const std::vector<Cell>& cells, const QRectF& area, QPointF pos) {
    if (!area.contains(pos)) return std::nullopt;
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].rect.contains(pos)) return i;
    return std::nullopt;
}

// The tabs' rectangles in tab order, as a drag along the list offers the move to each.
template <class Cell>
[[nodiscard]] std::vector<QRectF> tab_rects(const std::vector<Cell>& cells) {
    std::vector<QRectF> rects;
    rects.reserve(cells.size());
    for (const Cell& cell : cells) rects.push_back(cell.rect);
    return rects;
}

}  // namespace tavrine::app
