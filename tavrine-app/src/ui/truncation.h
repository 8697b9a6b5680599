// Where a label that gets less room than its text needs is cut, and what remains: the head, the tail
// or both around an ellipsis, with the highlights moved onto the characters that remain.
#pragma once

#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/shaped_line.h"

namespace tavrine::app::ui {

enum class Truncation : uint8_t {
    End = 0,     // the longest head that fits, then the ellipsis
    Middle = 1,  // a head up to half the room, the ellipsis, the longest tail that fits the rest
    Start = 2,   // the ellipsis, then the longest tail that fits
};

inline constexpr std::string_view ELLIPSIS = "\u2026";
// A line that overflows its room by no more than this is drawn whole: not worth an ellipsis.
inline constexpr float FIT_TOLERANCE = 0.5f;

// The shortened text of a line that overflows its room, with the highlights moved onto what remains (a
// highlight that covers the cut colours the ellipsis); none when the line fits. `whole` is `text` shaped
// whole, `ellipsis_width` the ellipsis alone in the base style.
struct Shortened {
    std::string text;
    std::vector<HighlightRange> highlights;
    bool operator==(const Shortened&) const = default;
};
[[nodiscard]] std::optional<Shortened> shorten(std::string_view text,
                                               std::span<const HighlightRange> highlights,
                                               Truncation truncation, const ShapedLine& whole, float room,
                                               float ellipsis_width);

// A line's height in whole pixels (halves away from zero).
[[nodiscard]] float label_height(const LabelStyle& style);
// The width rounded up to whole device pixels.
[[nodiscard]] float device_ceil(float width, qreal scale);

// What a label draws in one width.
struct LabelLine {
    ShapedLine line;
    float height = 0;
    bool shortened = false;
};

// A label as its view builds it for a frame: text, highlights and where it shortens.
struct TruncatedLabel {
    std::string text;
    std::vector<HighlightRange> highlights;
    Truncation truncation = Truncation::End;
};

}  // namespace tavrine::app::ui
