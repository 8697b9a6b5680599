/*
 * Works out where things go in the diff from the row layout, the scroll offset and the viewport's
 * size, without painting anything. file_of_row is the base for finding the current file and the
 * sticky header. vertical_bar turns an offset into a thumb and offset_for_thumb turns a dragged
 * thumb back into an offset, so the two must agree on the scale. Only MarkerCache keeps state
 * between calls.
 */
#include "diff_view/diff_widget_geometry.h"

#include "ui/floating_card.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavrine::app::diff_view {

// With 4 digits and characters 8 wide, a split gutter is 8 * 7 + 6 = 62 and holds one number
// column, while the unified one is 8 * 13 + 8 = 112 for two. In split mode new_x is where the
// right half begins.
Gutter gutter_geometry(bool split, float left, float content_width, uint32_t digits, float char_width) {
    const float d = float(digits);
    Gutter g;
    if (split) {
        float half = std::floor(content_width / 2);
        g.gutter = char_width * (d + 3) + 6;
        g.text_x = left + g.gutter;
        g.new_x = left + half;
        g.text_width = half - g.gutter;
    } else {
        g.gutter = char_width * (2 * d + 5) + 8;
        g.text_x = left + g.gutter;
        g.new_x = left;
        g.text_width = content_width - g.gutter;
    }
    return g;
}

// Needs file_rows in ascending order. With headers at rows 2, 10 and 25, row 12 finds 25 and steps
// back to file 1; row 1 lies before the first header and has no file.
std::optional<uint64_t> file_of_row(const RowLayout& layout, uint64_t row) {
    auto it = std::upper_bound(layout.file_rows.begin(), layout.file_rows.end(), row);
    if (it == layout.file_rows.begin()) return std::nullopt;
    return uint64_t(std::prev(it) - layout.file_rows.begin());
}

std::optional<uint64_t> current_file(const RowLayout& layout, float offset) {
    auto row = layout.row_at(offset);
    if (!row) return std::nullopt;
    uint64_t r = *row;
    // A heading stands before its group's first file, so without this step the previous group's
    // last file would be reported.
    if (layout.rows[r].kind == RowKind::GroupHeading && r + 1 < layout.rows.size()) ++r;
    return file_of_row(layout, r);
}

std::optional<StickyHeader> sticky_header(const RowLayout& layout, uint64_t first_row, float offset,
                                          float top) {
    auto file = file_of_row(layout, first_row);
    if (!file) return std::nullopt;
    const uint64_t header = layout.file_rows[*file];
    // While the real header is still in view at its own place, no copy is needed.
    if (layout.top(header) >= offset) return std::nullopt;
    std::optional<uint64_t> boundary;
    if (*file + 1 < layout.file_rows.size()) boundary = layout.file_rows[*file + 1];
    auto group = std::upper_bound(layout.group_rows.begin(), layout.group_rows.end(), header);
    // The nearer of the next file header and the next group heading pushes the sticky header out.
    if (group != layout.group_rows.end() && (!boundary || *group < *boundary)) boundary = *group;
    float push = 0;
    float content_top = top + STICKY_HEIGHT;
    if (boundary) {
        float below = layout.top(*boundary) - offset;
        // When the boundary is 10 short of STICKY_HEIGHT, the header slides up by 10 and the
        // content begins 10 higher too.
        push = std::min(below - STICKY_HEIGHT, 0.f);
        content_top = top + std::min(below, STICKY_HEIGHT);
    }
    return StickyHeader{*file, top + push, content_top};
}

AnimationStep animation_step(float offset, float target, double dt) {
    float d = target - offset;
    if (std::abs(d) < SNAP_DISTANCE) return {target, true};
    // Covers a share of the way that depends on the time passed, so the pace hardly varies with
    // the frame rate: a dt of 0.016 covers about 52%. The cap at 0.05 keeps a late frame to about
    // 90%.
    double k = 1 - std::exp(-46.3 * std::min(dt, 0.05));
    return {offset + float(double(d) * k), false};
}

float autoscroll_speed(float distance) {
    if (distance == 0) return 0;
    // A distance of 1 gives the least speed 2, 10 gives 5, and 160 or more gives 80.
    float speed = std::clamp(std::abs(distance) * 0.5f, 2.f, 80.f);
    return distance < 0 ? -speed : speed;
}

std::optional<VerticalBar> vertical_bar(const QRectF& bounds, float total, float offset) {
    const float vh = float(bounds.height());
    if (total <= vh * 0.5f) return std::nullopt;
    VerticalBar bar;
    bar.track = QRectF(bounds.right() - STRIP_WIDTH, bounds.top(), STRIP_WIDTH, vh);
    float s = vh / std::max(total, 1.f);
    float h = std::min(std::max(vh * s, MIN_THUMB), vh);
    // The thumb's top runs over the track less its height while the offset runs to its maximum, so
    // the thumb ends with the track at the bottom instead of hanging past it.
    float max_offset = std::max(total - vh * 0.5f, 0.f);
    float p = (vh - h) / std::max(max_offset, 1.f);
    float y = std::clamp(offset, 0.f, max_offset) * p;
    bar.thumb = QRectF(bar.track.x(), bounds.top() + y, STRIP_WIDTH, h);
    bar.per_pixel = 1 / std::max(p, 0.000001f);
    return bar;
}

float offset_for_thumb(const VerticalBar& bar, float thumb_top, float max_offset) {
    float room = float(bar.track.height() - bar.thumb.height());
    // A thumb as tall as its track cannot move, and its per_pixel is only the guard value from the
    // division.
    if (room <= 0) return 0;
    return std::min(std::clamp(thumb_top, 0.f, room) * bar.per_pixel, max_offset);
}

std::vector<MarkerSpan> marker_spans(const RowLayout& layout, float height) {
    std::vector<MarkerSpan> out;
    const uint32_t n = uint32_t(std::max(std::ceil(height), 1.f));
    if (layout.rows.empty() || layout.markers.empty()) return out;
    const double scale = double(height) / std::max(double(layout.total_height()), 1.0);
    std::array<std::vector<uint8_t>, 5> pixels;
    for (auto& bucket : pixels) bucket.assign(n, 0);
    auto top_of = [&](uint64_t row) {
        // A run's end may lie past the last entry, so the index is held to the last top.
        return scale * double(layout.tops[std::min<uint64_t>(row, layout.tops.size() - 1)]);
    };
    for (const MarkerRun& run : layout.markers) {
        double y0 = top_of(run.first), y1;
        uint8_t bucket;
        if (run.kind == MARK_ADDED || run.kind == MARK_REMOVED) {
            // At least 2 high, so that one changed line stays visible in a very long diff.
            y1 = std::max(top_of(run.end), y0 + 2);
            bucket = run.kind == MARK_ADDED ? 0 : 1;
        } else {
            y1 = y0 + 3;
            bucket = run.kind == 3 ? 4 : run.kind == 2 ? 3 : 2;
        }
        uint32_t from = std::min(uint32_t(std::floor(y0)), n - 1);
        uint32_t to = std::min(uint32_t(std::ceil(y1)), n);
        // Keeps at least one pixel inside the array: at height 100, a mark from 99.6 to 101.6
        // fills pixel 99 alone.
        to = std::max(to, from + 1);
        std::fill(pixels[bucket].begin() + from, pixels[bucket].begin() + to, 1);
    }
    for (uint8_t b = 0; b < 5; ++b) {
        const auto& px = pixels[b];
        for (uint32_t i = 0; i < n;) {
            if (!px[i]) {
                ++i;
                continue;
            }
            // Touching or overlapping runs of one bucket merge into a single span, whose end i is
            // exclusive.
            uint32_t start = i;
            while (i < n && px[i]) ++i;
            out.push_back({start, i, b});
        }
    }
    return out;
}

const std::vector<MarkerSpan>& MarkerCache::get(const LayoutHandle& layout, float height) {
    // The weak reference does not keep an old layout alive, and a new layout at a freed one's
    // address is not taken for it.
    if (layout_.lock() != layout || height_ != height) {
        spans_ = layout ? marker_spans(*layout, height) : std::vector<MarkerSpan>{};
        layout_ = layout;
        height_ = height;
        ++computed_;
    }
    return spans_;
}

std::optional<QRectF> horizontal_thumb(float text_x, float area_width, float text_width, float max_scroll,
                                       float scroll, float bottom) {
    if (max_scroll <= 0) return std::nullopt;
    float track = area_width - 4;
    // With a track of 500, text_width 400 and max_scroll 600, the thumb is 400 * 500 / 1000 = 200
    // wide, unless MIN_THUMB is larger.
    float width = std::max(text_width * track / (max_scroll + text_width), MIN_THUMB);
    float x = text_x + (track - width) * (scroll / max_scroll);
    return QRectF(x, bottom - 6, width, 4);
}

QPointF menu_origin(QPointF position, QSizeF size, QSizeF window) {
    // The menu hangs to the left of this edge: at x 500 with a width of 200 it starts at 324,
    // before it is fitted into the window.
    double right = position.x() + 24, top = position.y() + 16;
    const QRect box(QPoint(int(std::lround(right - size.width())), int(std::lround(top))), size.toSize());
    return ui::fit_into(box, QRect(QPoint(), window.toSize())).topLeft();
}

}  // namespace tavrine::app::diff_view
