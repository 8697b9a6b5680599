// One visible diff line made ready to paint: its gutter digits and sign as glyph-atlas indexes, the
// visible part of its text shaped into coloured runs, its whitespace marks and no-newline marker, and
// its geometry; and the painter that draws such a record without shaping anything.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diff_rows/line_paint.h"
#include "diff_rows/shape_cache.h"
#include "diff_rows/strip_cache.h"
#include "diff_rows/text_metrics.h"
#include "highlight/highlight_runs.h"
#include "model/diff_model.h"
#include "services/theme.h"
#include "ui/shaped_line.h"

class QPainter;

namespace tavrine::app::diff_view {

// The paint record of one line of a unified row or one half of a split row. Lives for one frame; its
// shaped lines may be shared with the shape cache.
struct LinePaint {
    std::shared_ptr<const ui::ShapedLine> text;        // none for the absent side of a split row
    std::shared_ptr<const ui::ShapedLine> no_newline;  // when the line ends its file without a newline
    ShapeKey text_key;                                 // what `text` was shaped from
    // For a line shaped whole: its text and all else its shaped pixels follow from (kind, palette, font,
    // syntax runs, changed spans), so that lines of equal content, wherever they stand, draw alike.
    std::string content;
    std::vector<GutterGlyph> gutter_glyphs;
    std::vector<WsMark> ws_marks;
    std::optional<Extent> selection;  // filled by the layout
    float y = 0, x = 0, width = 0;
    float text_left = 0;  // the text area's left edge, right of the gutter
    float text_x = 0;     // where the shaped text starts
    bool empty_side = false;
    bool conflict_marker = false;  // filled by the layout
    bool commented = false;        // filled by the layout
    LineKind kind = LineKind::Context;
};

// What every line of a frame is prepared with.
struct LineContext {
    const TextMetrics* metrics = nullptr;
    const Palette* palette = nullptr;
    const ui::Shaper* shaper = nullptr;
    // Where shaped lines are kept across frames; none shapes every line afresh.
    ShapeCache* cache = nullptr;
    std::size_t palette_index = 0;
    float horizontal_offset = 0;
    float text_width = 0;  // the text area's width
    int digits = 3;        // the gutter's digit count
    ShowWhitespace show_whitespace = ShowWhitespace::Off;
    // Long lines take their shaped windows at chunk edges staggered line by line, so that lines scrolled
    // sideways together move to their next window in different frames (for painted strips, which are
    // made again when the window moves).
    bool stagger_windows = false;
};

struct LineGeometry {
    float y = 0, x = 0, width = 0;
    float text_left = 0;
};

// The record for line `line` of `file` coloured by `highlights` (runs of the line's display text).
// `selection`, `conflict_marker` and `commented` are left for the layout.
[[nodiscard]] LinePaint paint_line(const LineContext& context, const model::FileModel& file, uint32_t line,
                                   std::span<const HighlightRun> highlights, const LineGeometry& geometry,
                                   GutterNumbers numbers);

// The absent side of a split row: geometry only.
[[nodiscard]] LinePaint empty_side(const LineGeometry& geometry);

// The syntax runs a line is coloured with in the unified layout (and on the new half of a split row):
// a removed line's from the old side, any other's from the new side, else from the old side; empty when
// neither side has them (yet).
[[nodiscard]] std::vector<HighlightRun> unified_highlights(const model::FileModel& file, uint32_t line);

// The display width of line `line` of file `file` (the widest a horizontal scroll must reach); 0 for
// no line (`line` none, or out of range).
[[nodiscard]] float line_width(std::span<const model::FileHandle> files, uint32_t file,
                               std::optional<uint32_t> line, float char_width, float wide_cell_width);

// The texts of the no-newline marker: the crossed-out return sign and the message after it.
inline constexpr std::string_view NO_NEWLINE_SIGN = "\u23CE\u0338 ";
inline constexpr float NO_NEWLINE_SCALE = 0.85f;
[[nodiscard]] std::string no_newline_text();

// The colours a line record is drawn with, taken from the active palette.
struct LineColors {
    QColor line_background[3];  // by kind: none, added, removed
    QColor gutter[3];
    QColor conflict, comment_mark, selection, shade, whitespace_dot;
    QColor background;  // the view's, under every row
    bool operator==(const LineColors&) const = default;
};
[[nodiscard]] LineColors line_colors(const Palette& palette);

// The opaque colour that filling `background` and then each of `layers` over it leaves, as the raster
// engine blends them into pixels of `format` (asked of the engine itself, so that one fill of it leaves
// the very same pixels); none for a translucent background or when the engine's answer is not one
// colour that an opaque fill reproduces.
[[nodiscard]] std::optional<QColor> flattened(QImage::Format format, const QColor& background,
                                              std::span<const QColor> layers);

// What a line's fills leave on the view's background, as single opaque colours: the row by kind and
// conflict tint, the gutter by kind, conflict tint and comment mark, and the shade of an absent side.
struct FlatFills {
    QColor row[3][2];
    QColor gutter[3][2][2];
    QColor shade;
};
[[nodiscard]] std::optional<FlatFills> flat_fills(const LineColors& colors, QImage::Format format);

// The pixel format of what `painter` draws into, when it is an image drawn by the raster engine with
// plain fills (source over, opaque, no antialiasing, no rotation), the only painters that flat fills
// may stand in for layered ones on; else none.
[[nodiscard]] std::optional<QImage::Format> flat_fill_format(const QPainter& painter);

// Draws `line` in the row [line.x, line.x + line.width) × [line.y, line.y + line height): shade for an
// absent side; else the kind's background, the conflict tint, the gutter wash and comment mark, the
// selection, the gutter glyphs, the text with its marks (clipped to the text area) and the no-newline
// marker 12 px after the text. With `strips` (from `StripCache::plan` for this line and painter), the
// text area is copied from painted tiles instead, and the row's background is filled only where they
// leave it. With `flat` (from `flat_fills` for the painter's format), the row is taken to be unpainted
// and gets its final colours in one opaque fill each (row, then gutter) instead of the view's
// background with the layers blended over it: the same pixels, each written once.
void draw_line(QPainter& painter, const LinePaint& line, const GutterGlyphs& glyphs,
               const TextMetrics& metrics, const LineColors& colors, const StripCache::Plan* strips = nullptr,
               const FlatFills* flat = nullptr);

// The parts of a line's row that `draw_line` fills (all of it, or around its strips), in whole pixels
// that its fills are sure to cover, appended to `out`.
void line_fill_inside(const LinePaint& line, const TextMetrics& metrics, const StripCache::Plan* strips,
                      std::vector<QRect>& out);

// The text area of a line: right of its gutter to the row's right edge, one row high.
[[nodiscard]] QRectF line_text_area(const LinePaint& line, const TextMetrics& metrics);

// What `draw_line` draws inside the text area, unclipped: the text (its glyphs that can reach
// [visible_left, visible_right)), its whitespace marks and the no-newline marker.
void draw_line_text(QPainter& painter, const LinePaint& line, const GutterGlyphs& glyphs,
                    const TextMetrics& metrics, const LineColors& colors, float visible_left,
                    float visible_right);

}  // namespace tavrine::app::diff_view
