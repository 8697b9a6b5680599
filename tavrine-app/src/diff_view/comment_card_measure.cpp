/*
 * Measures a comment card by building it from the view's present state and keeping only the
 * height, and finds the card that holds the open composer by comparing comment ids.
 */
#include "diff_view/comment_card_measure.h"

#include "cards/comment_card.h"
#include "diff_view/diff_view.h"
#include "review/spool.h"
#include "services/global.h"
#include "services/state.h"

namespace tavrine::app::diff_view {

float CommentCards::comment_card_height(std::size_t index, const model::LocatedComment& comment,
                                        float width) {
    if (!view_) return others_->comment_card_height(index, comment, width);
    CommentCardInputs in;
    in.comment = &comment;
    // The height depends on the expanded set and the draft, so it goes stale when either changes;
    // DiffView clears `measured_` when a card is opened or folded.
    in.expanded = view_->expanded_comments().contains(comment.comment.id);
    in.tab_width = Settings::global().tab_width;
    in.draft = view_->draft ? &*view_->draft : nullptr;
    in.width = width;
    in.now = review::now();
    return comment_card(in).height;
}

std::optional<std::size_t> draft_card_index(const DiffView& view) {
    if (!view.draft) return std::nullopt;
    const auto* reply = std::get_if<ReplyTarget>(&view.draft->target);
    const std::string_view id = reply ? std::string_view(reply->comment_id) : DRAFT_ID;
    const auto& comments = view.comments();
    // The placeholder is always last; a replied comment may be anywhere.
    for (std::size_t i = comments.size(); i-- > 0;)
        if (comments[i].comment.id == id) return i;
    // A draft can be open without a card: DiffView::unload() empties the comment list but leaves
    // the draft.
    return std::nullopt;
}

}  // namespace tavrine::app::diff_view
