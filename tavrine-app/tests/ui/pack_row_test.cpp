/*
 * Checks how a row of items is laid out from left to right, first with plain numbers and then with
 * a text label as one of the items. The first test compares pack_row with positions worked out by
 * hand. The second follows a label from its natural width through packing to the line cache, which
 * must shorten the text to the width that packing gave it.
 */
#include "ui/pack_row.h"

#include <gtest/gtest.h>

#include "diff_view_metrics_support.h"

namespace tavrine::app::ui {
namespace {

using Row = std::vector<Packed>;

// Growing: bases 20 + 10 + 20 and two gaps of 5 leave 40 of 100, split 1 to 3 into 10 and 30, so
// the widths are 30, 10 and 50. Stopping at a minimum: 80 are missing, an even split would take 40
// from each, but the first item can give only 10 and the second gives 70.
TEST(PackRow, PlacesItemsByGrowShrinkAndGap) {
    struct Case {
        const char* name;
        std::vector<PackItem> items;
        float width, gap;
        Row want;
    } cases[] = {
        {"natural widths with room to spare", {fixed_item(20), fixed_item(30)}, 100, 4, {{10, 20}, {34, 30}}},
        {"spare room by grow factors",
         {{20, 1, 0, 0}, fixed_item(10), {20, 3, 0, 0}},
         100,
         5,
         {{10, 30}, {45, 10}, {60, 50}}},
        {"missing room by shrink × basis",
         {{100, 0, 1, 0}, {50, 0, 1, 0}, fixed_item(20)},
         140,
         0,
         {{10, 80}, {90, 40}, {130, 20}}},
        {"a shrinking item stops at its minimum and the rest gives more",
         {{100, 0, 1, 90}, {100, 0, 1, 0}},
         120,
         0,
         {{10, 90}, {100, 30}}},
        {"fixed items that do not fit overflow to the right",
         {fixed_item(60), {40, 0, 1, 0}, fixed_item(60)},
         100,
         10,
         {{10, 60}, {80, 0}, {90, 60}}},
        {"no items", {}, 100, 4, {}},
    };
    for (const Case& c : cases) {
        Row got = pack_row(c.items, 10, c.width, c.gap);
        // The sizes must agree before the loop indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.want[i].x, 1e-3) << c.name << " item " << i;
            EXPECT_NEAR(got[i].width, c.want[i].width, 1e-3) << c.name << " item " << i;
        }
    }
}

TEST(PackRow, ALabelShrinksIntoItsShareAndDrawsShortenedThere) {
    test::FixedShaper shaper(10);
    LineCache cache(shaper);
    LabelStyle style;
    TruncatedLabel path{"src/very/long/path.cpp", {}, Truncation::Middle};  // 22 characters: 220 px
    PackItem label = label_item(path, style, 1.0, 1, 40, cache);
    EXPECT_EQ(label.basis, 220);
    PackItem items[] = {fixed_item(16), label, fixed_item(60)};
    // The fixed items take 76 and the two gaps 16, which leaves 200 - 92 = 108 for the label,
    // starting at 16 + 8 = 24.
    Row got = pack_row(items, 0, 200, 8);
    EXPECT_EQ(got[1], (Packed{24, 108}));
    EXPECT_EQ(got[2].x + got[2].width, 200);
    auto shown = cache.line(path, style, got[1].width);
    EXPECT_TRUE(shown->shortened);
    EXPECT_LE(shown->line.width(), got[1].width);
}

}  // namespace
}  // namespace tavrine::app::ui
