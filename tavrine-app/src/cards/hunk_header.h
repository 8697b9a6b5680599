// The strip that starts every hunk (and ends a file whose last hunk stops before its end): in the gutter
// the buttons that show hidden context, then git's section text, at the right the hunk's stage, unstage
// and discard buttons.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "cards/card_elements.h"
#include "diff_rows/rows.h"
#include "model/diff_model.h"

namespace tavrine::app::diff_view {

inline constexpr uint32_t EXPAND_STEP = 20;
inline constexpr float PENDING_OPACITY = 0.35f;

struct Expander {
    ExpandKind kind = ExpandKind::All;
    Icon icon = Icon::Unfold;
    std::string tooltip;
    bool operator==(const Expander&) const = default;
};

// The expanders of a gap, in their order; none when nothing hidden can be shown.
[[nodiscard]] std::vector<Expander> expanders(const HunkGap& gap, RowKind kind);

struct HunkHeaderInputs {
    const model::FileModel* file = nullptr;
    const HunkGap* gap = nullptr;
    uint32_t gap_index = 0;
    RowKind kind = RowKind::HunkHeader;
    bool conflicted = false;  // the file is among the conflicted paths
    bool busy = false;
    QRectF rect;       // the row across the content width
    float gutter = 0;  // the gutter block's width
    float font_size = 13;
    float line_height = 20;
    const std::string* lines_refused = nullptr;  // why the file's picked lines cannot be staged, if so
};

[[nodiscard]] CardElements hunk_header(const HunkHeaderInputs& in);

}  // namespace tavrine::app::diff_view
