#include "ui/focus_ring.h"

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

#include "services/theme.h"

namespace tavrine::app::ui {
namespace {

// A widget's frame, kept in a child so that it goes with it.
class FrameHolder : public QObject {
public:
    FrameHolder(QObject* parent, FocusFrame frame) : QObject(parent), frame(frame) {
        setObjectName("tavrine-focus-frame");
    }
    FocusFrame frame;
};

FrameHolder* holder_of(const QWidget* widget) {
    for (QObject* child : widget->children())
        if (auto* holder = dynamic_cast<FrameHolder*>(child)) return holder;
    return nullptr;
}

FocusFrame frame_of(const QWidget* widget) {
    const FrameHolder* holder = holder_of(widget);
    return holder ? holder->frame : FocusFrame{};
}

// The ring of an overlay of `size`: the stroke covers the frame's outer two pixels, over the border
// the owner drew there.
void paint_ring(QPainter& painter, QSize size, double radius) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(tavrine::app::palette().accent, FOCUS_RING_WIDTH));
    painter.setBrush(Qt::NoBrush);
    const double half = FOCUS_RING_WIDTH / 2;
    painter.drawRoundedRect(QRectF(QPoint(0, 0), size).adjusted(half, half, -half, -half), radius, radius);
}

// What of an overlay of `size` is the overlay's own: the pixels its stroke touches, within the band
// along its edges that the stroke and its rounded corners keep to. Everything else is left to the
// widgets beneath, which then paint, and repaint, on their own: a field typed into inside its ring
// repaints neither the ring nor, through the ring, the window behind it.
QRegion stroke_region(QSize size, double radius, qreal ratio) {
    const int band = std::min({static_cast<int>(std::ceil(FOCUS_RING_WIDTH + radius * 0.3 + 1)),
                               (size.width() + 1) / 2, (size.height() + 1) / 2});
    const QRect all(QPoint(0, 0), size);
    const QRegion whole_band = QRegion(all).subtracted(QRegion(all.adjusted(band, band, -band, -band)));
    // The stroke is drawn into each side's strip alone, shifted by whole device pixels, so its pixels
    // are those the overlay paints; at a fractional scale they would not be, and the band stays whole.
    const int scale = static_cast<int>(ratio);
    if (scale < 1 || ratio != scale || size.isEmpty()) return whole_band;
    const int w = size.width(), h = size.height();
    const std::array<QRect, 4> strips = {QRect(0, 0, w, band), QRect(0, h - band, w, band),
                                         QRect(0, band, band, h - 2 * band),
                                         QRect(w - band, band, band, h - 2 * band)};
    QRegion region;
    for (const QRect& strip : strips) {
        if (strip.isEmpty()) continue;
        QImage image(strip.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.translate(-strip.topLeft());
            paint_ring(painter, size, radius);
        }
        for (int y = 0; y < strip.height(); ++y) {
            int run = -1;  // where the row's current run of touched pixels starts
            for (int x = 0; x <= strip.width(); ++x) {
                bool touched = false;
                for (int dy = 0; x < strip.width() && dy < scale && !touched; ++dy) {
                    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y * scale + dy));
                    for (int dx = 0; dx < scale && !touched; ++dx)
                        touched = qAlpha(line[x * scale + dx]) != 0;
                }
                if (touched && run < 0) run = x;
                if (!touched && run >= 0) {
                    region += QRect(strip.left() + run, strip.top() + y, x - run, 1);
                    run = -1;
                }
            }
        }
    }
    return region;
}

// The ring of one window: a child on top of the window's other children that takes no input and
// paints only the ring, in the window's coordinates.
class RingOverlay : public QWidget {
public:
    explicit RingOverlay(QWidget* window) : QWidget(window) {
        setObjectName("focus-ring");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    // Shows the ring at `rect`; it is painted again only when it moved or was hidden, not at every
    // place() a keystroke's relayout asks for.
    void ring(const QRect& rect, double radius) {
        const qreal ratio = devicePixelRatioF();
        const bool moved = geometry() != rect || radius != radius_ || ratio != ratio_;
        if (moved) {
            radius_ = radius;
            ratio_ = ratio;
            setGeometry(rect);
            setMask(stroke_region(rect.size(), radius, ratio));
        }
        raise();
        if (isHidden())
            show();
        else if (moved)
            update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paint_ring(painter, size(), radius_);
    }

private:
    double radius_ = 4;
    qreal ratio_ = 0;
};

RingOverlay* overlay_of(const QWidget* window, bool create) {
    for (QObject* child : window->children())
        if (auto* overlay = dynamic_cast<RingOverlay*>(child)) return overlay;
    return create ? new RingOverlay(const_cast<QWidget*>(window)) : nullptr;
}

class FocusWatcher : public QObject {
public:
    explicit FocusWatcher(QObject* parent) : QObject(parent) {
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
            if (old && old->window()) hide_in(old->window());
            place();
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: keyboard_last_ = true; break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            keyboard_last_ = false;
            // A press on the control that has the focus from the keyboard makes it a clicked one.
            if (from_keyboard_ && watched->isWidgetType()) {
                QWidget* focus = QApplication::focusWidget();
                auto* pressed = static_cast<QWidget*>(watched);
                if (focus && (pressed == focus || focus->isAncestorOf(pressed))) {
                    from_keyboard_ = false;
                    place();
                }
            }
            break;
        case QEvent::FocusIn:
            if (watched->isWidgetType() && watched == QApplication::focusWidget()) {
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                // Coming back to a window or out of a menu keeps what the focus came by before.
                if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                    reason_widget_ = static_cast<QWidget*>(watched);
                    from_keyboard_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                     reason == Qt::ShortcutFocusReason ||
                                     (reason != Qt::MouseFocusReason && keyboard_last_);
                }
                place();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            if (follows(watched)) place();
            break;
        default: break;
        }
        return false;
    }

    std::optional<QRect> ring_of(const QWidget* window) const {
        RingOverlay* overlay = overlay_of(window, false);
        if (!overlay || !overlay->isVisible()) return std::nullopt;
        return overlay->geometry();
    }

    void place() {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) return;
        QWidget* window = focus->window();
        const FocusFrame frame = frame_of(focus);
        const bool shown =
            focus->isVisible() && focus != window &&
            (frame.shown == FocusRingShown::Always ||
             (frame.shown == FocusRingShown::FromKeyboard && reason_widget_ == focus && from_keyboard_));
        if (!shown) {
            hide_in(window);
            return;
        }
        QRect rect = QRect(focus->mapTo(window, QPoint(0, 0)), focus->size()).marginsAdded(frame.outset);
        // Never past what the ancestors show of it.
        for (QWidget* p = focus->parentWidget(); p && p != window; p = p->parentWidget())
            rect &= QRect(p->mapTo(window, QPoint(0, 0)), p->size()).marginsAdded(frame.outset);
        if (rect.isEmpty()) {
            hide_in(window);
            return;
        }
        overlay_of(window, true)->ring(rect, frame.radius);
    }

private:
    static void hide_in(QWidget* window) {
        if (RingOverlay* overlay = overlay_of(window, false)) overlay->hide();
    }
    // Whether a change of `watched` moves the focused widget or changes whether it shows.
    static bool follows(QObject* watched) {
        if (!watched->isWidgetType() || dynamic_cast<RingOverlay*>(watched)) return false;
        QWidget* focus = QApplication::focusWidget();
        auto* widget = static_cast<QWidget*>(watched);
        return focus && (widget == focus || widget->isAncestorOf(focus));
    }

    bool keyboard_last_ = false;
    QPointer<QWidget> reason_widget_;
    bool from_keyboard_ = false;
};

FocusWatcher* watcher = nullptr;

}  // namespace

QMargins outset_to(const QRectF& frame, const QRect& geometry) {
    return QMargins(static_cast<int>(std::lround(geometry.left() - frame.left())),
                    static_cast<int>(std::lround(geometry.top() - frame.top())),
                    static_cast<int>(std::lround(frame.right() - (geometry.left() + geometry.width()))),
                    static_cast<int>(std::lround(frame.bottom() - (geometry.top() + geometry.height()))));
}

void set_focus_frame(QWidget* widget, FocusFrame frame) {
    if (FrameHolder* holder = holder_of(widget)) {
        const FocusFrame& was = holder->frame;
        if (was.outset == frame.outset && was.radius == frame.radius && was.shown == frame.shown) return;
        holder->frame = frame;
    } else {
        new FrameHolder(widget, frame);
    }
    if (watcher && widget->hasFocus()) watcher->place();
}

void install_focus_rings() {
    if (!watcher) watcher = new FocusWatcher(qApp);
}

std::optional<QRect> focus_ring_rect(const QWidget* window) {
    return watcher ? watcher->ring_of(window) : std::nullopt;
}

}  // namespace tavrine::app::ui
