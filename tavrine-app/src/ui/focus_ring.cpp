#include "ui/focus_ring.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWidget>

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
        const bool moved = geometry() != rect || radius != radius_;
        if (moved) {
            radius_ = radius;
            setGeometry(rect);
            // Only the band the stroke takes is the overlay's: what lies inside is painted, and
            // repainted, by the widgets beneath alone, never covered.
            const int band = static_cast<int>(std::ceil(FOCUS_RING_WIDTH + radius * 0.3 + 1));
            const QRect all(QPoint(0, 0), rect.size());
            setMask(QRegion(all).subtracted(QRegion(all.adjusted(band, band, -band, -band))));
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
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette_accent(), FOCUS_RING_WIDTH));
        painter.setBrush(Qt::NoBrush);
        // The stroke covers the frame's outer two pixels, over the border the owner drew there.
        const double half = FOCUS_RING_WIDTH / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius_, radius_);
    }

private:
    static QColor palette_accent() { return tavrine::app::palette().accent; }
    double radius_ = 4;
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
