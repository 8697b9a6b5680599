// Styled runs of a line of text: the base style a view draws in, the highlights it lays over parts of
// the text (fuzzy-match marks, search hits), and `split_highlight_runs`, which turns possibly
// overlapping highlights into the runs the text is shaped with.
#pragma once

#include <QColor>
#include <QFont>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tavrine::app::ui {

struct Underline {
    std::optional<QColor> color;  // none: the text's colour
    bool wavy = false;
    bool operator==(const Underline&) const = default;
};

// A text style of which every member is optional: what a highlight changes.
struct HighlightStyle {
    std::optional<QColor> color;
    std::optional<int> weight;  // QFont weights: 400 normal, 600 semibold, 700 bold
    std::optional<QFont::Style> slant;
    std::optional<QColor> background;
    std::optional<Underline> underline;
    std::optional<bool> strikethrough;
    std::optional<float> fade_out;  // 0 keeps the colour, 1 makes it transparent
    bool operator==(const HighlightStyle&) const = default;
};

// Byte offsets into the label's UTF-8 text; they may lie beyond its end.
struct HighlightRange {
    std::size_t start = 0;
    std::size_t end = 0;
    HighlightStyle style;
    bool operator==(const HighlightRange&) const = default;
};

// The style the surrounding view draws a label in: the label has none of its own.
struct LabelStyle {
    QFont font;  // with its pixel size
    QColor color;
    std::optional<QColor> background;
    std::optional<Underline> underline;
    bool strikethrough = false;
    std::optional<float> line_height;  // pixels; none: the font's line spacing
    bool operator==(const LabelStyle&) const = default;
};

// `length` bytes of text in one look.
struct TextRun {
    std::size_t length = 0;
    QFont font;
    QColor color;
    std::optional<QColor> background;
    std::optional<Underline> underline;
    bool strikethrough = false;
    bool operator==(const TextRun&) const = default;
};

// `top` over `bottom`: opaque wins, transparent leaves `bottom`, otherwise the channels mix by `top`'s
// alpha and the result keeps `bottom`'s alpha.
[[nodiscard]] QColor blend_over(const QColor& top, const QColor& bottom);

// The runs covering [0, length) for possibly overlapping highlights: one run per piece between
// neighbouring highlight ends, each with the styles of the highlights covering it merged in order.
[[nodiscard]] std::vector<TextRun> split_highlight_runs(const LabelStyle& base, std::size_t length,
                                                        std::span<const HighlightRange> highlights);

}  // namespace tavrine::app::ui
