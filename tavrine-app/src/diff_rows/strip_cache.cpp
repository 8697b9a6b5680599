#include "diff_rows/strip_cache.h"

#include <QPaintDevice>

#include <algorithm>
#include <bit>
#include <cmath>

#include "diff_rows/line_builder.h"

namespace tavrine::app::diff_view {
namespace {

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }
uint64_t bits(float v) { return std::bit_cast<uint32_t>(v); }

bool whole(double device) { return device == std::floor(device) && std::abs(device) < 1e7; }

// The top of a shaped line centred in a row, as the line's own drawing places it.
float centred(float y, float line_height, float height) { return y + (line_height - height) / 2; }

}  // namespace

std::size_t StripKeyHash::operator()(const StripKey& key) const {
    uint64_t h = ShapeKeyHash{}(key.shape);
    if (!key.content.empty()) h = mix(h, key.content_hash);
    for (uint64_t v :
         {uint64_t(key.tile), key.phase, bits(key.device_ratio), bits(key.line_height), bits(key.text_top),
          bits(key.marker_top), key.marks, uint64_t(key.no_newline) | uint64_t(key.conflict) << 1})
        h = mix(h, v);
    return std::size_t(h);
}

StripCache::StripCache(std::size_t max_bytes) : max_bytes_(max_bytes) {}

void StripCache::begin_frame(const StripContext& context) {
    ++frame_;
    limit_ = std::clamp(2 * frame_bytes_, max_bytes_, 4 * max_bytes_);
    frame_bytes_ = 0;
    if (context_ && *context_ == context) return;
    clear();
    context_ = context;
}

void StripCache::clear() {
    seen_.clear();
    index_.clear();
    entries_.clear();
    bytes_ = 0;
}

std::optional<StripCache::Plan> StripCache::plan(const QPainter& painter, const LinePaint& line,
                                                 const GutterGlyphs& glyphs, const TextMetrics& metrics,
                                                 const LineColors& colors) {
    const QRectF text_area = line_text_area(line, metrics);
    if (!line.text || !line.text->placed_on_grid() || line.selection || line.empty_side) return std::nullopt;
    const bool wide = line.text->width() > text_area.width();
    if (text_area.width() <= 0 || (!wide && line.content.empty())) return std::nullopt;
    if (colors.background.alpha() != 255) return std::nullopt;
    // Tiles match direct drawing only when both place every pixel alike: a painter that maps points to
    // 1, 2 or 4 device pixels (so that they convert exactly) and moves by whole device pixels, and a row
    // on whole device pixels. The scale is the one the painter draws with, which is not the widget's own
    // ratio when the widget is rendered into an image of another density.
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() != device.m22()) return std::nullopt;
    const qreal ratio = device.m11();
    if (!(ratio == 1 || ratio == 2 || ratio == 4)) return std::nullopt;
    if (!whole(device.dx()) || !whole(device.dy())) return std::nullopt;
    const double top = double(line.y) * ratio, rows = double(metrics.line_height) * ratio;
    if (!whole(top) || !whole(rows) || !whole(double(line.x + line.width) * ratio)) return std::nullopt;
    if (rows <= 0 || rows > 4096) return std::nullopt;

    const double origin = double(line.text_x) * ratio;
    const double base = std::floor(origin);
    StripKey key{.shape = wide ? line.text_key : ShapeKey{},
                 .phase = bits(origin - base),
                 .device_ratio = float(ratio),
                 .line_height = metrics.line_height,
                 .text_top = centred(line.y, metrics.line_height, line.text->height()) - line.y,
                 .marker_top = line.no_newline
                                   ? centred(line.y, metrics.line_height, line.no_newline->height()) - line.y
                                   : 0.f,
                 .no_newline = bool(line.no_newline),
                 .conflict = line.conflict_marker};
    if (!wide) return plan_short(painter, line, text_area, std::move(key), glyphs, metrics, colors);
    if (!line.ws_marks.empty()) {
        uint64_t h = 0xCBF29CE484222325ull;
        for (const WsMark& mark : line.ws_marks)
            h = mix(mix(h, bits(double(mark.x) - double(line.text_x))), uint64_t(mark.is_tab));
        key.marks = h;
    }
    // The lines' tile edges are staggered, so that a sideways scroll brings new tiles into view a few at a
    // time rather than a whole column of them in one frame.
    const auto stagger = int64_t((uint64_t(line.text_key.line) * 0x9E3779B1ull >> 7) % TILE_WIDTH);
    const auto first_edge = int64_t(base) - stagger;
    const auto left = int64_t(std::floor(text_area.left() * ratio));
    const auto right = int64_t(std::ceil(text_area.right() * ratio));
    auto tile_of = [&](int64_t device_x) {
        return (device_x - first_edge) >= 0 ? (device_x - first_edge) / TILE_WIDTH
                                            : -((first_edge - device_x + TILE_WIDTH - 1) / TILE_WIDTH);
    };
    const int64_t from = tile_of(left), to = tile_of(right - 1);
    // The tiles of one line must all stay while it is drawn.
    const std::size_t line_bytes = std::size_t(to - from + 1) * TILE_WIDTH * std::size_t(rows) * 4;
    if (to < from || frame_bytes_ + line_bytes > limit_ / 2) return std::nullopt;
    frame_bytes_ += line_bytes;

    Plan plan;
    plan.tiles.reserve(std::size_t(to - from + 1));
    for (int64_t j = from; j <= to; ++j) {
        key.tile = j;
        const int64_t device_left = first_edge + j * TILE_WIDTH;
        plan.tiles.emplace_back(QPointF(qreal(device_left) / ratio, line.y),
                                tile(key, line, device_left, int(top), TILE_WIDTH, painter.renderHints(),
                                     glyphs, metrics, colors));
    }
    plan.right = right;
    finish_plan(plan, text_area, ratio, top, rows);
    return plan;
}

void StripCache::finish_plan(Plan& plan, const QRectF& text_area, double ratio, double top, double rows) {
    const double left_edge = text_area.left() * ratio;
    plan.left = int64_t(std::floor(left_edge)) + clip_start(left_edge - std::floor(left_edge));
    plan.top = int(top);
    plan.bottom = int(top + rows);
    plan.device_ratio = ratio;
    // In whole points, so that what is left around it is too.
    const qreal covered_left = std::ceil(text_area.left()) + 1;
    const qreal covered_right = std::floor(std::min(text_area.right(), qreal(plan.right) / ratio));
    const qreal covered_top = std::ceil(text_area.top()), covered_bottom = std::floor(text_area.bottom());
    plan.covered = QRectF(covered_left, covered_top, std::max(covered_right - covered_left, 0.0),
                          std::max(covered_bottom - covered_top, 0.0));
}

std::optional<StripCache::Plan> StripCache::plan_short(const QPainter& painter, const LinePaint& line,
                                                       const QRectF& text_area, StripKey key,
                                                       const GutterGlyphs& glyphs, const TextMetrics& metrics,
                                                       const LineColors& colors) {
    const double ratio = key.device_ratio;
    const double top = double(line.y) * ratio, rows = double(metrics.line_height) * ratio;
    const double origin = double(line.text_x) * ratio;
    // The tile spans the text's cells, a cell more on the left and two on the right for ink reaching past
    // them, and the no-newline marker after the text: right of it the row shows its colour alone.
    const double cell = double(metrics.char_width);
    double ink = double(line.text->width()) + 2 * cell;
    if (line.no_newline)
        ink = std::max(ink, double(line.text->width()) + 12 + double(line.no_newline->width()) + 2 * cell);
    const auto device_left = int64_t(std::floor(origin)) - int64_t(std::ceil(cell * ratio));
    const auto device_right = int64_t(std::ceil(origin + ink * ratio));
    const auto clip_right = int64_t(std::ceil(text_area.right() * ratio));
    const int width = int(device_right - device_left);
    if (width <= 0 || width > 16384 || device_right <= int64_t(std::ceil(text_area.left() * ratio)))
        return std::nullopt;
    // Most lines of a fast scroll are seen in one frame only: they cost a hash of their content here, and
    // the key itself is made for those seen before.
    uint64_t hash = std::hash<std::string_view>{}(line.content);
    for (const WsMark& mark : line.ws_marks)
        hash = mix(mix(hash, bits(double(mark.x) - double(line.text_x))), uint64_t(mark.is_tab));
    // The marker's words follow the language, which no line's content tells.
    const std::string_view marker = line.no_newline ? std::string_view(line.no_newline->text()) : "";
    if (line.no_newline) hash = mix(hash, std::hash<std::string_view>{}(marker));
    if (seen_.size() > (std::size_t(1) << 16)) seen_.clear();
    const auto [seen, first] = seen_.try_emplace(std::size_t(hash), frame_);
    if (first || seen->second == frame_) return std::nullopt;
    key.tile = width;
    key.content_hash = std::size_t(hash);
    key.content.reserve(line.content.size() + 9 * line.ws_marks.size() + marker.size());
    key.content = line.content;
    for (const WsMark& mark : line.ws_marks) {
        const uint64_t at = bits(double(mark.x) - double(line.text_x));
        key.content.append(reinterpret_cast<const char*>(&at), sizeof at);
        key.content.push_back(mark.is_tab ? 't' : 's');
    }
    key.content.append(marker);
    const std::size_t line_bytes = std::size_t(width) * std::size_t(rows) * 4;
    if (frame_bytes_ + line_bytes > limit_ / 2) return std::nullopt;
    frame_bytes_ += line_bytes;

    Plan plan;
    plan.tiles.emplace_back(
        QPointF(qreal(device_left) / ratio, line.y),
        tile(key, line, device_left, int(top), width, painter.renderHints(), glyphs, metrics, colors));
    plan.right = std::min(clip_right, device_right);
    finish_plan(plan, text_area, ratio, top, rows);
    if (plan.covered.isEmpty()) return std::nullopt;
    const qreal tile_end = plan.covered.right();
    if (tile_end < text_area.right())
        plan.trailing = QRectF(tile_end, text_area.top(), text_area.right() - tile_end, text_area.height());
    return plan;
}

QImage StripCache::tile(const StripKey& key, const LinePaint& line, int64_t device_left, int device_top,
                        int width, QPainter::RenderHints hints, const GutterGlyphs& glyphs,
                        const TextMetrics& metrics, const LineColors& colors) {
    if (auto found = index_.find(key); found != index_.end()) {
        ++found_;
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->image;
    }
    ++painted_;
    const qreal ratio = key.device_ratio;
    const int height = int(std::lround(double(metrics.line_height) * ratio));
    const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
    QImage image;
    while (!entries_.empty() && bytes_ + size > limit_) {
        Entry& oldest = entries_.back();
        bytes_ -= std::size_t(oldest.image.sizeInBytes());
        if (image.isNull() && oldest.image.height() == height && oldest.image.width() == width)
            image = std::move(oldest.image);
        index_.erase(oldest.key);
        entries_.pop_back();
    }
    if (image.isNull()) image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(colors.background);
    {
        // The line drawn as directly, moved by whole device pixels.
        QPainter painter(&image);
        painter.setRenderHints(hints);
        painter.setPen(Qt::NoPen);
        painter.translate(-qreal(device_left) / ratio, -qreal(device_top) / ratio);
        // The row's background over the whole tile: a tile made at the row's right edge shows its part
        // beyond that edge once the line has moved left.
        const QRectF row(qreal(device_left) / ratio, line.y, width / ratio, metrics.line_height);
        const auto kind = static_cast<std::size_t>(line.kind);
        if (line.kind == LineKind::Added || line.kind == LineKind::Removed)
            painter.fillRect(row, colors.line_background[kind]);
        if (line.conflict_marker) painter.fillRect(row, colors.conflict);
        const auto left = float(qreal(device_left) / ratio);
        draw_line_text(painter, line, glyphs, metrics, colors, left, left + float(width / ratio));
    }
    bytes_ += std::size_t(image.sizeInBytes());
    entries_.push_front({key, std::move(image)});
    index_.emplace(key, entries_.begin());
    return entries_.front().image;
}

int StripCache::clip_start(double fraction) {
    for (const auto& [known, start] : clip_starts_)
        if (known == fraction) return start;
    // A clip of whole pixels, then the text area's clip inside it, as a frame and a line set them.
    QImage probe(16, 1, QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::transparent);
    {
        QPainter painter(&probe);
        painter.setClipRect(QRectF(0, 0, 16, 1), Qt::IntersectClip);
        painter.setClipRect(QRectF(4 + fraction, 0, 8, 1), Qt::IntersectClip);
        painter.fillRect(QRect(0, 0, 16, 1), Qt::white);
    }
    int start = 0;
    while (start < 16 && qAlpha(probe.pixel(start, 0)) == 0) ++start;
    start = std::clamp(start - 4, 0, 1);
    if (clip_starts_.size() > 64) clip_starts_.clear();
    clip_starts_.emplace_back(fraction, start);
    return start;
}

void StripCache::blit(QPainter& painter, const Plan& plan) {
    // Copied pixel for pixel into whole-pixel rectangles: no clip of a fraction of a pixel to follow,
    // which would take the slow way through the painter.
    const qreal ratio = plan.device_ratio;
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const auto& [at, image] : plan.tiles) {
        const auto tile_left = int64_t(std::llround(at.x() * ratio));
        const int64_t from = std::max(plan.left, tile_left),
                      to = std::min(plan.right, tile_left + image.width());
        if (from >= to) continue;
        const QRectF source(qreal(from - tile_left), 0, qreal(to - from), plan.bottom - plan.top);
        const QRectF target(qreal(from) / ratio, qreal(plan.top) / ratio, qreal(to - from) / ratio,
                            qreal(plan.bottom - plan.top) / ratio);
        painter.drawImage(target, image, source);
    }
    painter.setCompositionMode(mode);
}

}  // namespace tavrine::app::diff_view
