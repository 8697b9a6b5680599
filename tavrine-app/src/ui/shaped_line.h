// A line of text shaped once, the one shaped-text type of every view (labels, the text field, the
// diff): its styled runs ready to paint, its rows when it wraps at a width, and its glyph edges (where
// each character starts), from which positions, hit tests and truncation are measured. All offsets are
// bytes into the line's UTF-8 text. Shaping is pluggable: the real font through `font_shaper`, or any
// shaper that reports the rows and where each glyph starts.
#pragma once

#include <QGlyphRun>
#include <QPointF>

#include <cstdint>

#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text_runs.h"

class QPainter;

namespace tavrine::app::ui {

struct GridFont;

struct PointF {
    float x = 0;
    float y = 0;
    bool operator==(const PointF&) const = default;
};

// Where a glyph starts: the byte offset of its first character and its left edge within its row.
struct GlyphEdge {
    std::size_t index = 0;
    float x = 0;
    bool operator==(const GlyphEdge&) const = default;
};

// One visual row of a line: the byte where it starts and its advance.
struct LineRow {
    std::size_t start = 0;
    float width = 0;
    bool operator==(const LineRow&) const = default;
};

// The extent of a byte range within one row.
struct RowSpan {
    std::size_t row = 0;
    float left = 0;
    float right = 0;
    bool operator==(const RowSpan&) const = default;
};

// A shaped line. Its glyph runs are taken from the layout when it is first drawn and its glyph edges
// when first measured (most lines are never hit-tested, and many are never drawn), so a line is used by
// one thread at a time.
class ShapedLine {
public:
    // The empty line: one empty row.
    ShapedLine();
    // A line measured without a font (shapers that only measure, tests): `rows` ascending from 0,
    // `glyphs` ascending by index with x within their rows. It draws nothing.
    ShapedLine(std::string text, std::vector<LineRow> rows, std::vector<GlyphEdge> glyphs);
    ~ShapedLine();
    ShapedLine(ShapedLine&&) noexcept;
    ShapedLine& operator=(ShapedLine&&) noexcept;

    [[nodiscard]] const std::string& text() const { return text_; }
    [[nodiscard]] std::size_t length() const { return text_.size(); }
    // The widest row.
    [[nodiscard]] float width() const { return width_; }
    [[nodiscard]] std::span<const LineRow> row_list() const { return rows_; }
    [[nodiscard]] std::size_t rows() const { return rows_.size(); }
    [[nodiscard]] std::size_t wrap_count() const { return rows_.size() - 1; }
    // The font box of a row: the baseline's distance from its top, the depth below it, and its height
    // rounded up to whole pixels. 0 for lines that draw nothing.
    [[nodiscard]] float ascent() const { return ascent_; }
    [[nodiscard]] float descent() const { return descent_; }
    [[nodiscard]] float height() const { return height_; }

    // Placed on its font's grid rather than laid out (see `GridShaping`).
    [[nodiscard]] bool placed_on_grid() const { return grid_; }

    // One per character boundary that a cursor may take, ascending by index.
    [[nodiscard]] std::span<const GlyphEdge> glyphs() const;

    // The x of a byte offset: that of the first glyph at or after it in its row, else the row's width.
    [[nodiscard]] float x_of(std::size_t offset) const;
    // The offset of the last glyph at or before x in the first row (0 when none); none at or beyond
    // the line's width.
    [[nodiscard]] std::optional<std::size_t> index_at(float x) const;
    // The character boundary nearest to x in the first row.
    [[nodiscard]] std::size_t closest_index(float x) const { return closest_index(PointF{x, 0}, 1); }
    // The top left of the character at `offset` within the line, rows `row_height` apart. An offset
    // where a row wraps belongs to the row it starts.
    [[nodiscard]] std::optional<PointF> position_of(std::size_t offset, float row_height) const;
    // The character boundary nearest to a point within the line (the row under it, the nearest edge).
    [[nodiscard]] std::size_t closest_index(PointF point, float row_height) const;
    // The row holding `offset`.
    [[nodiscard]] std::size_t row_of(std::size_t offset) const;
    // Where the bytes [start, end) lie, row by row (selections, marks under a composition).
    [[nodiscard]] std::vector<RowSpan> spans_of(std::size_t start, std::size_t end) const;

private:
    friend class FontShaper;
    friend void paint_shaped_line(QPainter&, QPointF, const ShapedLine&, float, float, float);
    friend void paint_shaped_line_within(QPainter&, QPointF, const ShapedLine&, float, float);
    friend void paint_shaped_lines(QPainter&, std::span<const struct PlacedLine>);

    struct PaintRun {
        std::size_t row = 0;
        QGlyphRun glyphs;
        QColor color;
        float left = 0, right = 0;  // the run's extent along its row
        std::optional<QColor> background;
        std::optional<Underline> underline;
        bool strikethrough = false;
        float underline_y = 0, strikethrough_y = 0, line_width = 1;  // from the row's top
    };
    // A run of a line placed on the grid: its glyphs follow from its characters when it is drawn.
    struct GridRun {
        int from = 0, to = 0;  // bytes, which are its characters
        QColor color;
        std::optional<QColor> background;
    };
    struct Pending;  // the layout, until the edges and runs are taken from it

    // Take the edges or the runs from the layout; it goes once both are taken.
    void finish_edges() const;
    void finish_paint() const;
    void paint_grid(QPainter& painter, QPointF origin, float left, float right) const;
    [[nodiscard]] float x_in_row(std::size_t row, std::size_t offset) const;
    [[nodiscard]] std::size_t row_end(std::size_t row) const;

    std::string text_;
    std::vector<LineRow> rows_;
    float width_ = 0;
    float ascent_ = 0, descent_ = 0, height_ = 0;
    bool grid_ = false;
    const GridFont* grid_font_ = nullptr;  // set while the line is placed on it
    std::vector<GridRun> grid_runs_;
    mutable std::vector<GlyphEdge> glyphs_;
    mutable std::vector<PaintRun> paint_;
    mutable std::unique_ptr<Pending> pending_;
};

class Shaper {
public:
    virtual ~Shaper() = default;
    // `runs` cover the text in order; `wrap_width` none keeps the text on one row.
    [[nodiscard]] virtual ShapedLine shape(std::string_view text, std::span<const TextRun> runs,
                                           std::optional<float> wrap_width) const = 0;
};

// Shapes with the runs' fonts through QTextLayout; glyph edges lie on grapheme boundaries; a wrapped
// line breaks at word boundaries, else anywhere.
class FontShaper final : public Shaper {
public:
    [[nodiscard]] ShapedLine shape(std::string_view text, std::span<const TextRun> runs,
                                   std::optional<float> wrap_width) const override;
};

[[nodiscard]] const Shaper& font_shaper();

// Whether `FontShaper` places printable ASCII in a monospace font that asks for no shaping straight on
// the font's grid (the same glyphs and positions as its layout, without laying it out) or lays every line
// out. Process-wide; only comparisons of the two (tests, benchmarks) turn it off.
enum class GridShaping : uint8_t { Direct, LaidOut };
void set_grid_shaping(GridShaping shaping);

// The text on one row with the runs of `split_highlight_runs`.
[[nodiscard]] ShapedLine shape_label(const Shaper& shaper, const LabelStyle& style, std::string_view text,
                                     std::span<const HighlightRange> highlights);

// Paints the line with the top of its first row at `origin` and each next row `row_height` lower:
// backgrounds, then glyphs, then the lines through and under them. Rows that lie wholly outside
// [visible_top, visible_bottom) are skipped.
void paint_shaped_line(QPainter& painter, QPointF origin, const ShapedLine& line, float row_height = 0,
                       float visible_top = -std::numeric_limits<float>::infinity(),
                       float visible_bottom = std::numeric_limits<float>::infinity());

// Paints the first row of `line` as `paint_shaped_line` does where the painter's clip lets it show
// [visible_left, visible_right): the glyphs of a grid-placed line that lie wholly outside are left out, so
// a long line costs what can be seen of it.
void paint_shaped_line_within(QPainter& painter, QPointF origin, const ShapedLine& line, float visible_left,
                              float visible_right);

// A line and the top left of its first row.
struct PlacedLine {
    QPointF origin;
    const ShapedLine* line = nullptr;
};

// Paints many short lines (the digits of a gutter) as `paint_shaped_line` paints each one, merging
// neighbours of one plain run in the same colour and font into a single glyph run.
void paint_shaped_lines(QPainter& painter, std::span<const PlacedLine> lines);

}  // namespace tavrine::app::ui
