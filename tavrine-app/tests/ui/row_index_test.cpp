/*
 * Checks the index that turns row heights into positions and finds the row at a given height. A
 * small table covers the edges and rows of no height. A randomized test then changes many heights
 * and compares the index with plain sums and with a second index built row by row, so that lookup
 * and rectangles agree after updates too.
 */
#include "ui/row_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace tavrine::app::ui {
namespace {

// Adds up the heights before the given row and leaves out the row itself, so passing the number of
// rows gives the total.
double naive_top(const std::vector<double>& heights, std::size_t row) {
    return std::accumulate(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(row), 0.0);
}

TEST(RowIndex, FindsTheRowUnderAPointAndTheFirstVisible) {
    // The tops are 0, 20, 20, 50.5, 50.5, 50.5 and 60.5. At y = 20 row 1 starts too, but it has no
    // height, so row 2 is found.
    const std::vector<double> heights = {20, 0, 30.5, 0, 0, 10, 24};
    RowIndex index(heights);
    EXPECT_DOUBLE_EQ(index.total_height(), 84.5);
    struct Case {
        const char* name;
        double y;
        std::optional<std::size_t> row;
        std::size_t first;
    } cases[] = {
        {"above the content", -1, std::nullopt, 0},
        {"the top edge", 0, 0, 0},
        {"inside the first row", 19.9, 0, 0},
        {"an edge belongs to the row below, skipping rows of no height", 20, 2, 2},
        {"after a run of empty rows", 50.5, 5, 5},
        {"the last row", 84.4, 6, 6},
        {"the bottom edge is past the content", 84.5, std::nullopt, 7},
        {"far below", 1e9, std::nullopt, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index.row_at(c.y), c.row) << c.name;
        EXPECT_EQ(index.first_visible(c.y), c.first) << c.name;
    }
    // The result is a half-open range: row 2 covers 20 to 50.5 and row 5 starts at 50.5, so 25 to
    // 55 gives 2 up to but not including 6. Past the content both ends equal the row count, which
    // is an empty range.
    EXPECT_EQ(index.visible(25, 55), std::make_pair(std::size_t{2}, std::size_t{6}));
    EXPECT_EQ(index.visible(0, 0.5), std::make_pair(std::size_t{0}, std::size_t{1}));
    EXPECT_EQ(index.visible(90, 100), std::make_pair(std::size_t{7}, std::size_t{7}));
    EXPECT_EQ(index.row_rect(2, 300), QRectF(0, 20, 300, 30.5));

    RowIndex empty;
    EXPECT_EQ(empty.row_at(0), std::nullopt);
    EXPECT_EQ(empty.first_visible(10), 0u);
    EXPECT_DOUBLE_EQ(empty.total_height(), 0);
}

// Painting and hit-testing read the same rectangle: every point of a painted row hits that row, also
// with heights whose sums are not exact in binary.
TEST(RowIndex, HitTestingAgreesWithRowRectAfterEveryKindOfChange) {
    // A fixed seed makes the engine produce the same numbers on each run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> height(0, 40);
    std::vector<double> heights(5000);
    // About one row in five gets no height, so runs of empty rows turn up as well.
    for (double& h : heights) h = random() % 5 == 0 ? 0 : height(random);
    RowIndex index(heights);
    // Built by appending, it gets the same updates as the index built in one go and must end with
    // the same tops.
    RowIndex grown;
    for (double h : heights) grown.push_back(h);
    for (int round = 0; round < 300; ++round) {
        std::size_t row = random() % heights.size();
        heights[row] = round % 7 == 0 ? 0 : height(random);
        index.set_height(row, heights[row]);
        grown.set_height(row, heights[row]);
    }
    // Heights are kept to 1/65536 px, so that the sums are exact in any order.
    std::vector<double> kept(heights.size());
    for (std::size_t row = 0; row < heights.size(); ++row) {
        // The sums below use the heights as stored, not as requested, because rounding may have
        // changed them slightly.
        kept[row] = index.height(row);
        EXPECT_NEAR(kept[row], heights[row], 1.0 / 65536) << row;
    }
    for (std::size_t row = 0; row < heights.size(); row += 7) {
        // Exact equality works here: 5000 rows of at most 40 px stay under 2^18, and with 16
        // binary places that fits the 53 bits of a double.
        EXPECT_EQ(index.top(row), naive_top(kept, row)) << row;
        EXPECT_DOUBLE_EQ(index.top(row), grown.top(row)) << row;
        const QRectF rect = index.row_rect(row, 100);
        // A row of no height contains no point, so no position can hit it.
        if (rect.height() == 0) continue;
        EXPECT_EQ(index.row_at(rect.top()), row) << row;
        EXPECT_EQ(index.row_at(rect.center().y()), row) << row;
        // The largest number below the lower edge still belongs to this row, while the edge itself
        // does not.
        EXPECT_EQ(index.row_at(std::nextafter(index.top(row + 1), 0.0)), row) << row;
        EXPECT_NE(index.row_at(index.top(row + 1)), row) << row;
    }
    EXPECT_EQ(index.total_height(), naive_top(kept, kept.size()));
}

}  // namespace
}  // namespace tavrine::app::ui
