// The graph cell of a history row: where the dot, the halo and the lines land, how lanes past the
// limit fold into the last column and fade, that nothing leaves the cell by more than 3 px, which lanes
// the strip beside an unfolded commit carries on, and how many lanes the rows in view use.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <vector>

#include "services/theme.h"
#include "sidebar/graph_paint.h"

namespace tavrine::app::test {
namespace {

using graph_paint::Cell;
using graph_paint::Shape;

// Five 12 px columns and one 44 px row: lane n is centred at x = 6 + 12n, so lanes 0, 1, 2 and 4
// sit at 6, 18, 30 and 54, and the dot's middle is at y = 22. The numbers expected below follow
// from this.
const QRectF CELL(0, 0, 60, 44);

// Takes `cell` by value and points the copy at `row`, so a `row` set by the caller is overwritten
// and the caller's cell can be used again.
std::vector<Shape> shapes(const graph::Row& row, Cell cell = {}, const QRectF& rect = CELL) {
    cell.row = &row;
    return graph_paint::cell_shapes(cell, rect, palette());
}

// The result points into `all`, so the vector must be kept in a local while it is used. It is null
// when nothing is filled, as for a ring.
const Shape* dot(const std::vector<Shape>& all) {
    for (const auto& s : all)
        if (s.filled) return &s;
    return nullptr;
}

TEST(GraphCell, ALoneCommitIsAFilledDotCentredSixInAndTwentyTwoDown) {
    graph::Row row;
    auto all = shapes(row);
    ASSERT_EQ(all.size(), 1u);
    ASSERT_TRUE(dot(all));
    EXPECT_EQ(dot(all)->path.boundingRect(), QRectF(2, 18, 8, 8)) << "centre (6, 22), radius 4";
    EXPECT_EQ(dot(all)->color, palette().lane(0));

    Cell off_line;
    off_line.on_line = false;
    auto ring = shapes(row, off_line);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_FALSE(ring[0].filled) << "a commit off the branch's line is a ring";
}

TEST(GraphCell, AMergeAtHeadHasASmallerDotAHaloAndLinesStoppingSevenAway) {
    graph::Row row;
    row.above = {{0, 0, 0}};
    row.below = {{0, 0, 0}};
    Cell cell;
    cell.head = true;
    cell.merge = true;
    // Shapes come in paint order: lines above, lines below, dot, then halo. The index checks
    // depend on that order. A halo of radius 6 inside a gap of 7 leaves 1 px before each line.
    auto all = shapes(row, cell);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].path.boundingRect(), QRectF(6, 0, 0, 15)) << "the upper line ends at 22 - 7";
    EXPECT_EQ(all[1].path.boundingRect(), QRectF(6, 29, 0, 15)) << "the lower one starts at 22 + 7";
    EXPECT_TRUE(all[2].filled);
    EXPECT_EQ(all[2].path.boundingRect(), QRectF(3, 19, 6, 6)) << "radius 3";
    EXPECT_FALSE(all[3].filled);
    EXPECT_EQ(all[3].path.boundingRect(), QRectF(0, 16, 12, 12)) << "halo radius 6";
    EXPECT_NEAR(all[3].color.alphaF(), palette().lane(0).alphaF() * 0.45, 0.01);
}

TEST(GraphCell, LanesPastTheLimitShareTheLastColumnAndFade) {
    graph::Row row;
    row.lane = 7;
    row.color = 2;
    // Each edge is {lane at the top, lane at the bottom, colour}. With a limit of 5 the last
    // column is 4, so lane 7 lands at 6 + 4 * 12 = 54 while lane 1 stays at 18.
    row.above = {{7, 7, 2}, {1, 1, 1}};
    Cell cell;
    cell.limit = 5;
    cell.truncated = true;
    auto all = shapes(row, cell);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].path.boundingRect().left(), 54) << "lane 7 drawn in column 4";
    EXPECT_NEAR(all[0].color.alphaF(), palette().lane(2).alphaF() * 0.35, 0.01);
    EXPECT_EQ(all[1].path.boundingRect().left(), 18) << "lane 1 where it is";
    EXPECT_EQ(all[1].color, palette().lane(1)) << "not faded";
    EXPECT_EQ(dot(all)->path.boundingRect().center(), QPointF(54, 22));

    // Fading needs `truncated` as well as a lane past the limit, so the same row now gets its full
    // colour.
    cell.truncated = false;
    EXPECT_EQ(shapes(row, cell)[0].color, palette().lane(2)) << "nothing hidden, nothing faded";
}

TEST(GraphCell, AnEdgeJoiningFromTheSideIsACubicWithControlsHalfwayDown) {
    graph::Row row;
    row.above = {{2, 0, 1}};
    auto all = shapes(row);
    ASSERT_EQ(all.size(), 2u);
    const QPainterPath& path = all[0].path;
    ASSERT_EQ(path.elementCount(), 4);
    // A plain dot of radius 4 keeps a gap of 5, so the curve ends at y = 17 and both controls lie
    // at 8.5. Each control shares its end point's x, which makes the curve leave and arrive
    // vertically.
    double g = 5, half = (22 - g) / 2;
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(30, 0));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(30, half));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(6, half));
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(6, 22 - g));
    EXPECT_TRUE(path.elementAt(1).type == QPainterPath::CurveToElement);
}

TEST(GraphCell, AnEdgeToACutLaneStopsAboveTheMarkAndTheStripLeavesThatLaneOut) {
    graph::Row row;
    row.below = {{0, 0, 0}, {0, 1, 1}};
    // Lane 1 is cut below this row, so its edge ends at 39, 5 px above the bottom, where the
    // chevron's tip is. Shape order is straight edge, cut edge, mark, dot.
    row.arrows = {{1, 1, true}};
    auto all = shapes(row);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].path.boundingRect().bottom(), 44) << "the straight lane runs to the bottom";
    const QPainterPath& arrowed = all[1].path;
    EXPECT_EQ(QPointF(arrowed.elementAt(0)), QPointF(6 + 5, 22)) << "starts beside the dot, towards lane 1";
    EXPECT_EQ(QPointF(arrowed.elementAt(arrowed.elementCount() - 1)), QPointF(18, 39));
    const QPainterPath& mark = all[2].path;
    EXPECT_EQ(QPointF(mark.elementAt(1)), QPointF(18, 39)) << "the chevron's tip";
    EXPECT_EQ(QPointF(mark.elementAt(0)), QPointF(15, 36));

    // Beside the unfolded files just lane 0 goes on, in colour 0; a line for lane 1 would run on
    // past its own mark.
    EXPECT_EQ(graph_paint::strip_lanes(row), (std::vector<graph_paint::StripLane>{{0, 0}}));
}

TEST(GraphCell, NothingPaintsMoreThanThreePixelsPastEitherSide) {
    graph::Row row;
    row.lane = 9;
    row.above = {{12, 9, 1}, {0, 0, 0}, {3, 9, 2}};
    row.below = {{9, 0, 1}, {9, 11, 3}};
    row.arrows = {{11, 3, true}, {0, 0, false}};
    Cell cell;
    cell.row = &row;
    cell.limit = 5;
    cell.truncated = true;
    cell.head = true;
    // The image is 30 px wider than the cell on both sides, so paint that spills over is kept and
    // can be seen instead of being clipped at the image's edge.
    QImage image(120, 44, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter p(&image);
        graph_paint::paint_cell(p, cell, QRectF(30, 0, 60, 44));
    }
    // Guards against an empty picture, which would pass the spill check without proving anything.
    bool inside = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            bool painted = qAlpha(image.pixel(x, y)) != 0;
            if (x < 27 || x >= 93) {
                EXPECT_FALSE(painted) << "at " << x << ", " << y;
            }
            if (x >= 30 && x < 90 && painted) inside = true;
        }
    }
    EXPECT_TRUE(inside);
}

struct LaneCase {
    const char* name;
    size_t first;
    double height;
    uint64_t lanes;
};

TEST(GraphCell, LanesInViewComeFromTheVisibleRowsOnly) {
    std::vector<graph::Row> rows(120);
    // Lanes alternate between 0 and 1, so a plain stretch needs two. Row 3 raises that to eight,
    // and the arrow at row 104 to three, which shows that arrows count as well.
    for (size_t i = 0; i < rows.size(); ++i) rows[i].lane = i % 2;
    rows[3].lane = 7;
    rows[3].above = {{7, 7, 7}};
    rows[104].arrows = {{2, 2, true}};
    // The rows looked at are the height divided by 44, rounded up, plus one for a top row that is
    // partly scrolled off: 88 px gives 2 + 1 = 3 and stops at row 2, while 89 px gives 4 and
    // reaches row 3.
    const LaneCase cases[] = {
        {"rows 100 to 110 ignore row 3's lane", 100, 440, 3},
        {"the top rows reach it", 0, 440, 8},
        {"before the first layout the top row alone", 3, 0, 8},
        {"a 44 px viewport takes two rows", 2, 44, 8},
        {"a 1 px viewport takes two rows", 2, 1, 8},
        {"a 45 px viewport takes three", 1, 45, 8},
        {"88 px still three", 0, 88, 2},
        {"89 px four", 0, 89, 8},
        {"past the end: one lane", 500, 440, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(graph_paint::lanes_in_view(rows, c.first, c.height), c.lanes) << c.name;
    EXPECT_EQ(graph_paint::lanes_in_view({}, 0, 440), 1u);
}

TEST(GraphCell, TheLaneLimitFollowsTheSidebarWidth) {
    // Widths 0 and 300 both give 5 lanes, and 360 gives 10. A cell is 12 px per lane used, with at
    // least one lane and at most the limit: 9 lanes with a limit of 5 take 60 px.
    EXPECT_EQ(graph_paint::lane_limit(300), 5u);
    EXPECT_EQ(graph_paint::lane_limit(600), 14u);
    EXPECT_EQ(graph_paint::lane_limit(0), 5u);
    EXPECT_EQ(graph_paint::lane_limit(360), 10u);
    EXPECT_EQ(graph_paint::cell_width(3, graph_paint::lane_limit(600)), 36);
    EXPECT_EQ(graph_paint::cell_width(0, 14), 12);
    EXPECT_EQ(graph_paint::cell_width(9, 5), 60);
}

}  // namespace
}  // namespace tavrine::app::test
