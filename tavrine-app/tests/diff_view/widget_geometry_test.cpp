#include "diff_view/diff_widget_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrine::app::diff_view {
namespace {

// Rows built by hand: a kind and a height each, with the indexes the builder keeps beside them.
std::shared_ptr<RowLayout> rows_of(std::initializer_list<std::pair<RowKind, float>> spec) {
    auto out = std::make_shared<RowLayout>();
    RowLayout& layout = *out;
    float top = 0;
    uint32_t file = 0;
    for (auto [kind, height] : spec) {
        if (kind == RowKind::FileHeader) {
            layout.file_rows.push_back(layout.rows.size());
            file = uint32_t(layout.file_rows.size() - 1);
        }
        if (kind == RowKind::GroupHeading) layout.group_rows.push_back(layout.rows.size());
        layout.rows.push_back({kind, file, 0, 0});
        layout.tops.push_back(top);
        top += height;
    }
    layout.tops.push_back(top);
    return out;
}

// A commit card, then a group heading over two files of ten 20 px lines each.
std::shared_ptr<RowLayout> two_files() {
    std::initializer_list<std::pair<RowKind, float>> spec = {
        {RowKind::CommitHeader, 100}, {RowKind::GroupHeading, 30}, {RowKind::FileHeader, 38},
        {RowKind::UnifiedLine, 20},   {RowKind::UnifiedLine, 20},  {RowKind::UnifiedLine, 20},
        {RowKind::UnifiedLine, 20},   {RowKind::UnifiedLine, 20},  {RowKind::UnifiedLine, 20},
        {RowKind::UnifiedLine, 20},   {RowKind::UnifiedLine, 20},  {RowKind::UnifiedLine, 20},
        {RowKind::UnifiedLine, 20},   {RowKind::FileHeader, 38},   {RowKind::UnifiedLine, 20},
        {RowKind::UnifiedLine, 20},
    };
    return rows_of(spec);
}

TEST(DiffFrame, CurrentFileFollowsTheRowAtTheTop) {
    auto rows = two_files();  // file 0's header at 130, file 1's at 368
    const RowLayout& layout = *rows;
    struct Case {
        const char* name;
        float offset;
        std::optional<uint64_t> file;
    } cases[] = {
        {"inside the commit card, above the first file", 50, std::nullopt},
        {"inside the group heading: the file after it", 110, 0},
        {"on the first file's lines", 200, 0},
        {"exactly on the second header", 368, 1},
        {"past the end", 10000, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(current_file(layout, c.offset), c.file) << c.name;
    EXPECT_EQ(current_file(RowLayout{}, 0), std::nullopt);
}

TEST(DiffFrame, StickyHeaderAppearsOncePastItsRowAndIsPushedByTheNext) {
    auto rows = two_files();
    const RowLayout& layout = *rows;
    const float top = 50;  // the element's top in its window
    // A header exactly at the offset is drawn in place: no sticky copy. One pixel further: one.
    EXPECT_EQ(sticky_header(layout, *layout.row_at(130), 130, top), std::nullopt);
    auto one = sticky_header(layout, *layout.row_at(131), 131, top);
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, (StickyHeader{0, top, top + 38}));
    // The next file's header 10 px below the top pushes it up by 28 and the content starts above it.
    const float offset = 368 - 10;
    EXPECT_EQ(sticky_header(layout, *layout.row_at(offset), offset, top),
              (StickyHeader{0, top - 28, top + 10}));
    // Above the first file there is nothing to pin.
    EXPECT_EQ(sticky_header(layout, *layout.row_at(20), 20, top), std::nullopt);
}

TEST(DiffFrame, GutterWidthsFollowTheDigitsAndTheLayout) {
    Gutter unified = gutter_geometry(false, 0, 788, 3, 8);
    EXPECT_EQ(unified.gutter, 8 * 11 + 8);
    EXPECT_EQ(unified.text_x, 96);
    EXPECT_EQ(unified.text_width, 788 - 96);
    Gutter split = gutter_geometry(true, 10, 789, 4, 8);
    EXPECT_EQ(split.gutter, 8 * 7 + 6);
    EXPECT_EQ(split.new_x, 10 + 394);  // half of the content width, rounded down
    EXPECT_EQ(split.text_width, 394 - 62);
}

TEST(DiffScroll, TheAnimationEasesAndSnapsWithinHalfAPixel) {
    AnimationStep first = animation_step(0, 1000, FIRST_FRAME_DT);
    EXPECT_NEAR(first.offset, 1000 * (1 - std::exp(-46.3 / 120)), 1e-3);
    EXPECT_FALSE(first.arrived);
    // A long pause counts as 50 ms, not as a jump to the end.
    EXPECT_NEAR(animation_step(0, 1000, 2.0).offset, 1000 * (1 - std::exp(-46.3 * 0.05)), 1e-3);
    EXPECT_EQ(animation_step(999.6f, 1000, 0.01).offset, 1000);
    EXPECT_TRUE(animation_step(999.6f, 1000, 0.01).arrived);
}

TEST(DiffScroll, DragAutoscrollSpeedGrowsWithTheDistanceWithinItsBounds) {
    struct Case {
        float distance, speed;
    } cases[] = {{300, 80}, {3, 2}, {-3, -2}, {40, 20}, {-500, -80}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(autoscroll_speed(c.distance), c.speed) << c.distance;
}

TEST(DiffScrollbar, ShownOnlyWhenTheContentPassesHalfTheViewport) {
    const QRectF bounds(0, 0, 800, 800);
    EXPECT_FALSE(vertical_bar(bounds, 400, 0));
    auto bar = vertical_bar(bounds, 401, 0);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->track, QRectF(788, 0, 12, 800));
    // A short diff: the thumb takes the whole track, never under 24 px, and dragging stays finite.
    EXPECT_GE(bar->thumb.height(), 24);
    EXPECT_TRUE(std::isfinite(bar->per_pixel));
}

TEST(DiffScrollbar, TheThumbEndsWithTheTrackAtTheLargestOffset) {
    const QRectF bounds(0, 50, 800, 800);
    const float total = 5000, max = 5000 - 400;
    auto top = vertical_bar(bounds, total, 0);
    auto bottom = vertical_bar(bounds, total, max);
    ASSERT_TRUE(top && bottom);
    EXPECT_EQ(top->thumb.top(), 50);
    EXPECT_EQ(top->thumb.height(), 128);
    EXPECT_NEAR(bottom->thumb.bottom(), bounds.bottom(), 1e-3);
    // Dragging is the same map backwards: the thumb at the end of its room is the largest offset.
    EXPECT_NEAR(offset_for_thumb(*bottom, 800 - 128, max), max, 0.01);
    EXPECT_NEAR(offset_for_thumb(*bottom, 336, max), max / 2, 0.01);
    // A tiny thumb is kept at 24 px and still ends with the track.
    auto tall = vertical_bar(bounds, 1'000'000, 1'000'000 - 400);
    EXPECT_EQ(tall->thumb.height(), 24);
    EXPECT_NEAR(tall->thumb.bottom(), bounds.bottom(), 1e-2);
}

TEST(DiffScrollbar, MarkersOfOneRowInAHundredThousandStayVisibleAndInsideTheTrack) {
    auto rows = std::make_shared<RowLayout>();
    RowLayout& layout = *rows;
    for (size_t i = 0; i < 100'000; ++i) layout.rows.push_back(Row{RowKind::UnifiedLine, 0, 0, 0});
    for (size_t i = 0; i <= 100'000; ++i) layout.tops.push_back(float(i) * 20);
    layout.markers = {
        {500, 501, MARK_ADDED},           // one added row
        {99'999, 100'000, MARK_REMOVED},  // the last row
        {40'000, 40'001, 3},              // a critical comment
        {40'000, 40'001, 0},              // an info comment on the same row
    };
    auto spans = marker_spans(layout, 800);
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[0].bucket, 0);
    EXPECT_EQ(spans[0].start, 4u);  // 500 of 100,000 rows on 800 px
    EXPECT_GE(spans[0].end - spans[0].start, 1u);
    EXPECT_LE(spans[0].end - spans[0].start, 3u);
    EXPECT_EQ(spans[1].bucket, 1);
    EXPECT_EQ(spans[1].end, 800u);  // in the last pixel, not past it
    EXPECT_LT(spans[1].start, 800u);
    EXPECT_EQ(spans[2].bucket, 2);  // buckets in drawing order
    EXPECT_EQ(spans[3].bucket, 4);
    EXPECT_TRUE(marker_spans(RowLayout{}, 800).empty());
}

TEST(DiffScrollbar, MarkersAreComputedOncePerRowsAndHeight) {
    auto layout = two_files();
    layout->markers = {{3, 5, MARK_ADDED}};
    LayoutHandle handle = layout;
    MarkerCache cache;
    (void)cache.get(handle, 600);
    (void)cache.get(handle, 600);
    EXPECT_EQ(cache.computed(), 1u);
    (void)cache.get(handle, 700);
    LayoutHandle rebuilt = two_files();
    (void)cache.get(rebuilt, 700);
    EXPECT_EQ(cache.computed(), 3u);
}

TEST(DiffScrollbar, TheHorizontalThumbShowsOnlyWhenLinesAreWider) {
    EXPECT_FALSE(horizontal_thumb(100, 600, 600, 0, 0, 800));
    auto start = horizontal_thumb(100, 604, 600, 600, 0, 800);
    auto end = horizontal_thumb(100, 604, 600, 600, 600, 800);
    ASSERT_TRUE(start && end);
    EXPECT_EQ(*start, QRectF(100, 794, 300, 4));
    EXPECT_EQ(end->right(), 100 + 600);
}

TEST(ResolveMenuPlace, OpensLeftOfAndBelowThePointerInsideTheWindow) {
    const QSizeF window(1000, 700), menu(240, 120);
    struct Case {
        const char* name;
        QPointF pointer, origin;
    } cases[] = {
        {"room on every side: top-right at (424, 216)", {400, 200}, {184, 216}},
        {"would start left of the window", {100, 200}, {0, 216}},
        {"would end below the window", {400, 650}, {184, 580}},
        {"would end right of the window", {990, 200}, {760, 216}},
    };
    for (const Case& c : cases) EXPECT_EQ(menu_origin(c.pointer, menu, window), c.origin) << c.name;
}

}  // namespace
}  // namespace tavrine::app::diff_view
