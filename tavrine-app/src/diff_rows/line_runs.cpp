/*
 * Cuts the wanted range of a line at the edges of its highlight runs and change spans, so that one
 * colour and one background hold for the whole of each interval between neighbouring cuts. Each
 * interval is then scanned for control and hidden characters, which split it further. Cutting and
 * styling snap offsets to character starts in the same way; if they differed, an interval could
 * straddle the edge of a run.
 */
#include "diff_rows/line_runs.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "services/qstring_utf8.h"
#include "ui/format.h"
#include "ui/hidden_chars.h"

namespace tavrine::app::diff_view {
namespace {

// The byte length of the control character at `at` (C0, DEL, or a C1 control as two bytes), else 0.
std::size_t control_at(std::string_view text, std::size_t at, std::size_t end) {
    auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7F) return 1;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8, so C2 85 gives 2 while C2 A0, a no-break
    // space, gives 0.
    if (c == 0xC2 && at + 1 < end) {
        auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

}  // namespace

std::size_t snap_to_boundary(std::string_view text, std::size_t offset) {
    // Clamping comes first so that the loop never reads past the text; the length itself counts as
    // a boundary. In "é" (C3 A9) offset 1 goes back to 0 and 2 stays.
    offset = std::min(offset, text.size());
    while (offset > 0 && offset < text.size() && U8_IS_TRAIL(static_cast<uint8_t>(text[offset]))) --offset;
    return offset;
}

std::vector<StyledPiece> line_pieces(std::string_view text, std::size_t range_start, std::size_t range_end,
                                     std::span<const HighlightRun> highlights,
                                     std::span<const ChangeSpan> changes, LineKind kind,
                                     const Palette& palette) {
    range_start = snap_to_boundary(text, range_start);
    // A reversed range becomes empty, which std::clamp below needs (low bound not above high) and
    // which yields no pieces.
    range_end = std::max(range_start, snap_to_boundary(text, range_end));
    auto clamp = [&](std::size_t at) {
        return std::clamp(snap_to_boundary(text, at), range_start, range_end);
    };
    std::vector<std::size_t> cuts{range_start, range_end};
    for (const HighlightRun& run : highlights) cuts.insert(cuts.end(), {clamp(run.start), clamp(run.end)});
    for (const ChangeSpan& span : changes) cuts.insert(cuts.end(), {clamp(span.start), clamp(span.end)});
    std::sort(cuts.begin(), cuts.end());
    // Runs outside the range collapse onto one of its ends and vanish here. Range 0 to 10 with a
    // run 2 to 5 and a change 4 to 8 leaves 0, 2, 4, 5, 8, 10: five intervals.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    bool changed_kind = kind == LineKind::Added || kind == LineKind::Removed;
    QColor change = kind == LineKind::Added ? palette.added_word : palette.removed_word;
    QColor warning_wash = with_alpha(palette.severity_major, 0.16f);
    std::vector<StyledPiece> pieces;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        std::size_t start = cuts[i], end = cuts[i + 1];
        QColor color = palette.text;
        std::optional<std::size_t> shortest;
        for (const HighlightRun& run : highlights) {
            std::size_t s = snap_to_boundary(text, run.start), e = snap_to_boundary(text, run.end);
            // The shortest covering run wins, so a nested run overrides the one around it; on a
            // tie the earlier stays. Lengths are of the whole run, not its visible part, so
            // scrolling doesn't change the colour. A style beyond the palette is passed over.
            if (s <= start && e >= end && (!shortest || e - s < *shortest) &&
                run.style < palette.syntax.size()) {
                shortest = e - s;
                color = palette.syntax[run.style];
            }
        }
        std::optional<QColor> background;
        if (changed_kind)
            for (const ChangeSpan& span : changes)
                if (snap_to_boundary(text, span.start) <= start && snap_to_boundary(text, span.end) >= end)
                    background = change;
        // Control characters become pieces of their own, their pictures in the warning colour; so do the
        // characters that reorder or hide text, so the line reads in the order of its bytes.
        std::size_t from = start;
        auto flush = [&](std::size_t to) {
            if (to > from) pieces.push_back({std::string(text.substr(from, to - from)), color, background});
        };
        for (std::size_t at = start; at < end;) {
            std::size_t length = control_at(text, at, end);
            std::size_t hidden = length ? 0 : ui::hidden_char_length(text.substr(0, end), at);
            if (length == 0 && hidden == 0) {
                ++at;
                continue;
            }
            flush(at);
            std::string picture = hidden ? std::string(ui::HIDDEN_CHAR_PICTURE)
                                         : to_utf8(ui::sanitize_label(QString::fromUtf8(
                                               text.data() + at, static_cast<qsizetype>(length))));
            pieces.push_back({std::move(picture), palette.severity_major, warning_wash});
            length = std::max(length, hidden);
            at += length;
            from = at;
        }
        // Adds nothing when the interval ended in a picture, as `from` is then already `end`.
        flush(end);
    }
    return pieces;
}

}  // namespace tavrine::app::diff_view
