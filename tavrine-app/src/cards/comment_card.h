// The card of a review comment thread in the diff, laid out as a list of parts from an origin at a
// width: the draft card with the composer, the one-line row of a closed comment not opened, or the full
// card (header with badges and actions, meta items, body, suggested change, replies, the reply composer
// and Collapse). The same build serves the frame and the measurement, so what is measured is what is
// drawn.
#pragma once

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>

#include "cards/card_elements.h"
#include "cards/composer.h"
#include "model/diff_model.h"

namespace tavrine::app::diff_view {

struct CommentCardInputs {
    const model::LocatedComment* comment = nullptr;
    bool expanded = false;  // a closed comment the user opened
    uint64_t tab_width = 4;
    const CommentDraft* draft = nullptr;  // the open composer, if any
    float width = 0;
    QPointF origin;
    int64_t now = 0;  // Unix seconds, for the relative times
};

struct CommentCardLayout {
    CardElements elements;
    float height = 0;
    // Where the composer's field goes, when this card holds it.
    std::optional<QRectF> input;
};

[[nodiscard]] CommentCardLayout comment_card(const CommentCardInputs& in);

// Widths at which the header changes: below META_IN_HEADER the meta items wrap on a row of their own;
// above ID_LABEL_OVER the comment's id is shown.
inline constexpr float META_IN_HEADER = 520, ID_LABEL_OVER = 560;

// The opacity of a closed comment's full card.
inline constexpr float CLOSED_OPACITY = 0.7f;

}  // namespace tavrine::app::diff_view
