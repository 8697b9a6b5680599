/*
 * Turns one row's graph record into coloured paths and paints them, so a row can be drawn without
 * its neighbours. lane_limit and lanes_in_view work out how many columns fit and how many are
 * used. cell_shapes then builds edges, arrow marks, dot and halo as plain data, and paint_cell
 * strokes or fills them in that order. paint_strip places its lines with the same column
 * arithmetic, so they meet the lines of the row. Lanes past the limit share the last column.
 */
#include "sidebar/graph_paint.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "services/theme.h"

namespace tavrine::app::graph_paint {

uint64_t lane_limit(double sidebar_width) {
    // Each 12 px beyond 240 adds a lane and a part of one is dropped: 330 px gives 90 / 12 = 7.5,
    // so 7. Below 312 px the lower bound 5 holds, from 408 px the upper bound 14.
    double lanes = std::trunc(std::max(0.0, (sidebar_width - 240) / LANE_PITCH));
    return static_cast<uint64_t>(std::clamp(lanes, 5.0, 14.0));
}

double cell_width(uint64_t lanes, uint64_t limit) {
    if (lanes == 0) return LANE_PITCH;
    return LANE_PITCH * static_cast<double>(std::min(lanes, limit));
}

uint64_t lanes_in_view(std::span<const graph::Row> rows, size_t first, double viewport_height) {
    first = std::min(first, rows.size());
    // The extra row makes up for a first row scrolled partly out of view: 100 px gives ceil(2.27)
    // + 1 = 4 rows.
    auto count = static_cast<size_t>(std::ceil(std::max(0.0, viewport_height) / 44.0)) + 1;
    size_t end = std::min(first + count, rows.size());
    if (first == end) return 1;
    uint64_t top = 0;
    for (size_t i = first; i < end; ++i) {
        const auto& row = rows[i];
        top = std::max(top, row.lane);
        for (const auto& e : row.above) top = std::max({top, e.from, e.to});
        for (const auto& e : row.below) top = std::max({top, e.from, e.to});
        for (const auto& a : row.arrows) top = std::max(top, a.lane);
    }
    return top + 1;
}

namespace {

struct Geometry {
    double left, top, middle, bottom;
    uint64_t limit;
    bool truncated;
    // The limit must be at least 1, or the unsigned subtraction wraps; cell_shapes raises it to 1.
    [[nodiscard]] uint64_t column(uint64_t lane) const { return std::min(lane, limit - 1); }
    [[nodiscard]] double x(uint64_t lane) const {
        return left + (static_cast<double>(column(lane)) + 0.5) * LANE_PITCH;
    }
    // The last column fades too, since it also stands for the hidden lanes: with limit 5, lanes 4
    // and 9 both land faded in column 4.
    [[nodiscard]] bool fades(uint64_t lane) const { return truncated && lane >= limit - 1; }
};

QColor lane_color(const Palette& palette, uint64_t color, bool faded) {
    const QColor& base = palette.lane(static_cast<size_t>(color));
    return faded ? with_alpha(base, static_cast<float>(FADED)) : base;
}

bool has_down_mark(const graph::Row& row, uint64_t lane) {
    return std::any_of(row.arrows.begin(), row.arrows.end(),
                       [&](const graph::Arrow& a) { return a.down && a.lane == lane; });
}

}  // namespace

std::vector<Shape> cell_shapes(const Cell& cell, const QRectF& rect, const Palette& palette) {
    std::vector<Shape> out;
    if (!cell.row) return out;
    const graph::Row& row = *cell.row;
    Geometry g{
        rect.left(),   rect.top(), rect.top() + ROW_MIDDLE, rect.bottom(), std::max<uint64_t>(1, cell.limit),
        cell.truncated};
    double radius = cell.merge ? 3 : 4;
    // Lines stop 1 px outside the dot, or 1 px outside the halo, whose radius is 3 more than the
    // dot's.
    double gap = cell.head ? radius + 4 : radius + 1;
    auto edge_color = [&](const graph::Edge& e) {
        return lane_color(palette, e.color, g.fades(e.from) || g.fades(e.to));
    };
    auto add_edge = [&](const graph::Edge& e, double ys, double ye, bool arrowed) {
        uint64_t a = g.column(e.from), b = g.column(e.to);
        QPainterPath path;
        // Columns are compared, not lanes, so an edge between two folded lanes becomes a straight
        // line.
        if (a == b) {
            path.moveTo(g.x(a), ys);
            path.lineTo(g.x(b), ye);
        } else if (!arrowed) {
            // With both control points at half height the curve leaves and arrives vertically, so
            // it meets the next row's line without a kink.
            double yh = (ys + ye) / 2;
            path.moveTo(g.x(a), ys);
            path.cubicTo(g.x(a), yh, g.x(b), yh, g.x(b), ye);
        } else {
            double start = g.x(a);
            // This edge leaves the dot sideways, so the gap is taken horizontally and ys goes
            // unused. It bends into the target column and ends in a straight 6 px piece at the
            // arrow's tip.
            if (e.from == row.lane) start += e.to > e.from ? gap : -gap;
            path.moveTo(start, g.middle);
            path.quadTo(g.x(b), g.middle, g.x(b), g.bottom - 11);
            path.lineTo(g.x(b), g.bottom - 5);
        }
        out.push_back({std::move(path), edge_color(e), false});
    };
    // An edge into the commit's own lane stops short of the dot; one passing by ends at the
    // middle, where a lower edge can take over.
    for (const auto& e : row.above) add_edge(e, g.top, e.to == row.lane ? g.middle - gap : g.middle, false);
    for (const auto& e : row.below) {
        bool arrowed = has_down_mark(row, e.to);
        double ys = e.from == row.lane ? g.middle + gap : g.middle;
        add_edge(e, ys, arrowed ? g.bottom - 5 : g.bottom, arrowed);
    }
    for (const auto& mark : row.arrows) {
        double x = g.x(mark.lane);
        double tip = mark.down ? g.bottom - 5 : g.middle;
        double ends = mark.down ? tip - 3 : tip + 3;
        QPainterPath path;
        path.moveTo(x - 3, ends);
        path.lineTo(x, tip);
        path.lineTo(x + 3, ends);
        out.push_back({std::move(path), lane_color(palette, mark.color, g.fades(mark.lane)), false});
    }
    QPointF centre(g.x(row.lane), g.middle);
    QColor dot = lane_color(palette, row.color, g.fades(row.lane));
    QPainterPath circle;
    circle.addEllipse(centre, radius, radius);
    out.push_back({std::move(circle), dot, cell.on_line});
    if (cell.head) {
        QPainterPath halo;
        halo.addEllipse(centre, radius + 3, radius + 3);
        out.push_back({std::move(halo), with_alpha(dot, 0.45f), false});
    }
    return out;
}

void paint_cell(QPainter& painter, const Cell& cell, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect.adjusted(-BLEED, 0, BLEED, 0), Qt::IntersectClip);
    for (const auto& shape : cell_shapes(cell, rect, palette())) {
        if (shape.filled) {
            painter.fillPath(shape.path, shape.color);
            continue;
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(shape.color, LINE_WIDTH, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(shape.path);
    }
    painter.restore();
}

std::vector<StripLane> strip_lanes(const graph::Row& row) {
    std::vector<StripLane> out;
    for (const auto& e : row.below)
        if (!has_down_mark(row, e.to)) out.push_back({e.to, e.color});
    return out;
}

void paint_strip(QPainter& painter, std::span<const StripLane> lanes, uint64_t limit, bool truncated,
                 const QRectF& rect) {
    limit = std::max<uint64_t>(1, limit);
    const Palette& pal = palette();
    for (const auto& lane : lanes) {
        uint64_t column = std::min(lane.lane, limit - 1);
        double x = rect.left() + (static_cast<double>(column) + 0.5) * LANE_PITCH;
        bool faded = truncated && lane.lane >= limit - 1;
        painter.fillRect(QRectF(x - LINE_WIDTH / 2, rect.top(), LINE_WIDTH, rect.height()),
                         lane_color(pal, lane.color, faded));
    }
}

}  // namespace tavrine::app::graph_paint
