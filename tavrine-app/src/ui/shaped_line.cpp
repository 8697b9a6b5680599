/*
 * Turns styled UTF-8 text into a line that can be measured, hit-tested and painted. Printable
 * ASCII in a font with equal advances can be placed by arithmetic; other text goes through
 * QTextLayout. FontShaper::shape settles rows, widths and heights at once but leaves glyph edges
 * and paint runs to finish_edges and finish_paint, which fill them at first use and drop the
 * layout data when both are done. These steps write to the line inside const methods without a
 * lock, so one line must stay with one thread at a time. Painting a list joins neighbours of equal
 * font and colour.
 */
#include "ui/shaped_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <QRawFont>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "services/qstring_utf8.h"
#include "ui/utf16_index.h"

namespace tavrine::app::ui {

// Printable ASCII in a monospace font that asks not to be shaped: the layout gives every character the
// glyph of the font's character map and one advance, so a line of it is placed by multiplication. The
// glyphs, advance and row box are read off the layout of the 95 characters once per font, and a font
// whose layout does not come out as such a grid is never taken.
struct GridFont {
    // The glyph table is indexed by the character minus FIRST, so a byte outside this range must
    // not reach it.
    static constexpr char FIRST = 0x20, LAST = 0x7E;
    QGlyphRun model;  // the font and flags of the layout's runs
    std::array<quint32, LAST - FIRST + 1> glyph{};
    qreal advance = 0, baseline = 0;
    float ascent = 0, descent = 0, height = 0;
};

// What a laid-out line keeps until both its edges and its paint runs are taken. Spans point into
// runs, so runs must not change once spans are filled; the object sits behind a pointer, so moving
// the ShapedLine leaves those addresses valid.
struct ShapedLine::Pending {
    struct Span {
        int from, to;  // UTF-16
        const TextRun* run;
    };
    std::vector<TextRun> runs;
    std::vector<Span> spans;
    QList<QTextLayout::FormatRange> formats;
    std::optional<float> wrap_width;
    // Let go once the runs are taken; the edges, asked for later if at all, lay the text out again.
    std::unique_ptr<QTextLayout> layout;
    // Each is set when its step is done; the later of the two steps frees the whole object.
    bool edges_taken = false, paint_taken = false;

    void lay_out(const QString& text);
};

namespace {

// Lines through and under the text are drawn by hand: underlines have colours of their own and may be
// wavy, and a glyph run starts its lines at the origin rather than at its first glyph.
QTextCharFormat char_format(const TextRun& run) {
    QTextCharFormat format;
    format.setFont(run.font, QTextCharFormat::FontPropertiesAll);
    format.setFontUnderline(false);
    format.setFontStrikeOut(false);
    return format;
}

template <typename Run>
void paint_strikethrough(QPainter& painter, const QPointF& origin, const Run& run) {
    painter.setPen(QPen(run.color, run.line_width));
    qreal y = origin.y() + run.strikethrough_y;
    painter.drawLine(QPointF(origin.x() + run.left, y), QPointF(origin.x() + run.right, y));
}

template <typename Run>
void paint_underline(QPainter& painter, const QPointF& origin, const Run& run) {
    // The run must carry an underline, as the optional is read without a check.
    const Underline& underline = *run.underline;
    QPen pen(underline.color.value_or(run.color), run.line_width);
    painter.setPen(pen);
    qreal y = origin.y() + run.underline_y;
    qreal left = origin.x() + run.left, right = origin.x() + run.right;
    if (!underline.wavy) {
        painter.drawLine(QPointF(left, y), QPointF(right, y));
        return;
    }
    QPainterPath wave(QPointF(left, y));
    const qreal period = 4, amplitude = 1;
    // Each period is an arc up and an arc down, 2 px each, with end points cut at the right edge:
    // a 5 px underline gets arcs 0-2, 2-4 and 4-5. A control point 1 px off the line bends the
    // curve by half that.
    for (qreal x = left; x < right; x += period) {
        wave.quadTo(QPointF(x + period / 4, y - amplitude), QPointF(std::min(x + period / 2, right), y));
        if (x + period / 2 < right) {
            wave.quadTo(QPointF(x + 3 * period / 4, y + amplitude), QPointF(std::min(x + period, right), y));
        }
    }
    // Saved so that antialiasing and the empty brush, needed to stroke the path without filling
    // it, do not reach later draws.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(wave);
    painter.restore();
}

// Relaxed reads in grid_for are enough, as no other data is published through this value.
std::atomic<GridShaping> grid_shaping{GridShaping::Direct};

// Lays out the 95 characters in one line and accepts the font only if each glyph and cursor
// position falls where a multiple of the advance puts it. A font that allows shaping, adds spacing
// or draws lines of its own is refused up front.
std::optional<GridFont> measure_grid(const QFont& font) {
    if (!(font.styleStrategy() & QFont::PreferNoShaping) || font.letterSpacing() != 0 ||
        font.wordSpacing() != 0 || font.underline() || font.strikeOut() || font.overline())
        return std::nullopt;
    QString all;
    for (char c = GridFont::FIRST; c <= GridFont::LAST; ++c) all.append(QLatin1Char(c));
    QTextLayout layout(all, font);
    layout.setCacheEnabled(true);
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // One model run has to serve for each character, so text split over several runs cannot be a
    // grid.
    if (runs.size() != 1) return std::nullopt;
    const QGlyphRun& run = runs.front();
    const QList<quint32> indexes = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    if (indexes.size() != all.size() || positions.size() != all.size()) return std::nullopt;
    GridFont grid;
    // The first cell sets the advance; the loop below holds the other cells to it.
    grid.advance = line.cursorToX(1);
    grid.baseline = positions.front().y();
    // Written as a negation so that NaN is refused too; paint_grid later divides by the advance.
    if (!(grid.advance > 0)) return std::nullopt;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // Every glyph of its own, on its cell, on one baseline, and the cursor on the cell edges.
        if (indexes[i] == 0 || positions[i] != QPointF(qreal(i) * grid.advance, grid.baseline) ||
            line.cursorToX(int(i + 1)) != qreal(i + 1) * grid.advance)
            return std::nullopt;
        grid.glyph[std::size_t(i)] = indexes[i];
    }
    if (line.horizontalAdvance() != qreal(all.size()) * grid.advance) return std::nullopt;
    grid.model = run;
    grid.ascent = float(line.ascent());
    grid.descent = float(line.descent());
    grid.height = float(line.height());
    return grid;
}

// The grid of `font`, or none when its layout is not one; measured once per font, kept for the process.
const GridFont* grid_font(const QFont& font) {
    // Lines of one view come in one font: its key is built and looked up only when the font changes.
    thread_local std::optional<QFont> last;
    // Null here while last is set means the font was looked up and has no grid, which is why the
    // two are kept apart.
    thread_local const GridFont* last_grid = nullptr;
    if (last && *last == font) return last_grid;
    static std::mutex lock;
    // Elements of an unordered_map keep their address when it grows and none is erased here, so
    // the pointers stored in lines stay valid. Fonts without a grid are kept as empty entries, so
    // they are not measured again.
    static std::unordered_map<QString, std::optional<GridFont>> fonts;
    const QString key = font.key();
    // Held while measuring as well, so two threads asking for the same new font do not both lay it
    // out.
    std::lock_guard guard(lock);
    auto it = fonts.find(key);
    if (it == fonts.end()) it = fonts.emplace(key, measure_grid(font)).first;
    last = font;
    last_grid = it->second ? &*it->second : nullptr;
    return last_grid;
}

// The grid the runs of `text` can be placed on: one font throughout, no lines through or under the
// text, and nothing but printable ASCII.
const GridFont* grid_for(std::string_view text, std::span<const TextRun> runs) {
    // Empty text goes to the layout, which lets finish_edges take an empty edge list on the grid
    // as not yet built.
    if (grid_shaping.load(std::memory_order_relaxed) != GridShaping::Direct || runs.empty() || text.empty())
        return nullptr;
    // Colours and backgrounds may differ between runs, since paint_grid draws each run by itself.
    for (const TextRun& run : runs)
        if (run.underline || run.strikethrough || !(run.font == runs.front().font)) return nullptr;
    // Bytes of multi-byte UTF-8 characters fail one of the two tests whether char is signed
    // (negative) or unsigned (above 0x7E); tabs and newlines fall below FIRST.
    for (char c : text)
        if (c < GridFont::FIRST || c > GridFont::LAST) return nullptr;
    return grid_font(runs.front().font);
}

}  // namespace

// Affects only lines shaped afterwards; a line already on the grid stays there.
void set_grid_shaping(GridShaping shaping) { grid_shaping.store(shaping); }

// -- the line

ShapedLine::ShapedLine() : rows_{LineRow{}} {}

ShapedLine::ShapedLine(std::string text, std::vector<LineRow> rows, std::vector<GlyphEdge> glyphs)
    : text_(std::move(text)), rows_(std::move(rows)), glyphs_(std::move(glyphs)) {
    // row_of starts its search at the second row, so there must be a first one.
    if (rows_.empty()) rows_.push_back({});
    for (const LineRow& row : rows_) width_ = std::max(width_, row.width);
}

// Defaulted here, after Pending is complete, so that destroying or moving a line can free the
// pending layout.
ShapedLine::~ShapedLine() = default;
ShapedLine::ShapedLine(ShapedLine&&) noexcept = default;
ShapedLine& ShapedLine::operator=(ShapedLine&&) noexcept = default;

// The first call builds the edges. The span views the line's own storage, so it must not outlive
// the line.
std::span<const GlyphEdge> ShapedLine::glyphs() const {
    finish_edges();
    return glyphs_;
}

// Finds the last row starting at or before offset, so an offset on a row break belongs to the
// later row: with rows starting at 0, 10 and 20, offset 9 is in row 0 and 10 in row 1.
std::size_t ShapedLine::row_of(std::size_t offset) const {
    auto it = std::upper_bound(rows_.begin() + 1, rows_.end(), offset,
                               [](std::size_t o, const LineRow& row) { return o < row.start; });
    return static_cast<std::size_t>(it - rows_.begin()) - 1;
}

std::size_t ShapedLine::row_end(std::size_t row) const {
    return row + 1 < rows_.size() ? rows_[row + 1].start : text_.size();
}

// An offset inside a character takes the edge of the next one. When no edge remains before the
// row's end the row's width is returned, so passing row_end(row) means the end of this row, not
// the start of the next.
float ShapedLine::x_in_row(std::size_t row, std::size_t offset) const {
    finish_edges();
    auto it = std::lower_bound(glyphs_.begin(), glyphs_.end(), offset,
                               [](const GlyphEdge& e, std::size_t o) { return e.index < o; });
    if (it != glyphs_.end() && it->index < row_end(row)) return it->x;
    return rows_[row].width;
}

float ShapedLine::x_of(std::size_t offset) const { return x_in_row(row_of(offset), offset); }

// Offsets past the text are clamped to its end, so a value is always returned.
std::optional<PointF> ShapedLine::position_of(std::size_t offset, float row_height) const {
    offset = std::min(offset, text_.size());
    std::size_t row = row_of(offset);
    return PointF{x_in_row(row, offset), static_cast<float>(row) * row_height};
}

// Searches the first row only. With edges at 0, 8 and 16 and a width of 24, x = 15 gives the
// second character and x = 24 none; an x left of the first edge gives 0.
std::optional<std::size_t> ShapedLine::index_at(float x) const {
    if (x >= width_) return std::nullopt;
    finish_edges();
    std::size_t found = 0;
    const std::size_t end = row_end(0);
    for (const GlyphEdge& e : glyphs_) {
        if (e.index >= end || e.x > x) break;
        found = e.index;
    }
    return found;
}

std::size_t ShapedLine::closest_index(PointF point, float row_height) const {
    finish_edges();
    std::size_t row = 0;
    // The test keeps a zero row height from being divided by and puts points above the line in row
    // 0; points below it fall to the last row.
    if (row_height > 0 && point.y > 0) {
        row = std::min(static_cast<std::size_t>(std::floor(point.y / row_height)), rows_.size() - 1);
    }
    const std::size_t start = rows_[row].start, end = row_end(row);
    // The nearest edge; halfway between two the later wins. The row's end is a candidate too: past the
    // last glyph the cursor goes after it.
    std::size_t best = end;
    float best_distance = std::numeric_limits<float>::infinity();
    auto consider = [&](std::size_t index, float x) {
        float distance = std::abs(x - point.x);
        // With edges at 0 and 8, x = 4 is 4 px from both, and the second wins through the <=.
        if (distance <= best_distance) {
            best = index;
            best_distance = distance;
        }
    };
    auto it = std::lower_bound(glyphs_.begin(), glyphs_.end(), start,
                               [](const GlyphEdge& e, std::size_t o) { return e.index < o; });
    for (; it != glyphs_.end() && it->index < end; ++it) consider(it->index, it->x);
    consider(end, rows_[row].width);
    return best;
}

// Gives one span per row touched: with rows starting at 0, 10 and 20, bytes 5 to 25 give 5-10,
// 10-20 and 20-25. An empty or inverted range gives none.
std::vector<RowSpan> ShapedLine::spans_of(std::size_t start, std::size_t end) const {
    std::vector<RowSpan> spans;
    end = std::min(end, text_.size());
    if (start >= end) return spans;
    for (std::size_t row = row_of(start); row < rows_.size() && rows_[row].start < end; ++row) {
        std::size_t from = std::max(start, rows_[row].start), to = std::min(end, row_end(row));
        if (from >= to) continue;
        float a = x_in_row(row, from), b = x_in_row(row, to);
        // Edges of right-to-left text run leftwards, so the two ends are put in order.
        spans.push_back({row, std::min(a, b), std::max(a, b)});
    }
    return spans;
}

void ShapedLine::finish_edges() const {
    if (grid_font_) {
        // Grid text is never empty, so a filled list means the work is done. Each edge is a
        // product in qreal, not a running sum, so no error builds up along the line.
        if (!glyphs_.empty()) return;
        glyphs_.reserve(text_.size());
        for (std::size_t i = 0; i < text_.size(); ++i)
            glyphs_.push_back({i, static_cast<float>(qreal(i) * grid_font_->advance)});
        return;
    }
    if (!pending_ || pending_->edges_taken) return;
    // finish_paint lets the layout go when it runs first; the same text, formats and width bring
    // it back.
    if (!pending_->layout) pending_->lay_out(to_qstring(text_));
    QTextLayout& layout = *pending_->layout;
    const int lines = layout.lineCount();

    // The row only moves forward, so this counts on the characters coming in text order, as do the
    // binary searches over glyphs_.
    int row = 0;
    Utf16Index::for_each_character(text_, [&](std::size_t byte, std::size_t unit) {
        if (byte == text_.size() || lines == 0) return;  // the end is each row's width
        const int at = static_cast<int>(unit);
        // Positions inside a cluster, such as before a combining accent, get no edge of their own.
        if (!layout.isValidCursorPosition(at)) return;
        while (row + 1 < lines && layout.lineAt(row + 1).textStart() <= at) ++row;
        glyphs_.push_back({byte, static_cast<float>(layout.lineAt(row).cursorToX(at))});
    });
    pending_->edges_taken = true;
    if (pending_->paint_taken) pending_.reset();
}

// Cuts each span at the row breaks and takes the glyphs of each piece, which may come as several
// runs when fallback fonts are involved. The first run of a piece carries its background and
// lines, with left and right covering the whole piece.
void ShapedLine::finish_paint() const {
    if (!pending_ || pending_->paint_taken) return;
    if (!pending_->layout) pending_->lay_out(to_qstring(text_));
    QTextLayout& layout = *pending_->layout;
    const int lines = layout.lineCount();
    for (int r = 0; r < lines; ++r) {
        QTextLine line = layout.lineAt(r);
        const int row_from = line.textStart(), row_to = row_from + line.textLength();
        for (const Pending::Span& span : pending_->spans) {
            const int from = std::max(span.from, row_from), to = std::min(span.to, row_to);
            if (from >= to) continue;
            qreal a = line.cursorToX(from), b = line.cursorToX(to);
            PaintRun base;
            base.row = static_cast<std::size_t>(r);
            base.color = span.run->color;
            base.left = static_cast<float>(std::min(a, b));
            base.right = static_cast<float>(std::max(a, b));
            base.background = span.run->background;
            base.underline = span.run->underline;
            base.strikethrough = span.run->strikethrough;
            if (base.underline || base.strikethrough) {
                QFontMetricsF metrics(span.run->font);
                // The baseline lies ascent below the row's top; Qt measures the underline down
                // from the baseline and the strike-out up from it, hence the plus and the minus.
                base.underline_y = static_cast<float>(line.ascent() + metrics.underlinePos());
                base.strikethrough_y = static_cast<float>(line.ascent() - metrics.strikeOutPos());
                base.line_width = static_cast<float>(std::max<qreal>(metrics.lineWidth(), 1));
            }
            QList<QGlyphRun> glyph_runs = layout.glyphRuns(from, to - from);
            if (glyph_runs.isEmpty()) glyph_runs.append(QGlyphRun());  // keeps the background and underline
            for (QGlyphRun& glyphs : glyph_runs) {
                PaintRun run = base;
                run.glyphs = std::move(glyphs);
                paint_.push_back(std::move(run));
                base.background.reset();  // once per span and row
                base.underline.reset();
                base.strikethrough = false;
            }
        }
    }
    pending_->paint_taken = true;
    if (pending_->edges_taken) {
        pending_.reset();
    } else {
        // Only the layout goes: the runs, formats and wrap width stay so that finish_edges can lay
        // the text out again.
        pending_->layout.reset();
    }
}

namespace {

// The glyphs of the grid lines being drawn, in lists that keep their storage from line to line: a glyph
// run is given them for one draw and lets go of them after it.
struct GridScratch {
    // Tells whose font and flags are in run, so that the model is copied only when the font
    // changes.
    const GridFont* font = nullptr;
    QGlyphRun run;
    QList<quint32> indexes;
    QList<QPointF> positions;

    QGlyphRun& start(const GridFont& grid) {
        if (font != &grid) {
            run = grid.model;
            font = &grid;
        }
        // Clearing keeps the capacity as long as the lists are not shared, which draw sees to.
        indexes.clear();
        positions.clear();
        return run;
    }
    void append(const GridFont& grid, std::string_view text, std::size_t from, std::size_t to,
                QPointF offset) {
        // Adds behind what is already there, so several lines can gather before one draw. With an
        // advance of 8, character 3 at offset (0, 20) lands at x = 24 and y = baseline + 20.
        const qsizetype at = indexes.size(), count = qsizetype(to - from);
        indexes.resize(at + count);
        positions.resize(at + count);
        quint32* index = indexes.data() + at;
        QPointF* position = positions.data() + at;
        for (std::size_t i = from; i < to; ++i) {
            *index++ = grid.glyph[std::size_t(text[i] - GridFont::FIRST)];
            *position++ = QPointF(qreal(i) * grid.advance, grid.baseline) + offset;
        }
    }
    void draw(QPainter& painter, QPointF origin, const QColor& color) {
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        painter.setPen(color);
        painter.drawGlyphRun(origin, run);
        // While the run shares the lists, the next write to them would copy into new storage;
        // taking them back avoids that.
        run.setGlyphIndexes({});
        run.setPositions({});
    }
};

// Never destroyed: its glyph run holds a font that must not go after the application.
GridScratch& grid_scratch() {
    // One per thread, so no lock is needed. Whoever calls start must finish with draw before the
    // next start, which clears the lists.
    thread_local auto* scratch = new GridScratch;
    return *scratch;
}

}  // namespace

// Fills the backgrounds of all runs before drawing glyphs, so that a background does not cover ink
// reaching over from the run before it. The bounds left and right narrow the glyphs only.
void ShapedLine::paint_grid(QPainter& painter, QPointF origin, float left, float right) const {
    const GridFont& grid = *grid_font_;
    for (const GridRun& run : grid_runs_) {
        if (!run.background) continue;
        const auto a = static_cast<float>(qreal(run.from) * grid.advance);
        const auto b = static_cast<float>(qreal(run.to) * grid.advance);
        painter.fillRect(QRectF(origin.x() + a, origin.y(), b - a, height_), *run.background);
    }
    // A glyph's ink may reach a little past its cell: one more cell on either side is drawn.
    std::size_t first = 0, last = text_.size();
    // With an advance of 8, the origin at 0 and a view from 80 to 160, first is 10 - 1 = 9 and
    // last is 20 + 1 = 21, so characters 9 to 20 are drawn. Infinite bounds are sorted out first,
    // as they cannot be converted to an index.
    if (std::isfinite(left) && left > origin.x())
        first = static_cast<std::size_t>(std::max(0.0, std::floor((left - origin.x()) / grid.advance) - 1));
    if (std::isfinite(right))
        last = right <= origin.x()
                   ? 0
                   : std::min(last,
                              static_cast<std::size_t>(std::ceil((right - origin.x()) / grid.advance) + 1));
    GridScratch& scratch = grid_scratch();
    for (const GridRun& run : grid_runs_) {
        const std::size_t from = std::max(first, std::size_t(run.from));
        const std::size_t to = std::min(last, std::size_t(run.to));
        // Also skips a line lying wholly left of the view, where first is past the text.
        if (from >= to) continue;
        scratch.start(grid);
        scratch.append(grid, text_, from, to, QPointF(0, 0));
        scratch.draw(painter, origin, run.color);
    }
}

// -- shaping

void ShapedLine::Pending::lay_out(const QString& text) {
    // The first run's font is the base, and runs that differ override it through formats. A later
    // call must get the same text, because spans and formats are positions in it.
    layout = std::make_unique<QTextLayout>(text, runs.empty() ? QFont() : runs.front().font);
    layout->setCacheEnabled(true);  // the glyphs stay until the edges and runs are taken
    if (!formats.isEmpty()) layout->setFormats(formats);
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(wrap_width ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    // A wrap width below 1 px is raised to 1.
    const qreal line_width = wrap_width ? std::max<qreal>(1, *wrap_width) : 1e6;
    layout->beginLayout();
    while (true) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(line_width);
        line.setPosition(QPointF(0, 0));  // every row draws at its own origin
    }
    layout->endLayout();
}

// Without a wrap width the grid is tried first, and such a line needs no layout at all. Otherwise
// the text is laid out here for its rows and metrics, and the layout is kept for the edges and
// paint runs.
ShapedLine FontShaper::shape(std::string_view text, std::span<const TextRun> runs,
                             std::optional<float> wrap_width) const {
    ShapedLine shaped;
    shaped.text_ = std::string(text);

    if (const GridFont* grid = wrap_width ? nullptr : grid_for(text, runs)) {
        // ASCII in one font: a byte is a character, and its glyph and place follow from it when drawn.
        int at = 0;
        shaped.grid_runs_.reserve(runs.size());
        for (const TextRun& run : runs) {
            // Lengths reaching past the text are cut: runs of 3 and 10 over 8 bytes become 0-3 and
            // 3-8, and a run after them is dropped as empty.
            const int from = at, to = std::min(at + static_cast<int>(run.length), int(text.size()));
            at = to;
            if (to > from) shaped.grid_runs_.push_back({from, to, run.color, run.background});
        }
        const float width = static_cast<float>(qreal(text.size()) * grid->advance);
        shaped.rows_ = {LineRow{0, width}};
        shaped.width_ = width;
        shaped.ascent_ = grid->ascent;
        shaped.descent_ = grid->descent;
        shaped.height_ = grid->height;
        shaped.grid_ = true;
        shaped.grid_font_ = grid;
        return shaped;
    }

    auto pending = std::make_unique<ShapedLine::Pending>();
    // Copied before the spans are made, since these point at the copies and are read after the
    // caller's list may be gone.
    pending->runs.assign(runs.begin(), runs.end());
    pending->wrap_width = wrap_width;

    Utf16Index index(text);
    std::size_t at = 0;
    for (const TextRun& run : pending->runs) {
        // Run lengths count bytes while the layout counts UTF-16 units: a run over é is 2 bytes
        // long but spans 1 unit.
        int from = static_cast<int>(index.to_utf16(text, at));
        int to = static_cast<int>(index.to_utf16(text, at + run.length));
        at += run.length;
        if (to <= from) continue;
        pending->spans.push_back({from, to, &run});
        // Colours and decorations are painted by hand: only a font of its own needs a format, and
        // a layout without formats shapes faster.
        const QFont& base = pending->runs.front().font;
        // A base font with an underline or strike-out needs a format on each run, because
        // char_format turns off the lines the layout would otherwise draw.
        if (!(run.font == base) || base.underline() || base.strikeOut())
            pending->formats.append({from, to - from, char_format(run)});
    }
    pending->lay_out(to_qstring(text));
    const QTextLayout& layout = *pending->layout;

    shaped.rows_.clear();
    for (int r = 0; r < layout.lineCount(); ++r) {
        QTextLine line = layout.lineAt(r);
        // Qt gives the row's start in UTF-16 units; row_of and the edges work in bytes.
        const std::size_t start =
            r == 0 ? 0 : index.to_byte(text, static_cast<std::size_t>(line.textStart()));
        shaped.rows_.push_back({start, static_cast<float>(line.horizontalAdvance())});
        shaped.width_ = std::max(shaped.width_, shaped.rows_.back().width);
    }
    // Without a row from the layout the line keeps a single empty one and no pending data, so
    // later edge and paint requests return at once.
    if (shaped.rows_.empty()) {
        shaped.rows_.push_back({});
    } else {
        // The first row's metrics stand for all rows, including the height to which backgrounds
        // are filled.
        QTextLine first = layout.lineAt(0);
        shaped.ascent_ = static_cast<float>(first.ascent());
        shaped.descent_ = static_cast<float>(first.descent());
        shaped.height_ = static_cast<float>(first.height());
        shaped.pending_ = std::move(pending);
    }
    return shaped;
}

const Shaper& font_shaper() {
    static const FontShaper shaper;
    return shaper;
}

// No wrap width is passed, so a plain ASCII label can take the grid path.
ShapedLine shape_label(const Shaper& shaper, const LabelStyle& style, std::string_view text,
                       std::span<const HighlightRange> highlights) {
    std::vector<TextRun> runs = split_highlight_runs(style, text.size(), highlights);
    return shaper.shape(text, runs, std::nullopt);
}

// -- painting

void paint_shaped_line(QPainter& painter, QPointF origin, const ShapedLine& line, float row_height,
                       float visible_top, float visible_bottom) {
    if (line.grid_font_) {
        // The taller of row and glyph box counts, so glyphs reaching below a tight row are still
        // drawn while part of them is visible.
        const qreal bottom = origin.y() + std::max(row_height, line.height());
        if (bottom > visible_top && origin.y() < visible_bottom)
            line.paint_grid(painter, origin, -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::infinity());
        return;
    }
    line.finish_paint();
    if (line.paint_.empty()) return;
    auto row_origin = [&](std::size_t row) {
        return QPointF(origin.x(), origin.y() + static_cast<qreal>(row) * row_height);
    };
    auto visible = [&](std::size_t row) {
        const qreal top = origin.y() + static_cast<qreal>(row) * row_height;
        const qreal bottom = top + std::max(row_height, line.height());
        return bottom > visible_top && top < visible_bottom;
    };
    // Three passes over the runs, backgrounds, glyphs, then lines, so that a later run's
    // background cannot cover earlier glyphs and the lines lie on top.
    for (const auto& run : line.paint_) {
        if (run.background && visible(run.row)) {
            QPointF at = row_origin(run.row);
            painter.fillRect(QRectF(at.x() + run.left, at.y(), run.right - run.left, line.height()),
                             *run.background);
        }
    }
    for (const auto& run : line.paint_) {
        // A run without glyphs is there only to carry a background or lines.
        if (run.glyphs.isEmpty() || !visible(run.row)) continue;
        painter.setPen(run.color);
        painter.drawGlyphRun(row_origin(run.row), run.glyphs);
    }
    for (const auto& run : line.paint_) {
        if ((!run.underline && !run.strikethrough) || !visible(run.row)) continue;
        if (run.underline) paint_underline(painter, row_origin(run.row), run);
        if (run.strikethrough) paint_strikethrough(painter, row_origin(run.row), run);
    }
}

void paint_shaped_line_within(QPainter& painter, QPointF origin, const ShapedLine& line, float visible_left,
                              float visible_right) {
    if (line.grid_font_) {
        line.paint_grid(painter, origin, visible_left, visible_right);
        return;
    }
    // The horizontal bounds save work on the grid only; a laid-out line is drawn whole.
    paint_shaped_line(painter, origin, line);
}

// Works in batches: from line i, j advances while the lines are plain and share font and colour,
// then one draw covers them. Lines coloured red, red, blue take two draws. Each batch is drawn
// before the next begins, so the lines keep their painting order.
void paint_shaped_lines(QPainter& painter, std::span<const PlacedLine> lines) {
    // One run without background or lines through or under it: its glyphs may join a neighbour's. The
    // grid's lines join each other in the scratch lists; laid-out ones only laid-out neighbours.
    struct Plain {
        const QColor* color = nullptr;
        const ShapedLine::PaintRun* run = nullptr;  // laid out
        const GridFont* grid = nullptr;             // placed on the grid
    };
    // The pointers returned look into the line itself, so they hold only while its runs stay
    // unchanged.
    auto plain = [](const ShapedLine& line) -> std::optional<Plain> {
        if (line.grid_font_) {
            if (line.grid_runs_.size() != 1 || line.grid_runs_.front().background) return std::nullopt;
            return Plain{&line.grid_runs_.front().color, nullptr, line.grid_font_};
        }
        line.finish_paint();
        if (line.paint_.size() != 1) return std::nullopt;
        const auto& run = line.paint_.front();
        bool bare = run.row == 0 && !run.background && !run.underline && !run.strikethrough;
        if (!bare || run.glyphs.isEmpty()) return std::nullopt;
        return Plain{&run.color, &run, nullptr};
    };
    QList<quint32> indexes;
    QList<QPointF> positions;
    for (std::size_t i = 0; i < lines.size();) {
        const std::optional<Plain> first = plain(*lines[i].line);
        if (!first) {
            paint_shaped_line(painter, lines[i].origin, *lines[i].line);
            ++i;
            continue;
        }
        std::size_t j = i;
        if (first->grid) {
            GridScratch& scratch = grid_scratch();
            scratch.start(*first->grid);
            for (; j < lines.size(); ++j) {
                // The first line matches itself, so j ends past i and the outer loop moves on.
                const std::optional<Plain> run = j == i ? first : plain(*lines[j].line);
                if (!run || run->grid != first->grid || *run->color != *first->color) break;
                const ShapedLine& line = *lines[j].line;
                // The line's origin goes into its glyph positions, so one draw at (0, 0) places
                // the whole batch.
                scratch.append(*first->grid, line.text_, 0, line.text_.size(), lines[j].origin);
            }
            scratch.draw(painter, QPointF(0, 0), *first->color);
            i = j;
            continue;
        }
        indexes.clear();
        positions.clear();
        for (; j < lines.size(); ++j) {
            const std::optional<Plain> run = j == i ? first : plain(*lines[j].line);
            // A grid line has no laid-out run and ends the batch, as does another font, since a
            // glyph index has meaning only within its own font.
            if (!run || !run->run || *run->color != *first->color ||
                run->run->glyphs.rawFont() != first->run->glyphs.rawFont())
                break;
            indexes.append(run->run->glyphs.glyphIndexes());
            for (const QPointF& at : run->run->glyphs.positions()) positions.append(lines[j].origin + at);
        }
        // The copy keeps the first line's font and flags while its glyphs and positions are
        // replaced by those of the batch.
        QGlyphRun merged = first->run->glyphs;
        merged.setGlyphIndexes(indexes);
        merged.setPositions(positions);
        painter.setPen(*first->color);
        painter.drawGlyphRun(QPointF(0, 0), merged);
        i = j;
    }
}

}  // namespace tavrine::app::ui
