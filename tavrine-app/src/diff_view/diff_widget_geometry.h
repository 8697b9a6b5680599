// The pure geometry of a diff frame: the gutter, which file is current, the sticky header, the smooth
// scroll's step, the drag autoscroll's speed, the vertical bar with its change markers and the
// horizontal thumb. Everything here reads the rows and numbers, so tests drive it without a window.
#pragma once

#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "diff_rows/rows.h"

namespace tavrine::app::diff_view {

inline constexpr float STRIP_WIDTH = 12;             // the change-marker strip at the right edge
inline constexpr float CURRENT_HUNK_MARK_WIDTH = 3;  // the current hunk's bar at the left edge
inline constexpr float STICKY_HEIGHT = 38;           // a file header card
inline constexpr float MIN_THUMB = 24;
inline constexpr double FIRST_FRAME_DT = 1.0 / 120;  // seconds, when the animation has no previous frame
inline constexpr float SNAP_DISTANCE = 0.5f;

struct Gutter {
    float gutter = 0;      // the gutter's width: text start less the row's left
    float text_x = 0;      // where the (old side's) text starts
    float new_x = 0;       // split: the new side's left edge (= the divider)
    float text_width = 0;  // of one side
};

// Unified: one gutter of both numbers; split: each half with its own numbers.
[[nodiscard]] Gutter gutter_geometry(bool split, float left, float content_width, uint32_t digits,
                                     float char_width);

// The file the top of the view belongs to at `offset`: a group heading there defers to the row after
// it; none above the first file or without rows.
[[nodiscard]] std::optional<uint64_t> current_file(const RowLayout& layout, float offset);

// The last file whose header row is at or before `row`.
[[nodiscard]] std::optional<uint64_t> file_of_row(const RowLayout& layout, uint64_t row);

struct StickyHeader {
    uint64_t file = 0;
    float y = 0;            // the card's top, pushed up by the next boundary
    float content_top = 0;  // where rows start to show below it
    bool operator==(const StickyHeader&) const = default;
};

// The header pinned over the rows when the file holding `first_row` has scrolled its own header off
// the top: pushed up by the next file's header or a group heading.
[[nodiscard]] std::optional<StickyHeader> sticky_header(const RowLayout& layout, uint64_t first_row,
                                                        float offset, float top);

struct AnimationStep {
    float offset = 0;
    bool arrived = false;
};
// One frame of the smooth scroll from `offset` toward `target`, `dt` seconds after the previous one.
[[nodiscard]] AnimationStep animation_step(float offset, float target, double dt);

// Pixels a frame the drag autoscroll moves for a pointer `distance` px past the edge (signed).
[[nodiscard]] float autoscroll_speed(float distance);

struct VerticalBar {
    QRectF track;
    QRectF thumb;
    float per_pixel = 0;  // scroll distance per track pixel
};

// The bar along the right edge of `bounds`, none when the content is at most half the viewport. The
// thumb ends with the track at the largest offset.
[[nodiscard]] std::optional<VerticalBar> vertical_bar(const QRectF& bounds, float total, float offset);
// The offset that puts the thumb's top at `thumb_top` (from the track's top).
[[nodiscard]] float offset_for_thumb(const VerticalBar& bar, float thumb_top, float max_offset);

// A stretch of marked pixels of one bucket: 0 added, 1 removed, 2 comments, 3 warnings, 4 dangers.
struct MarkerSpan {
    uint32_t start = 0, end = 0;
    uint8_t bucket = 0;
    bool operator==(const MarkerSpan&) const = default;
};

// The rows' marker runs rasterised onto a track of `height` px: one pass over the runs, then each
// bucket's stretches of set pixels.
[[nodiscard]] std::vector<MarkerSpan> marker_spans(const RowLayout& layout, float height);

// The spans of the rows last drawn, kept until the rows or the height change.
class MarkerCache {
public:
    const std::vector<MarkerSpan>& get(const LayoutHandle& layout, float height);
    [[nodiscard]] uint64_t computed() const { return computed_; }

private:
    std::weak_ptr<const RowLayout> layout_;
    float height_ = -1;
    std::vector<MarkerSpan> spans_;
    uint64_t computed_ = 0;
};

// The thumb under the text when lines are wider than it: none when nothing is hidden.
[[nodiscard]] std::optional<QRectF> horizontal_thumb(float text_x, float area_width, float text_width,
                                                     float max_scroll, float scroll, float bottom);

// The top-left of a `size` menu asked for at `position` (its top-right corner lies 24 right of and 16
// below it), moved inside `window`: first left and up, then right and down.
[[nodiscard]] QPointF menu_origin(QPointF position, QSizeF size, QSizeF window);

}  // namespace tavrine::app::diff_view
