// Painted strips of the lines too wide for the text area, kept across frames: while such a line scrolls
// sideways most of what it shows was already drawn, and copying those pixels costs far less than drawing
// its glyphs again. A line's text area is cut into tiles one row high along the line; each tile holds the
// row's background, the inline change spans, the glyphs and the whitespace marks exactly as the direct
// drawing leaves them, and is keyed by everything that decides those pixels, down to the fraction of a
// device pixel the text starts at. A line whose tiles could differ from direct drawing is drawn directly.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "diff_rows/shape_cache.h"

namespace tavrine::app::diff_view {

struct LinePaint;
struct LineColors;
struct GutterGlyphs;
struct TextMetrics;

// What a tile's pixels depend on beyond its line's shaped text: which tile along the line, the device
// pixel fraction of the text's start, the device scale, the row's height and where the text sits in it,
// the whitespace marks and the no-newline marker relative to the text, and the conflict tint. The tile of
// a short line is keyed by its content (and its width in `tile`) instead of the line it was made for.
struct StripKey {
    ShapeKey shape;
    std::string content;  // the line's content and its whitespace marks; empty for a wide line's tiles
    std::size_t content_hash = 0;  // of `content`, found once
    int64_t tile = 0;
    uint64_t phase = 0;  // the bits of a double
    float device_ratio = 1, line_height = 0, text_top = 0, marker_top = 0;
    uint64_t marks = 0;
    bool no_newline = false, conflict = false;
    bool operator==(const StripKey&) const = default;
};

struct StripKeyHash {
    std::size_t operator()(const StripKey& key) const;
};

// What every tile of a frame shares; a change of any of it lets every tile go.
struct StripContext {
    const void* model = nullptr;
    uint32_t palette_index = 0;
    float font_size = 0;
    float device_ratio = 1;
    uint8_t show_whitespace = 0;
    QRgb background = 0;
    bool operator==(const StripContext&) const = default;
};

class StripCache {
public:
    // Tiles are this many device pixels wide.
    static constexpr int TILE_WIDTH = 512;
    explicit StripCache(std::size_t max_bytes = std::size_t(24) << 20);

    // Clears the cache when the frame's palette, font, scale, settings or diff differ from the last.
    // The cache holds at least twice what the last frame showed (a tall window on a dense screen shows
    // more than `max_bytes`), up to four times `max_bytes`; lines beyond half of that are drawn directly.
    void begin_frame(const StripContext& context);

    // The tiles that cover the text area of `line`, made now where missing, when the line is too wide
    // for its text area and its tiles would show exactly what direct drawing shows; none otherwise.
    // `painter` is the one the line will be drawn with, its transform a move by whole device pixels.
    // A line that fits its text area gets one tile holding its text, made when a line of the same content
    // is seen again in a later frame (a line flung by in one frame is drawn directly), and shared by every
    // line of that content wherever it stands: a line staying in view while the diff scrolls, braces,
    // repeated statements.
    struct Plan {
        std::vector<std::pair<QPointF, QImage>> tiles;  // top left (logical) and image
        // Where the tiles replace every pixel whatever lay under them, in whole points: from past the
        // text area's left edge to its right edge.
        QRectF covered;
        // The part of the row right of a short line's tile, which the row's fill still covers.
        QRectF trailing;
        // The device pixels the text area's clip lets through, which the tiles are copied to.
        int64_t left = 0, right = 0;
        int top = 0, bottom = 0;
        qreal device_ratio = 1;
    };
    [[nodiscard]] std::optional<Plan> plan(const QPainter& painter, const LinePaint& line,
                                           const GutterGlyphs& glyphs, const TextMetrics& metrics,
                                           const LineColors& colors);
    // Copies the planned tiles into the text area.
    static void blit(QPainter& painter, const Plan& plan);

    void clear();
    [[nodiscard]] std::size_t bytes() const { return bytes_; }
    [[nodiscard]] std::size_t size() const { return index_.size(); }
    // Tiles painted (misses) and found (hits) since the cache was made.
    [[nodiscard]] uint64_t painted() const { return painted_; }
    [[nodiscard]] uint64_t found() const { return found_; }

private:
    struct Entry {
        StripKey key;
        QImage image;
    };
    QImage tile(const StripKey& key, const LinePaint& line, int64_t device_left, int device_top, int width,
                QPainter::RenderHints hints, const GutterGlyphs& glyphs, const TextMetrics& metrics,
                const LineColors& colors);
    std::optional<Plan> plan_short(const QPainter& painter, const LinePaint& line, const QRectF& text_area,
                                   StripKey key, const GutterGlyphs& glyphs, const TextMetrics& metrics,
                                   const LineColors& colors);
    void finish_plan(Plan& plan, const QRectF& text_area, double ratio, double top, double rows);

    // The first device column that a clip starting `fraction` of a pixel into it lets through: 0 or 1,
    // found once per fraction by clipping as a line's text area is clipped.
    int clip_start(double fraction);

    std::vector<std::pair<double, int>> clip_starts_;
    std::size_t max_bytes_;
    std::size_t limit_ = max_bytes_;
    std::size_t bytes_ = 0;
    std::size_t frame_bytes_ = 0;  // of the tiles shown since the frame began
    std::list<Entry> entries_;     // most recently used first
    std::unordered_map<StripKey, std::list<Entry>::iterator, StripKeyHash> index_;
    std::optional<StripContext> context_;
    // The short lines' contents (by hash) seen, and the frame each was first seen in: a tile is made for
    // one seen in an earlier frame.
    std::unordered_map<std::size_t, uint64_t> seen_;
    uint64_t frame_ = 0;
    uint64_t painted_ = 0, found_ = 0;
};

}  // namespace tavrine::app::diff_view
