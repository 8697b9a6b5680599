/*
 * Draws a thin scrollbar thumb over scrolled content and turns pointer positions back into scroll
 * offsets. Each paint derives the thumb from the source's range and offset and hands the offset to
 * the fade, which detects movement by comparing paints and books the next redraw itself. A press
 * stores the grip in the shared state, and later moves read it to set the source's offset. Since
 * the fade sees movement only through paints, whatever scrolls the content must also trigger an
 * update of the bar.
 */
#include "ui/scrollbar.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "services/theme.h"

namespace tavrine::app::ui {

namespace {

constexpr float MOVE_THRESHOLD = 0.5f;  // smaller scroll steps do not wake a hidden scrollbar
constexpr float OVERFLOW_THRESHOLD = 0.5f;
constexpr std::chrono::milliseconds FRAME_INTERVAL{16};  // when the screen tells no refresh rate

float seconds(std::chrono::nanoseconds d) { return std::chrono::duration<float>(d).count(); }

}  // namespace

// The offset is stored on each call, whether or not it counts as a move, so drifts of 0.4 px per
// paint never add up to a wake. The first call only records it, so a fresh bar stays hidden unless
// forced.
float ScrollbarFade::opacity(bool force, float offset, FrameHost& host) {
    const Instant now = host.now();
    bool moved = force || (seen && std::abs(offset - last_offset) > MOVE_THRESHOLD);
    seen = true;
    last_offset = offset;
    if (moved) last_moved = now;
    if (!last_moved) return 0;

    std::chrono::nanoseconds elapsed = now > *last_moved ? now - *last_moved : std::chrono::nanoseconds(0);
    if (elapsed < SCROLLBAR_HOLD) {
        // A wake-up that lies ahead is reused, not moved. With movement at 0 and 500 ms the one
        // booked for 900 ms stands; the paint it causes finds 400 ms elapsed and books another for
        // the remaining 500 ms.
        if (wake_at && *wake_at > now) return 1;
        std::chrono::nanoseconds remaining = SCROLLBAR_HOLD - elapsed;
        wake_at = now + remaining;
        host.wake_after(remaining);
        return 1;
    }
    if (elapsed < SCROLLBAR_HOLD + SCROLLBAR_FADE) {
        host.request_frame();
        // The factor 4 is one over the 0.25 s fade: 100 ms into it the opacity is 1 - 4 * 0.1 =
        // 0.6.
        return std::clamp(1 - 4 * seconds(elapsed - SCROLLBAR_HOLD), 0.0f, 1.0f);
    }
    // Forgetting the movement makes later paints return 0 without requesting a frame, until the
    // next move.
    last_moved.reset();
    return 0;
}

std::optional<ThumbGeometry> thumb_geometry(float viewport, float max_offset, float offset) {
    if (viewport <= 0 || max_offset <= OVERFLOW_THRESHOLD) return std::nullopt;
    // A 400 px viewport with a largest offset of 1200 gives 400 * 400 / 1600 = 100 px, and at
    // offset 600 the top lies at 300 * 0.5 = 150. The viewport limit is applied last, so a
    // viewport shorter than the minimum thumb is filled by it.
    float length =
        std::min(std::max(viewport * viewport / (viewport + max_offset), SCROLLBAR_MIN_THUMB), viewport);
    float fraction = std::clamp(offset / max_offset, 0.0f, 1.0f);
    return ThumbGeometry{length, (viewport - length) * fraction};
}

// At least 1 px, since offset_for_pointer divides by it even when the thumb fills the strip.
float track_room(float height, float thumb_length) { return std::max(height - thumb_length, 1.0f); }

// Reverses the top computed by thumb_geometry; a pointer beyond either end of the track stops at 0
// or max_offset.
float offset_for_pointer(float pointer, float grab, float room, float max_offset) {
    float fraction = std::clamp((pointer - grab) / room, 0.0f, 1.0f);
    return fraction * max_offset;
}

// -- scroll area

float ScrollAreaSource::viewport_height() const { return float(area_->viewport()->height()); }

// Offsets are counted from the bar's minimum, which need not be 0; set_offset adds it back.
float ScrollAreaSource::max_offset() const {
    const QScrollBar* bar = area_->verticalScrollBar();
    return float(std::max(bar->maximum() - bar->minimum(), 0));
}

float ScrollAreaSource::offset() const {
    const QScrollBar* bar = area_->verticalScrollBar();
    return float(bar->value() - bar->minimum());
}

void ScrollAreaSource::set_offset(float offset) {
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(bar->minimum() + int(std::lround(offset)));
}

// -- frames

WidgetFrames::WidgetFrames(QWidget* widget, Clock clock) : widget_(widget), clock_(std::move(clock)) {
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    frame_.setSingleShot(true);
    frame_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frame_, &QTimer::timeout, widget_, [this] { widget_->update(); });
    QObject::connect(&wake_, &QTimer::timeout, widget_, [this] {
        // Timers keep whole milliseconds and may come a little early; the fade reuses a wake-up that
        // lies ahead, so an early redraw would leave the thumb shown for good.
        if (now() < wake_target_) return start_wake();
        widget_->update();
    });
}

Instant WidgetFrames::now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }

void WidgetFrames::request_frame() {
    // Requests made while a frame is already due join it, so repeated paints do not push it back.
    if (frame_.isActive()) return;
    // Paced at the screen's own rate, so a 120 Hz screen animates at 120 frames a second.
    QScreen* screen = widget_->screen();
    // 60 Hz gives floor(16.67) = 16 ms; a rate outside 30 to 500 falls back to FRAME_INTERVAL.
    qreal rate = screen ? screen->refreshRate() : 0;
    auto interval =
        rate >= 30 && rate <= 500 ? std::chrono::milliseconds(int(std::floor(1000 / rate))) : FRAME_INTERVAL;
    frame_.start(interval);
}

void WidgetFrames::wake_after(std::chrono::nanoseconds delay) {
    wake_target_ = now() + delay;
    start_wake();
}

// Rounded up to whole milliseconds and at least 1, so a target already passed still fires through
// the event loop.
void WidgetFrames::start_wake() {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(wake_target_ - now());
    wake_.start(std::max(left, std::chrono::milliseconds(1)));
}

// -- widget

OverlayScrollbar::OverlayScrollbar(std::unique_ptr<ScrollSource> source,
                                   std::shared_ptr<ScrollbarState> state, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), state_(std::move(state)), frames_(this) {
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_NoSystemBackground);
    follow(parent);
}

void OverlayScrollbar::follow(QWidget* target) {
    if (target_) target_->removeEventFilter(this);
    target_ = target;
    if (target_) target_->installEventFilter(this);
    place();
}

// The target's geometry is in its parent's coordinates, which fit the strip only when both share
// that parent. QRect::right() is left + width - 1, hence the + 1: an area 300 px wide from 0 puts
// the strip at 292.
void OverlayScrollbar::place() {
    if (!target_ || !parentWidget()) return;
    QRect area = target_ == parentWidget() ? parentWidget()->rect() : target_->geometry();
    setGeometry(area.right() + 1 - SCROLLBAR_WIDTH, area.top(), SCROLLBAR_WIDTH, area.height());
    raise();
}

bool OverlayScrollbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) place();
    return QWidget::eventFilter(watched, event);
}

std::optional<ThumbGeometry> OverlayScrollbar::thumb() const {
    return thumb_geometry(source_->viewport_height(), source_->max_offset(), source_->offset());
}

void OverlayScrollbar::paintEvent(QPaintEvent*) {
    std::optional<ThumbGeometry> geometry = thumb();
    // Without overflow the strip is not there for the mouse either: clicks reach the content.
    setAttribute(Qt::WA_TransparentForMouseEvents, !geometry);
    bool hot = geometry && (state_->grab.has_value() || pointer_inside_);
    painted_hot_ = hot;
    painted_opacity_ = 0;
    if (!geometry) return;

    FrameHost& host = host_ ? *host_ : frames_;
    float opacity = state_->fade.opacity(hot, source_->offset(), host);
    painted_opacity_ = opacity;
    if (opacity <= 0) return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(with_alpha(tavrine::app::palette().text, (hot ? 0.35f : 0.2f) * opacity));
    painter.drawRoundedRect(QRectF(width() - 7, geometry->top, 4, geometry->length), 2, 2);
}

void OverlayScrollbar::drag_to(float pointer) {
    std::optional<ThumbGeometry> geometry = thumb();
    if (!geometry || !state_->grab) return;
    float room = track_room(float(height()), geometry->length);
    source_->set_offset(offset_for_pointer(pointer, *state_->grab, room, source_->max_offset()));
    update();
}

void OverlayScrollbar::mousePressEvent(QMouseEvent* event) {
    std::optional<ThumbGeometry> geometry = thumb();
    if (event->button() != Qt::LeftButton || !geometry) {
        event->ignore();
        return;
    }
    float pointer = float(event->position().y());
    // With the thumb at 150 and 100 px long, a press at 170 grips it at 20 and leaves it in place;
    // a press at 300 grips it at 50, so its top goes to 250.
    float caught = pointer - geometry->top;
    // On the thumb the grip stays where it was caught; on the track the thumb's middle jumps under it.
    state_->grab = (caught >= 0 && caught < geometry->length) ? caught : geometry->length / 2;
    drag_to(pointer);
    event->accept();
}

void OverlayScrollbar::mouseMoveEvent(QMouseEvent* event) {
    pointer_inside_ = rect().contains(event->position().toPoint());
    if (state_->grab) {
        if (event->buttons() & Qt::LeftButton) {
            drag_to(float(event->position().y()));
        } else {
            state_->grab.reset();  // the button came up where we did not see it
            update();
        }
        event->ignore();
        return;
    }
    // Repaints only when hovering changes the look last painted, not for each pixel the pointer
    // travels.
    if (has_hit_area() && pointer_inside_ != painted_hot_) update();
    event->ignore();
}

void OverlayScrollbar::mouseReleaseEvent(QMouseEvent* event) {
    if (state_->grab) {
        state_->grab.reset();
        update();
    }
    event->ignore();
}

void OverlayScrollbar::leaveEvent(QEvent*) {
    pointer_inside_ = false;
    if (painted_hot_ && !state_->grab) update();
}

OverlayScrollbar* scrollbar(QAbstractScrollArea* area, std::shared_ptr<ScrollbarState> state) {
    // Hiding the native bar leaves its range and value working, and they remain the scroll
    // position ScrollAreaSource reads.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* bar = new OverlayScrollbar(std::make_unique<ScrollAreaSource>(area), std::move(state), area);
    bar->follow(area->viewport());
    QScrollBar* native = area->verticalScrollBar();
    QObject::connect(native, &QScrollBar::valueChanged, bar, [bar] { bar->update(); });
    QObject::connect(native, &QScrollBar::rangeChanged, bar, [bar] { bar->update(); });
    return bar;
}

// Qt counts 120 per wheel notch: one notch with 3 rows of 20 px gives 120 / 120 * 3 * 20 = 60 px.
double wheel_pixels(const QWheelEvent& event, double rows, double row_height) {
    return event.pixelDelta().isNull() ? event.angleDelta().y() / 120.0 * rows * row_height
                                       : event.pixelDelta().y();
}

}  // namespace tavrine::app::ui
