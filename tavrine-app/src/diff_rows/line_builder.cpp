/*
 * Prepares visible diff lines for painting and paints them, with text shaping kept apart from
 * drawing. `paint_line` chooses the window of text to shape, gets its shape under a key and
 * records positions; the layout then fills in the selection, conflict and comment marks that
 * `draw_line` reads. Drawing goes bottom up: row fills, tiles if a plan is given, selection,
 * gutter glyphs, then text. Where the painter allows it, `flat_fill_format` and then `flat_fills`
 * supply precomputed opaque colours in place of blended layers, so both ways of filling must stack
 * their layers in the same order.
 */
#include "diff_rows/line_builder.h"

#include <QPaintEngine>
#include <QPainter>
#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "diff_rows/line_runs.h"
#include "diff_rows/shape_cache.h"
#include "diff_rows/strip_cache.h"
#include "services/i18n.h"

namespace tavrine::app::diff_view {
namespace {

// Marks the no-newline marker's entry in the shape cache apart from any line text.
constexpr uint8_t NO_NEWLINE_KIND = 0xFF;

// FNV-1a folded over whole 64-bit values rather than bytes, so the order of the runs counts too.
// No runs gives the starting value. As part of the shape key it gives a line shaped before its
// syntax runs were known a different key once they arrive, so the uncoloured shape is not shown
// again.
uint64_t runs_hash(std::span<const HighlightRun> runs) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const HighlightRun& run : runs) {
        for (uint64_t v : {uint64_t{run.start}, uint64_t{run.end}, uint64_t{run.style}}) {
            h ^= v;
            h *= 0x100000001B3ull;
        }
    }
    return h;
}

std::vector<ChangeSpan> line_spans(const model::FileModel& file, uint32_t line) {
    std::vector<ChangeSpan> out;
    auto [first, last] = std::equal_range(file.span_lines.begin(), file.span_lines.end(), line);
    for (auto it = first; it != last; ++it) {
        auto k = static_cast<std::size_t>(it - file.span_lines.begin());
        // The bound keeps a `span_lines` longer than `spans` from reading past the end of the
        // latter.
        if (k < file.spans.size()) out.push_back({file.spans[k].first, file.spans[k].second});
    }
    return out;
}

// Joins the pieces into one string and gives the shaper a run per piece, with byte lengths that
// add up to the whole string. The font is shared, so the runs differ in length, colour and
// background alone.
ui::ShapedLine shape_pieces(const ui::Shaper& shaper, const std::vector<StyledPiece>& pieces,
                            float font_size) {
    QFont font = mono_font_at(font_size);
    std::string text;
    std::vector<ui::TextRun> runs;
    runs.reserve(pieces.size());
    for (const StyledPiece& piece : pieces) {
        text += piece.text;
        ui::TextRun& run = runs.emplace_back();
        run.length = piece.text.size();
        run.font = font;
        run.color = piece.color;
        run.background = piece.background;
    }
    return shaper.shape(text, runs, std::nullopt);
}

// Bytes go out in the machine's own order, which suits a string compared within the running
// program.
void append_bits(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

// Everything `shape_pieces` makes a whole line's pixels from, laid end to end: the kind, palette and font
// size, the syntax runs and changed spans with their counts, then the text itself.
std::string line_content(std::string_view text, std::span<const HighlightRun> highlights,
                         std::span<const ChangeSpan> spans, const ShapeKey& key) {
    std::string out;
    // The exact final size: five 4-byte fields (kind, palette, font size, two counts), three per
    // run and two per span. A 10-byte text with two runs and one span takes 20 + 24 + 8 + 10 = 62
    // bytes.
    out.reserve(20 + 12 * highlights.size() + 8 * spans.size() + text.size());
    append_bits(out, key.kind);
    append_bits(out, key.palette_index);
    append_bits(out, std::bit_cast<uint32_t>(key.font_size));
    // The counts precede their lists so that two different lines cannot give the same bytes by
    // having the numbers of one list, or the text, read as part of another.
    append_bits(out, uint32_t(highlights.size()));
    for (const HighlightRun& run : highlights) {
        append_bits(out, uint32_t(run.start));
        append_bits(out, uint32_t(run.end));
        append_bits(out, uint32_t(run.style));
    }
    append_bits(out, uint32_t(spans.size()));
    for (const ChangeSpan& span : spans) {
        append_bits(out, span.start);
        append_bits(out, span.end);
    }
    out.append(text);
    return out;
}

// The key has to tell apart whatever changes the result of `shape`, since a cached line is looked
// up by it. Without a cache the line is shaped on the spot.
template <typename Shape>
std::shared_ptr<const ui::ShapedLine> shaped(ShapeCache* cache, const ShapeKey& key, Shape&& shape) {
    if (cache) return cache->get(key, shape);
    return std::make_shared<const ui::ShapedLine>(shape());
}

// The top of a shaped line centred in a row of `line_height`.
float centred(float y, float line_height, const ui::ShapedLine& line) {
    // A 16 px line in a 20 px row starts 2 px down; one taller than the row sticks out equally
    // above and below.
    return y + (line_height - line.height()) / 2;
}

}  // namespace

std::string no_newline_text() { return std::string(NO_NEWLINE_SIGN) + t("diff-no-newline"); }

LinePaint empty_side(const LineGeometry& geometry) {
    LinePaint out;
    out.y = geometry.y;
    out.x = geometry.x;
    out.width = geometry.width;
    out.text_left = out.text_x = geometry.text_left;
    out.empty_side = true;
    return out;
}

LinePaint paint_line(const LineContext& context, const model::FileModel& file, uint32_t line,
                     std::span<const HighlightRun> highlights, const LineGeometry& geometry,
                     GutterNumbers numbers) {
    const TextMetrics& metrics = *context.metrics;
    LinePaint out;
    out.y = geometry.y;
    out.x = geometry.x;
    out.width = geometry.width;
    out.text_left = out.text_x = geometry.text_left;
    // A line past the file's end gives geometry alone: context kind, no glyphs and no text, which
    // `draw_line` paints as a bare row.
    if (line >= file.lines.size()) return out;

    const model::ModelLine& model_line = file.lines[line];
    const model::LineNo line_no = file.numbers(line);
    // Converted by number, so both enumerations must agree on their values. `draw_line` uses the
    // result as an index into the colour arrays, where 1 is added and 2 is removed.
    out.kind = static_cast<LineKind>(model_line.kind);
    out.gutter_glyphs = gutter_glyphs(out.kind, line_no.old_no, line_no.new_no, numbers, context.digits,
                                      geometry.x, metrics.char_width);

    std::string_view text = file.line_text(line);
    // `range` is what can be seen and bounds the whitespace marks; `window`, derived from it
    // below, is what gets shaped and can be wider.
    VisibleRange range = visible_range(text, context.horizontal_offset, context.text_width,
                                       metrics.char_width, metrics.wide_cell_width);
    // Drawn clipped to the text area, a window wider than what is seen shows the same and outlives the
    // frame.
    const VisibleRange window =
        shaped_window(text, range, metrics.char_width, context.stagger_windows ? std::size_t(line) * 97 : 0);
    // Where byte 0 of the line would stand, often far left of the view; the marks are measured
    // from here, the shaped text from `text_x`. With the text area at 80, an offset of 1000 and
    // 896 px skipped, `origin` is -920 and `text_x` is -24.
    float origin = geometry.text_left - context.horizontal_offset;
    // Summed exactly and rounded once, a window's start keeps its fraction of a pixel while the line
    // moves by whole pixels, so what was painted of it before can be shown again.
    out.text_x = static_cast<float>(double(geometry.text_left) - double(context.horizontal_offset) +
                                    double(window.skipped));

    // Holds the window's byte bounds, so scrolling within one window finds the same shape again.
    // The changed spans have no field of their own, being looked up from the file and line named
    // here.
    ShapeKey key{.file = &file,
                 .content_key = file.content_key,
                 .line = line,
                 .start = static_cast<uint32_t>(window.start),
                 .end = static_cast<uint32_t>(window.end),
                 .font_size = metrics.font_size,
                 .palette_index = static_cast<uint32_t>(context.palette_index),
                 .kind = static_cast<uint8_t>(out.kind),
                 .runs_hash = runs_hash(highlights)};
    out.text_key = key;
    const std::vector<ChangeSpan> spans = line_spans(file, line);
    // A cut window also depends on where it was cut, so it gets no content string. Readers must
    // take an empty `content` as "not comparable by content", which covers blank lines too.
    if (window.start == 0 && window.end == text.size() && !text.empty())
        out.content = line_content(text, highlights, spans, key);
    out.text = shaped(context.cache, key, [&] {
        return shape_pieces(
            *context.shaper,
            line_pieces(text, window.start, window.end, highlights, spans, out.kind, *context.palette),
            metrics.font_size);
    });

    // Tabs are already spaces in the display text, so their ranges are passed along to get one
    // arrow per tab instead of a dot per space. An entry from byte 4 to 8 becomes start 4, width
    // 4.
    if (context.show_whitespace != ShowWhitespace::Off) {
        std::vector<TabExpansion> tabs;
        for (const model::TabEntry& entry : model::tab_entries(file, line))
            tabs.push_back({entry.start, entry.end - entry.start});
        out.ws_marks = whitespace_marks(text, tabs, context.show_whitespace, range.start, range.end, origin,
                                        metrics.char_width, metrics.wide_cell_width);
    }

    if (model_line.no_newline) {
        // No file or line goes into this key, so lines that end without a newline can share one
        // shaped marker per font size and palette. The size is the unscaled one; the scale is a
        // constant.
        ShapeKey marker{.font_size = metrics.font_size,
                        .palette_index = static_cast<uint32_t>(context.palette_index),
                        .kind = NO_NEWLINE_KIND};
        out.no_newline = shaped(context.cache, marker, [&] {
            std::string marker_text = no_newline_text();
            ui::TextRun run;
            run.length = marker_text.size();
            run.font = mono_font_at(metrics.font_size * NO_NEWLINE_SCALE);
            run.color = context.palette->text_faint;
            return context.shaper->shape(marker_text, std::span(&run, 1), std::nullopt);
        });
    }
    return out;
}

std::vector<HighlightRun> unified_highlights(const model::FileModel& file, uint32_t line) {
    if (line >= file.lines.size()) return {};
    const model::ModelLine& model_line = file.lines[line];
    const model::LineNo numbers = file.numbers(line);
    std::optional<std::vector<HighlightRun>> runs;
    // A missing result, not an empty list, sends the lookup on to the old side: a line known to
    // have no syntax runs stays uncoloured.
    if (model_line.kind != tavrine::LineKind::Removed) runs = line_highlights(file, true, numbers.new_no);
    if (!runs) runs = line_highlights(file, false, numbers.old_no);
    return runs ? std::move(*runs) : std::vector<HighlightRun>{};
}

float line_width(std::span<const model::FileHandle> files, uint32_t file, std::optional<uint32_t> line,
                 float char_width, float wide_cell_width) {
    // The handle is tested before it is followed, so a null file counts as having no line and
    // gives 0.
    if (!line || file >= files.size() || !files[file] || *line >= files[file]->lines.size()) return 0;
    return mono_width(files[file]->line_text(*line), char_width, wide_cell_width);
}

LineColors line_colors(const Palette& palette) {
    // Entry 0 of both arrays stays an invalid colour, since context lines have no tint of their
    // own. Code that indexes by kind must skip the fill for kind 0, as `draw_line` and
    // `flat_fills` do.
    LineColors colors;
    colors.line_background[1] = palette.added_background;
    colors.line_background[2] = palette.removed_background;
    colors.gutter[1] = palette.added_gutter;
    colors.gutter[2] = palette.removed_gutter;
    colors.conflict = with_alpha(palette.severity_critical, 0.22f);
    colors.comment_mark = palette.diff_highlight;
    colors.selection = palette.diff_highlight_strong;
    colors.shade = palette.shadow;
    colors.whitespace_dot = with_alpha(palette.text_muted, 0.5f);
    colors.background = palette.background;
    return colors;
}

void draw_line_text(QPainter& painter, const LinePaint& line, const GutterGlyphs& glyphs,
                    const TextMetrics& metrics, const LineColors& colors, float visible_left,
                    float visible_right) {
    const float height = metrics.line_height;
    if (line.text) {
        ui::paint_shaped_line_within(painter, QPointF(line.text_x, centred(line.y, height, *line.text)),
                                     *line.text, visible_left, visible_right);
        const ui::ShapedLine& arrow = glyphs.glyphs[GUTTER_ARROW];
        // The dot's diameter grows with the font but stays visible at small sizes: 20 px text
        // gives 3.2, while anything under about 9.4 px gives 1.5. Half of it as corner radius
        // makes the rectangle a circle.
        float d = std::max(metrics.font_size * 0.16f, 1.5f);
        // Pen and brush are left changed, so a caller that needs them back saves the painter
        // first.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.whitespace_dot);
        for (const WsMark& mark : line.ws_marks) {
            if (mark.is_tab)
                ui::paint_shaped_line(painter, QPointF(mark.x, centred(line.y, height, arrow)), arrow);
            else
                painter.drawRoundedRect(
                    QRectF(mark.x + (metrics.char_width - d) / 2, line.y + (height - d) / 2, d, d), d / 2,
                    d / 2);
        }
    }
    if (line.no_newline) {
        // Placed from the text's start in double, the marker keeps its offset from the text wherever the
        // line is scrolled to.
        qreal x = qreal(line.text_x) + (line.text ? qreal(line.text->width()) : 0.0) + 12;
        ui::paint_shaped_line(painter, QPointF(x, centred(line.y, height, *line.no_newline)),
                              *line.no_newline);
    }
}

QRectF line_text_area(const LinePaint& line, const TextMetrics& metrics) {
    return QRectF(line.text_left, line.y, std::max(line.x + line.width - line.text_left, 0.f),
                  metrics.line_height);
}

namespace {

// The row that `draw_line` fills: stopped where painted strips take over, since the tiles hold the row's
// background where they cover it.
QRectF fill_row(const LinePaint& line, const TextMetrics& metrics, const StripCache::Plan* plan) {
    QRectF row(line.x, line.y, line.width, metrics.line_height);
    // A row from 0 to 800 whose tiles start at 80 is filled from 0 to 80. The minimum stops tiles
    // that begin beyond the row from widening it.
    if (plan && !line.empty_side) row.setRight(std::min(row.right(), plan->covered.left()));
    return row;
}

}  // namespace

std::optional<QColor> flattened(QImage::Format format, const QColor& background,
                                std::span<const QColor> layers) {
    if (background.alpha() != 255) return std::nullopt;
    // Wide enough for the engine's vector loops and their ends alike; row 0 is filled as a frame is, row
    // 1 with the answer, which must come out the same to the byte.
    constexpr int WIDTH = 96;
    QImage probe(WIDTH, 2, format);
    // The checks below compare pixels byte by byte, which formats that pack several pixels into a
    // byte do not allow.
    if (probe.isNull() || probe.depth() < 8) return std::nullopt;
    {
        // The block ends the painter before the pixels are read back.
        QPainter painter(&probe);
        painter.fillRect(QRectF(0, 0, WIDTH, 1), background);
        for (const QColor& layer : layers) painter.fillRect(QRectF(0, 0, WIDTH, 1), layer);
    }
    const QRgb pixel = probe.pixel(0, 0);
    if (qAlpha(pixel) != 255) return std::nullopt;
    // `pixel` gives 8 bits per channel, so in a deeper format this colour may have lost precision;
    // the final comparison turns such a case down.
    const QColor flat = QColor::fromRgba(pixel);
    {
        QPainter painter(&probe);
        painter.fillRect(QRectF(0, 1, WIDTH, 1), flat);
    }
    const std::size_t bytes = std::size_t(probe.depth() / 8);
    const uchar* blended = probe.constScanLine(0);
    // Two tests follow. The blended row must be one colour throughout, then a single opaque fill
    // must give the same bytes. At 32 bits per pixel that compares 4 bytes at a time, then 384 at
    // once.
    for (int x = 1; x < WIDTH; ++x)
        if (std::memcmp(blended, blended + std::size_t(x) * bytes, bytes) != 0) return std::nullopt;
    if (std::memcmp(blended, probe.constScanLine(1), std::size_t(WIDTH) * bytes) != 0) return std::nullopt;
    return flat;
}

std::optional<FlatFills> flat_fills(const LineColors& colors, QImage::Format format) {
    FlatFills fills;
    // The stack of layers grows as the loops go deeper and reaches four at most: row tint,
    // conflict tint, gutter wash, comment mark. It must keep the order of the layered fills in
    // `draw_line`, or the two ways of drawing would differ in colour.
    QVarLengthArray<QColor, 4> layers;
    auto flat = [&](QColor& out) {
        auto colour =
            flattened(format, colors.background, std::span(layers.data(), std::size_t(layers.size())));
        if (colour) out = *colour;
        return colour.has_value();
    };
    for (std::size_t kind = 0; kind < 3; ++kind) {
        const bool changed = kind != 0;
        for (std::size_t conflict = 0; conflict < 2; ++conflict) {
            layers.clear();
            if (changed) layers.append(colors.line_background[kind]);
            if (conflict) layers.append(colors.conflict);
            // The row's colour is taken here, before the gutter wash joins the stack. One failed
            // colour gives up the whole set, so a caller never gets a partly filled table.
            if (!flat(fills.row[kind][conflict])) return std::nullopt;
            if (changed) layers.append(colors.gutter[kind]);
            for (std::size_t commented = 0; commented < 2; ++commented) {
                if (commented) layers.append(colors.comment_mark);
                if (!flat(fills.gutter[kind][conflict][commented])) return std::nullopt;
            }
        }
    }
    layers.clear();
    layers.append(colors.shade);
    if (!flat(fills.shade)) return std::nullopt;
    return fills;
}

std::optional<QImage::Format> flat_fill_format(const QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return std::nullopt;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return std::nullopt;
    // Judged from the painter's state at the time of the call, so the answer has to be asked for
    // again after opacity, composition mode, render hints or transform change. Translation and
    // scaling are accepted.
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1 ||
        painter.testRenderHint(QPainter::Antialiasing) ||
        painter.deviceTransform().type() > QTransform::TxScale)
        return std::nullopt;
    // The cast relies on the device type tested above.
    return static_cast<const QImage*>(device)->format();
}

namespace {

// Rounds inward, so partly covered edge pixels are left out: 10.2 to 50.7 becomes 11 to 50, 39 px
// wide. A rectangle that holds no whole pixel gives an empty one.
QRect whole_inside(const QRectF& rect) {
    const auto left = int(std::ceil(rect.left())), top = int(std::ceil(rect.top()));
    const auto right = int(std::floor(rect.right())), bottom = int(std::floor(rect.bottom()));
    if (right <= left || bottom <= top) return {};
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace

void line_fill_inside(const LinePaint& line, const TextMetrics& metrics, const StripCache::Plan* plan,
                      std::vector<QRect>& out) {
    // Follows the same cases as the fills in `draw_line` and has to change with them. Empty
    // rectangles are appended as well, so readers must tolerate them.
    out.push_back(whole_inside(fill_row(line, metrics, plan)));
    if (plan && !line.empty_side && !plan->trailing.isEmpty()) out.push_back(whole_inside(plan->trailing));
}

void draw_line(QPainter& painter, const LinePaint& line, const GutterGlyphs& glyphs,
               const TextMetrics& metrics, const LineColors& colors, const StripCache::Plan* plan,
               const FlatFills* flat) {
    const float height = metrics.line_height;
    const QRectF row = fill_row(line, metrics, plan);
    if (line.empty_side) {
        // An absent side ends here, before any use of the plan, glyphs or marks.
        painter.fillRect(row, flat ? flat->shade : colors.shade);
        return;
    }
    // Text scrolled sideways never covers the gutter.
    const QRectF text_area = line_text_area(line, metrics);
    auto kind = static_cast<std::size_t>(line.kind);
    bool changed = line.kind == LineKind::Added || line.kind == LineKind::Removed;
    // Stops 4 px short of the text. In a very narrow gutter the width drops to zero or below,
    // which the tests before the gutter fills catch.
    QRectF gutter(line.x, line.y, line.text_left - line.x - 4, height);
    // A short line's tile leaves the row's end to its fill.
    const QRectF* trailing = plan && !plan->trailing.isEmpty() ? &plan->trailing : nullptr;
    if (flat) {
        const std::size_t conflict = line.conflict_marker, commented = line.commented;
        painter.fillRect(row, flat->row[kind][conflict]);
        if (trailing) painter.fillRect(*trailing, flat->row[kind][conflict]);
        // An unchanged, uncommented gutter has the row's own colour, conflict tint included, so it
        // needs no second fill.
        if (gutter.width() > 0 && (changed || line.commented))
            painter.fillRect(gutter, flat->gutter[kind][conflict][commented]);
    } else {
        // The first entry is the row itself, the second is null unless a tile leaves a remainder.
        // The kind's tint goes under the conflict tint on both, so they join without a seam.
        for (const QRectF* part : {&row, trailing}) {
            if (!part) continue;
            if (changed) painter.fillRect(*part, colors.line_background[kind]);
            if (line.conflict_marker) painter.fillRect(*part, colors.conflict);
        }
        if (gutter.width() > 0) {
            if (changed) painter.fillRect(gutter, colors.gutter[kind]);
            if (line.commented) painter.fillRect(gutter, colors.comment_mark);
        }
    }
    // Tiles go down before the selection, which is then blended over them; without tiles the text
    // is drawn after the selection.
    if (plan) StripCache::blit(painter, *plan);

    if (line.selection) {
        // The clip is undone at once, since the gutter glyphs drawn next lie outside the text
        // area.
        painter.save();
        painter.setClipRect(text_area, Qt::IntersectClip);
        painter.fillRect(QRectF(line.selection->x0, line.y, line.selection->x1 - line.selection->x0, height),
                         colors.selection);
        painter.restore();
    }

    // Collected first and painted in one call. The entries point into `glyphs`, which must stay
    // alive until then.
    QVarLengthArray<ui::PlacedLine, 16> digits;
    for (const GutterGlyph& g : line.gutter_glyphs) {
        if (g.glyph >= GUTTER_GLYPH_COUNT) continue;
        const ui::ShapedLine& glyph = glyphs.glyphs[g.glyph];
        digits.append({QPointF(g.x, centred(line.y, height, glyph)), &glyph});
    }
    ui::paint_shaped_lines(painter, std::span(digits.data(), std::size_t(digits.size())));

    // The tiles already hold the text, its marks and the no-newline marker, so drawing them again
    // would double their edges.
    if (plan || (!line.text && !line.no_newline)) return;
    painter.save();
    painter.setClipRect(text_area, Qt::IntersectClip);
    draw_line_text(painter, line, glyphs, metrics, colors, float(text_area.left()), float(text_area.right()));
    painter.restore();
}

}  // namespace tavrine::app::diff_view
