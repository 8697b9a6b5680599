// The coloured pieces a diff line's visible text is shaped from: syntax colours, changed-character
// backgrounds on added and removed lines, and control characters made visible.
#pragma once

#include <QColor>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diff_rows/line_paint.h"
#include "highlight/highlight_runs.h"
#include "services/theme.h"

namespace tavrine::app::diff_view {

struct ChangeSpan {
    uint32_t start = 0, end = 0;  // bytes of the line's display text
};

struct StyledPiece {
    std::string text;  // the bytes of the line, or a control character's picture
    QColor color;
    std::optional<QColor> background;
    bool operator==(const StyledPiece&) const = default;
};

// The pieces of text[range_start, range_end). Offsets inside a UTF-8 sequence snap back to its start and
// offsets past the line are clamped to it, so a stale or faulty run never splits a character.
[[nodiscard]] std::vector<StyledPiece> line_pieces(std::string_view text, std::size_t range_start,
                                                   std::size_t range_end,
                                                   std::span<const HighlightRun> highlights,
                                                   std::span<const ChangeSpan> changes, LineKind kind,
                                                   const Palette& palette);

// A byte offset moved back to the start of the character it falls in, and at most the text's length.
[[nodiscard]] std::size_t snap_to_boundary(std::string_view text, std::size_t offset);

}  // namespace tavrine::app::diff_view
