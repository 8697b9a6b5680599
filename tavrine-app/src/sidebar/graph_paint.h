// The commit graph's piece in one history row, painted from that row's layout record alone with a fixed
// geometry (12 px lanes, the dot 22 px down), so rows painted independently join into one graph; and the
// strip that carries the lanes going on below a commit past its unfolded file list.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <cstdint>
#include <span>
#include <vector>

#include "git/graph.h"

class QPainter;

namespace tavrine::app {

struct Palette;

namespace graph_paint {

inline constexpr double LANE_PITCH = 12;
inline constexpr double ROW_MIDDLE = 22;
inline constexpr double LINE_WIDTH = 1.5;
// A cell paints at most this far beyond its left and right edges.
inline constexpr double BLEED = 3;
// Lanes at or beyond the last shown column draw at this share of their alpha while some are hidden.
inline constexpr double FADED = 0.35;

// How many lanes a sidebar `width` px wide shows: 5 to 14.
[[nodiscard]] uint64_t lane_limit(double sidebar_width);
// The graph column's width for `lanes` in view under `limit`: 12 px a lane, 12 px when no lane is known.
[[nodiscard]] double cell_width(uint64_t lanes, uint64_t limit);
// 1 + the highest lane any of rows [first, first + ceil(height / 44) + 1) uses; 1 when that is none.
[[nodiscard]] uint64_t lanes_in_view(std::span<const graph::Row> rows, size_t first, double viewport_height);

struct Cell {
    const graph::Row* row = nullptr;
    uint64_t limit = 5;
    bool truncated = false;  // the rows in view use more lanes than `limit`
    bool on_line = true;     // one of the checked-out branch's own commits: a filled dot, else a ring
    bool head = false;       // HEAD: a halo around the dot
    bool merge = false;      // two parents or more: a smaller dot
};

// One thing a cell paints: a stroked path, or a filled one (the dot).
struct Shape {
    QPainterPath path;
    QColor color;
    bool filled = false;
};

// What the cell paints into `rect` (its left edge at the graph's left, its height the row's), in order.
[[nodiscard]] std::vector<Shape> cell_shapes(const Cell& cell, const QRectF& rect, const Palette& palette);
void paint_cell(QPainter& painter, const Cell& cell, const QRectF& rect);

struct StripLane {
    uint64_t lane = 0;
    uint64_t color = 0;
    bool operator==(const StripLane&) const = default;
};
// The lanes that run on below `row`'s commit: its lower edges' targets, except those cut by a down mark.
[[nodiscard]] std::vector<StripLane> strip_lanes(const graph::Row& row);
void paint_strip(QPainter& painter, std::span<const StripLane> lanes, uint64_t limit, bool truncated,
                 const QRectF& rect);

}  // namespace graph_paint
}  // namespace tavrine::app
