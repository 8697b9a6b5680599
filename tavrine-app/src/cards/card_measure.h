// The heights of the cards between the diff's rows, which only layout can tell: measured off-screen
// whenever the text metrics or the content width change or the content asks for it, never on a scroll.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "diff_rows/text_metrics.h"
#include "model/diff_model.h"

namespace tavrine::app::diff_view {

// Lays cards out at a width and tells their heights. The real cards come with their builders; until
// then `PlaceholderCards` stands in.
class CardMeasurer {
public:
    virtual ~CardMeasurer() = default;
    // The laid-out height of comment `index`'s card at `width`.
    [[nodiscard]] virtual float comment_card_height(std::size_t index, const model::LocatedComment& comment,
                                                    float width) = 0;
    [[nodiscard]] virtual float commit_card_height(float width) = 0;
    [[nodiscard]] virtual float commit_summary_height(float width) = 0;
};

// Cards of fixed heights that remember the widths they were asked for.
class PlaceholderCards final : public CardMeasurer {
public:
    explicit PlaceholderCards(float comment_height = 80, float commit_height = 120, float summary_height = 24)
        : comment_height_(comment_height), commit_height_(commit_height), summary_height_(summary_height) {}

    float comment_card_height(std::size_t, const model::LocatedComment&, float width) override {
        comment_widths.push_back(width);
        return comment_height_;
    }
    float commit_card_height(float width) override {
        commit_widths.push_back(width);
        return commit_height_;
    }
    float commit_summary_height(float width) override {
        summary_widths.push_back(width);
        return summary_height_;
    }

    std::vector<float> comment_widths, commit_widths, summary_widths;

private:
    float comment_height_, commit_height_, summary_height_;
};

// What the cards were last measured for and what came out; kept by the view across frames.
struct CardMeasures {
    std::optional<TextMetrics> metrics;
    std::vector<float> card_heights;  // per comment of the view's list: its card's height + 10
    float commit_card_height = 0;     // 0 without a commit header
    float header_threshold = 0;       // the summary line's height + 16; 0 without a commit header
    float width = 0;                  // the content width measured at
    bool measured = false;            // cleared by whatever changes what is measured
};

struct MeasureInputs {
    float element_width = 0;  // the content width is 12 px less (the scrollbar strip)
    float font_size = 13;
    bool split = false;
    int digits = 3;  // the loaded diff's gutter digits
    const std::vector<model::LocatedComment>* comments = nullptr;
    bool commit_header = false;
};

inline constexpr float SCROLLBAR_STRIP = 12;

// The frame's step: the text metrics (taken again only for another font size), then every card measured
// when nothing was measured yet, the content width changed or the metrics did. True when it measured,
// and so the rows must be rebuilt with the new heights.
bool measure_cards(CardMeasures& measures, const MeasureInputs& inputs, const ui::Shaper& shaper,
                   CardMeasurer& cards);

// Measures the card of comment `index` alone, at what everything was last measured for (a card that
// changed by itself, such as the composer's while it is typed in). True when its height changed, and so
// the rows must be rebuilt.
bool measure_card(CardMeasures& measures, const MeasureInputs& inputs, std::size_t index,
                  CardMeasurer& cards);

}  // namespace tavrine::app::diff_view
