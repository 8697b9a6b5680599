// Overlay scrollbars: a thin thumb at the right edge of a scrolled area that shows while the content
// moves or the pointer is over it, stays 0.9 s after the last movement and then fades out over 0.25 s.
// The thumb can be dragged and a click on the track jumps there. `ScrollbarFade` is the fade alone, for
// views that paint their own scrollbar; `OverlayScrollbar` is the widget over any `ScrollSource`.
// An idle scrollbar costs no frames: one wake-up at the 0.9 s mark, frames only while it fades.
#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractScrollArea;
class QWheelEvent;

namespace tavrine::app::ui {

using Instant = std::chrono::steady_clock::time_point;
using Clock = std::function<Instant()>;

inline constexpr std::chrono::milliseconds SCROLLBAR_HOLD{900};
inline constexpr std::chrono::milliseconds SCROLLBAR_FADE{250};
inline constexpr int SCROLLBAR_WIDTH = 8;
inline constexpr float SCROLLBAR_MIN_THUMB = 24;

// What a fading scrollbar asks of the window it draws in.
class FrameHost {
public:
    virtual ~FrameHost() = default;
    [[nodiscard]] virtual Instant now() const = 0;
    // The next frame comes without any further event.
    virtual void request_frame() = 0;
    // One redraw once `delay` has passed.
    virtual void wake_after(std::chrono::nanoseconds delay) = 0;
};

struct ScrollbarFade {
    std::optional<Instant> last_moved;  // when the content last moved or the bar was forced; none: hidden
    std::optional<Instant> wake_at;     // the pending wake-up
    bool seen = false;                  // an offset has been recorded
    float last_offset = 0;

    // The thumb's opacity (0 to 1) at this frame for the vertical `offset`. `force` (hover, drag) shows
    // it; a move of more than half a pixel since the last call wakes it. Schedules at most one wake-up
    // while fully shown and asks for frames only while fading.
    [[nodiscard]] float opacity(bool force, float offset, FrameHost& host);
};

// One per scrollbar, shared by the view that shows it and the scrollbar widget.
struct ScrollbarState {
    std::optional<float> grab;  // while dragging: the pointer's distance below the thumb's top
    ScrollbarFade fade;
};

struct ThumbGeometry {
    float length = 0;  // the viewport's share of the content, at least 24 px, at most the viewport
    float top = 0;     // from the strip's top
};

// For a viewport of `viewport` px, a largest offset `max_offset` and the offset (Qt's sign: 0 at the top,
// positive below): none when nothing overflows by more than half a pixel.
[[nodiscard]] std::optional<ThumbGeometry> thumb_geometry(float viewport, float max_offset, float offset);
// The room the thumb's top travels in a strip of `height`.
[[nodiscard]] float track_room(float height, float thumb_length);
// The offset that puts the thumb's top `grab` px above the pointer (`pointer` from the strip's top).
[[nodiscard]] float offset_for_pointer(float pointer, float grab, float room, float max_offset);

// The scrolled area as a scrollbar sees it.
class ScrollSource {
public:
    virtual ~ScrollSource() = default;
    [[nodiscard]] virtual float viewport_height() const = 0;
    [[nodiscard]] virtual float max_offset() const = 0;
    [[nodiscard]] virtual float offset() const = 0;  // Qt's sign: 0 at the top, up to max_offset() below
    virtual void set_offset(float offset) = 0;
};

// The scrolling of a view that keeps its own offset in pixels (`offset()`, `max_offset()` and
// `scroll_to()`), seen through `viewport`: the view itself, or the part of it its content scrolls in.
template <class View>
class ViewScrollSource final : public ScrollSource {
public:
    explicit ViewScrollSource(View* view, const QWidget* viewport = nullptr)
        : view_(view), viewport_(viewport ? viewport : view) {}
    [[nodiscard]] float viewport_height() const override { return static_cast<float>(viewport_->height()); }
    [[nodiscard]] float max_offset() const override { return static_cast<float>(view_->max_offset()); }
    [[nodiscard]] float offset() const override { return static_cast<float>(view_->offset()); }
    void set_offset(float offset) override { view_->scroll_to(offset); }

private:
    View* view_;
    const QWidget* viewport_;
};

// A scroll area's vertical scrolling in pixels as a `ScrollSource`.
class ScrollAreaSource final : public ScrollSource {
public:
    explicit ScrollAreaSource(QAbstractScrollArea* area) : area_(area) {}
    [[nodiscard]] float viewport_height() const override;
    [[nodiscard]] float max_offset() const override;
    [[nodiscard]] float offset() const override;
    void set_offset(float offset) override;

private:
    QAbstractScrollArea* area_;
};

// Redraws a widget: a wake-up timer that never fires before its instant, and a frame timer paced at the
// screen's refresh rate (60 Hz when it tells none).
class WidgetFrames final : public FrameHost {
public:
    explicit WidgetFrames(QWidget* widget, Clock clock = {});
    void set_clock(Clock clock) { clock_ = std::move(clock); }
    [[nodiscard]] Instant now() const override;
    void request_frame() override;
    void wake_after(std::chrono::nanoseconds delay) override;
    // A wake-up or a frame is pending.
    [[nodiscard]] bool pending() const { return wake_.isActive() || frame_.isActive(); }

private:
    void start_wake();

    QWidget* widget_;
    Clock clock_;
    QTimer wake_, frame_;
    Instant wake_target_{};
};

// The scrollbar over a scrolled area: 8 px wide at the right edge of the widget it follows (its parent
// or a child of its parent, such as a scroll area's viewport), as tall as it. It takes clicks only while
// the content overflows; wheel events pass to the parent.
class OverlayScrollbar : public QWidget {
    Q_OBJECT
public:
    OverlayScrollbar(std::unique_ptr<ScrollSource> source, std::shared_ptr<ScrollbarState> state,
                     QWidget* parent);

    // Lies over the right edge of `target`: the parent itself (the default) or a child of it.
    void follow(QWidget* target);
    // Replaces the fade's host (tests); none: the widget's own timers.
    void set_frame_host(FrameHost* host) { host_ = host; }
    [[nodiscard]] WidgetFrames& frames() { return frames_; }

    [[nodiscard]] const ScrollbarState& state() const { return *state_; }
    [[nodiscard]] ScrollSource& source() { return *source_; }
    // The thumb and the hit area at the source's current geometry; none without overflow.
    [[nodiscard]] std::optional<ThumbGeometry> thumb() const;
    [[nodiscard]] bool has_hit_area() const { return thumb().has_value(); }
    // The opacity and the hot look of the last paint.
    [[nodiscard]] float painted_opacity() const { return painted_opacity_; }
    [[nodiscard]] bool painted_hot() const { return painted_hot_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void drag_to(float pointer);

    std::unique_ptr<ScrollSource> source_;
    std::shared_ptr<ScrollbarState> state_;
    WidgetFrames frames_;
    FrameHost* host_ = nullptr;
    QWidget* target_ = nullptr;
    bool pointer_inside_ = false;
    bool painted_hot_ = false;
    float painted_opacity_ = 0;
};

// The overlay over a scroll area, in place of its own vertical scroll bar (pixel scrolling). The area
// owns it.
OverlayScrollbar* scrollbar(QAbstractScrollArea* area, std::shared_ptr<ScrollbarState> state);

// How far a wheel event moves the content, in px, positive towards its top: the trackpad's own pixels,
// or `rows` rows of `row_height` for each notch of a mouse wheel.
[[nodiscard]] double wheel_pixels(const QWheelEvent& event, double rows, double row_height);

}  // namespace tavrine::app::ui
