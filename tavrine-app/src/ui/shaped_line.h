// A line of text shaped once: its glyph runs ready to paint with their colours and decorations, and
// its glyph edges (where each character starts), from which positions and truncation are measured.
// Shaping is pluggable: the real font through `FontShaper`, or any shaper that reports a line's width
// and where each glyph starts.
#pragma once

#include <QGlyphRun>
#include <QPointF>

#include <memory>
#include <string>
#include <string_view>

#include "ui/text_runs.h"

class QPainter;

namespace tavrine::app::ui {

// Where a glyph starts: the byte offset of its first character and its left edge.
struct GlyphEdge {
    std::size_t index = 0;
    float x = 0;
    bool operator==(const GlyphEdge&) const = default;
};

// What painting a shaped line takes: its glyphs run by run, with their colours and decorations, ready
// to draw without laying anything out again.
struct LinePaint {
    struct Run {
        QGlyphRun glyphs;
        QColor color;
        qreal left = 0, right = 0;  // the run's extent along the line
        std::optional<QColor> background;
        std::optional<Underline> underline;
        bool strikethrough = false;
        qreal underline_y = 0, strikethrough_y = 0, line_width = 1;  // from the line's top
    };
    std::vector<Run> runs;
    qreal ascent = 0;
    qreal height = 0;  // ascent and descent
};

// One line of shaped text.
struct ShapedLine {
    std::string text;
    float width = 0;
    std::vector<GlyphEdge> glyphs;           // by byte offset, one per offset
    std::shared_ptr<const LinePaint> paint;  // none from shapers that only measure
};

class Shaper {
public:
    virtual ~Shaper() = default;
    [[nodiscard]] virtual ShapedLine shape(std::string_view text, std::span<const TextRun> runs) const = 0;
};

// Shapes with the runs' fonts through QTextLayout; glyph edges lie on grapheme boundaries.
class FontShaper final : public Shaper {
public:
    [[nodiscard]] ShapedLine shape(std::string_view text, std::span<const TextRun> runs) const override;
};

[[nodiscard]] const Shaper& font_shaper();

[[nodiscard]] ShapedLine shape_label(const Shaper& shaper, const LabelStyle& style, std::string_view text,
                                     std::span<const HighlightRange> highlights);

// Paints the line with its top left at `origin`: backgrounds, then glyphs, then the lines through and
// under them.
void paint_shaped_line(QPainter& painter, QPointF origin, const ShapedLine& line);

}  // namespace tavrine::app::ui
