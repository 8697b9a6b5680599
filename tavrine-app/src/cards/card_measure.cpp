/*
 * Keeps the card heights for the row layout in step with the text metrics and the content width.
 * measure_cards fills a whole CardMeasures and must have run before measure_card, which refreshes
 * one height at the stored width and metrics. Both take a comment's width from comment_width and
 * add the same 10 px, so the new height can be compared with the stored one.
 */
#include "cards/card_measure.h"

#include <algorithm>

namespace tavrine::app::diff_view {

namespace {

float comment_width(const MeasureInputs& inputs, const TextMetrics& metrics, float content,
                    const model::LocatedComment& comment) {
    CardPlace place = !inputs.split                              ? CardPlace::Unified
                      : comment.file_index && comment.line_index ? CardPlace::SplitLine
                                                                 : CardPlace::SplitFileLevel;
    return card_width(content, inputs.digits, metrics.char_width, place);
}

}  // namespace

bool measure_cards(CardMeasures& measures, const MeasureInputs& inputs, const ui::Shaper& shaper,
                   CardMeasurer& cards) {
    TextMetrics metrics = measures.metrics && measures.metrics->font_size == inputs.font_size
                              ? *measures.metrics
                              : text_metrics(inputs.font_size, shaper);
    float content = inputs.element_width - SCROLLBAR_STRIP;
    // Only metrics and width are compared: new comments, another split mode, digit count or commit
    // header go unnoticed unless `measured` was cleared first.
    if (measures.measured && measures.metrics == metrics && measures.width == content) return false;

    CardMeasures out;
    out.metrics = metrics;
    out.width = content;
    out.measured = true;
    if (inputs.comments) {
        out.card_heights.reserve(inputs.comments->size());
        for (std::size_t i = 0; i < inputs.comments->size(); ++i) {
            const model::LocatedComment& comment = (*inputs.comments)[i];
            float width = comment_width(inputs, metrics, content, comment);
            out.card_heights.push_back(cards.comment_card_height(i, comment, width) + 10);
        }
    }
    if (inputs.commit_header) {
        out.commit_card_height = cards.commit_card_height(content);
        // An element 800 px wide has 788 of content and the summary is measured at 748; a summary
        // 24 px high gives a threshold of 40.
        out.header_threshold = cards.commit_summary_height(std::max(content - 40, 0.f)) + 16;
    }
    measures = std::move(out);
    return true;
}

bool measure_card(CardMeasures& measures, const MeasureInputs& inputs, std::size_t index,
                  CardMeasurer& cards) {
    // The index is checked against both lists, as the comments may have changed since the heights
    // were taken.
    if (!measures.measured || !measures.metrics || !inputs.comments || index >= inputs.comments->size() ||
        index >= measures.card_heights.size())
        return false;
    const model::LocatedComment& comment = (*inputs.comments)[index];
    float height = cards.comment_card_height(
                       index, comment, comment_width(inputs, *measures.metrics, measures.width, comment)) +
                   10;
    if (height == measures.card_heights[index]) return false;
    measures.card_heights[index] = height;
    return true;
}

}  // namespace tavrine::app::diff_view
