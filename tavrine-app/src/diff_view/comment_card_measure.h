// The heights of the comment thread cards for the diff's rows: each card built as the frame builds it,
// from the view's expanded set and open composer; the commit card's heights come from `others`.
#pragma once

#include <optional>

#include "cards/card_measure.h"

namespace tavrine::app {

class DiffView;

namespace diff_view {

class CommentCards final : public CardMeasurer {
public:
    explicit CommentCards(CardMeasurer& others) : others_(&others) {}
    // The view whose state the cards are built from; none measures every card as a placeholder would.
    void set_view(const DiffView* view) { view_ = view; }

    float comment_card_height(std::size_t index, const model::LocatedComment& comment, float width) override;
    float commit_card_height(float width) override { return others_->commit_card_height(width); }
    float commit_summary_height(float width) override { return others_->commit_summary_height(width); }

private:
    CardMeasurer* others_;
    const DiffView* view_ = nullptr;
};

// The index in the view's comment list of the card that holds the open composer: the "+draft" entry of
// a new comment, or the comment replied to.
[[nodiscard]] std::optional<std::size_t> draft_card_index(const DiffView& view);

}  // namespace diff_view
}  // namespace tavrine::app
