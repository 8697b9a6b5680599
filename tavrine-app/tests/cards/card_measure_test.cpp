#include "cards/card_measure.h"

#include <gtest/gtest.h>

#include "diff_view_metrics_support.h"

namespace tavrine::app::diff_view {
namespace {

using test::FixedShaper;

std::vector<model::LocatedComment> comments() {
    std::vector<model::LocatedComment> out(3);
    out[0].file_index = 0;
    out[0].line_index = 4;  // on a line
    out[1].file_index = 0;  // file-level
    // out[2] belongs to no file of the diff
    return out;
}

TEST(MeasureCards, MeasuresOnlyWhenWidthMetricsOrContentChange) {
    FixedShaper shaper(8, 16);
    PlaceholderCards cards(80);
    auto list = comments();
    MeasureInputs inputs{.element_width = 1012, .comments = &list};
    CardMeasures measures;

    EXPECT_TRUE(measure_cards(measures, inputs, shaper, cards));
    EXPECT_EQ(cards.comment_widths.size(), 3u);
    EXPECT_EQ(measures.card_heights, (std::vector<float>{90, 90, 90}));
    EXPECT_FLOAT_EQ(measures.width, 1000);
    EXPECT_FLOAT_EQ(measures.metrics->char_width, 8);
    EXPECT_FLOAT_EQ(measures.metrics->line_height, 20);

    // A frame after a scroll: same width, same font, nothing measured, nothing shaped.
    int shapes = shaper.shapes;
    EXPECT_FALSE(measure_cards(measures, inputs, shaper, cards));
    EXPECT_EQ(cards.comment_widths.size(), 3u);
    EXPECT_EQ(shaper.shapes, shapes);

    // 30 px wider: every card again.
    inputs.element_width += 30;
    EXPECT_TRUE(measure_cards(measures, inputs, shaper, cards));
    EXPECT_EQ(cards.comment_widths.size(), 6u);
    EXPECT_FLOAT_EQ(measures.width, 1030);

    // New comments clear the flag; a font size change needs no flag.
    measures.measured = false;
    EXPECT_TRUE(measure_cards(measures, inputs, shaper, cards));
    inputs.font_size = 14;
    EXPECT_TRUE(measure_cards(measures, inputs, shaper, cards));
    EXPECT_FLOAT_EQ(measures.metrics->line_height, 22);
    EXPECT_EQ(cards.comment_widths.size(), 12u);
}

TEST(MeasureCards, CardWidthsByLayoutAndPlace) {
    FixedShaper shaper(8, 16);
    auto list = comments();
    const float w = 8, d = 3, content = 1000;
    struct Case {
        bool split;
        std::vector<float> widths;
    } cases[] = {
        {false,
         {content - (24 + w * (2 * d + 4)), content - (24 + w * (2 * d + 4)),
          content - (24 + w * (2 * d + 4))}},
        // On a line: half the content; file-level and unplaced ones the whole width.
        {true, {500 - (12 + w * (d + 3)), content - (24 + w * (d + 3)), content - (24 + w * (d + 3))}},
    };
    for (const Case& c : cases) {
        PlaceholderCards cards;
        CardMeasures measures;
        MeasureInputs inputs{.element_width = content + 12, .split = c.split, .comments = &list};
        measure_cards(measures, inputs, shaper, cards);
        EXPECT_EQ(cards.comment_widths, c.widths) << c.split;
    }

    // Narrow windows keep cards 200 wide.
    PlaceholderCards cards;
    CardMeasures measures;
    MeasureInputs narrow{.element_width = 150, .split = true, .comments = &list};
    measure_cards(measures, narrow, shaper, cards);
    EXPECT_EQ(cards.comment_widths, (std::vector<float>{200, 200, 200}));
}

TEST(MeasureCards, CommitHeaderHeights) {
    FixedShaper shaper;
    PlaceholderCards cards(80, 130, 24);
    CardMeasures measures;
    MeasureInputs inputs{.element_width = 812};
    measure_cards(measures, inputs, shaper, cards);
    EXPECT_FLOAT_EQ(measures.commit_card_height, 0);
    EXPECT_FLOAT_EQ(measures.header_threshold, 0);
    EXPECT_TRUE(cards.commit_widths.empty());
    EXPECT_TRUE(measures.card_heights.empty());

    inputs.commit_header = true;
    measures.measured = false;
    measure_cards(measures, inputs, shaper, cards);
    EXPECT_FLOAT_EQ(measures.commit_card_height, 130);
    EXPECT_FLOAT_EQ(measures.header_threshold, 24 + 16);
    EXPECT_EQ(cards.commit_widths, (std::vector<float>{800}));
    EXPECT_EQ(cards.summary_widths, (std::vector<float>{760}));

    // Narrower than the summary's margin: laid out at 0.
    inputs.element_width = 40;
    measure_cards(measures, inputs, shaper, cards);
    EXPECT_FLOAT_EQ(cards.summary_widths.back(), 0);

    // A text system that measures nothing still lays out at 7.8 px a character.
    test::FailingShaper failing;
    CardMeasures fallback;
    measure_cards(fallback, inputs, failing, cards);
    EXPECT_FLOAT_EQ(fallback.metrics->char_width, FALLBACK_CHAR_WIDTH);
}

}  // namespace
}  // namespace tavrine::app::diff_view
