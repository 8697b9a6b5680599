#include "ui/tooltip.h"

#include <QtGui/qguiapplication_platform.h>
#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

#include "services/fonts.h"
#include "services/theme.h"
#include "ui/hits.h"

namespace tavrine::app::ui {

namespace {

// Tooltip: 6 px gap above the box, 4/8 px padding, 1 px border, 8 px between text and shortcut.
constexpr qreal TOOLTIP_GAP_ABOVE = 6, TOOLTIP_PAD_Y = 4, TOOLTIP_PAD_X = 8, TOOLTIP_SPACING = 8;
constexpr qreal TOOLTIP_RADIUS = 6, TOOLTIP_TEXT_PX = 12;
constexpr qreal BORDER = 1;
// Room around the box for its shadow, so that the shadow is not cut at the window's edge.
constexpr qreal TOOLTIP_SHADOW_X = 8, TOOLTIP_SHADOW_BOTTOM = 10;
constexpr int TOOLTIP_BELOW_POINTER = 16;

const std::array<BoxShadow, 2>& medium_shadow() {
    static const std::array<BoxShadow, 2> shadows{
        BoxShadow{{0, 4}, 6, -1, QColor::fromRgbF(0, 0, 0, 0.1f)},
        BoxShadow{{0, 2}, 4, -2, QColor::fromRgbF(0, 0, 0, 0.1f)},
    };
    return shadows;
}

// -- the tooltip on screen

struct Shown {
    QPointer<Tooltip> tooltip;
    QPointer<QWidget> anchor;
    TooltipKeeps keeps;
};

Shown& shown() {
    static Shown current;
    return current;
}

QPoint place_tooltip(const QSize& size, const QPoint& pointer, QWidget* anchor) {
    QPoint at(pointer.x() - int(TOOLTIP_SHADOW_X), pointer.y() + TOOLTIP_BELOW_POINTER);
    QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen && anchor) screen = anchor->screen();
    if (!screen) return at;
    QRect room = screen->availableGeometry();
    if (at.x() + size.width() > room.right() + 1) at.setX(room.right() + 1 - size.width());
    if (at.y() + size.height() > room.bottom() + 1) at.setY(pointer.y() - size.height());
    at.setX(std::max(at.x(), room.left()));
    at.setY(std::max(at.y(), room.top()));
    return at;
}

// While a tooltip is on screen: whatever the pointer or the keyboard does anywhere in the program, and
// a slow look at a resting pointer, decide whether it still belongs there.
class TooltipWatch final : public QObject {
public:
    static TooltipWatch& get() {
        static auto* watch = new TooltipWatch;
        return *watch;
    }
    void start() {
        if (!watching_ && qApp) {
            qApp->installEventFilter(this);
            watching_ = true;
        }
        timer_.start();
    }
    void stop() {
        if (watching_ && qApp) qApp->removeEventFilter(this);
        watching_ = false;
        timer_.stop();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::DragEnter: hide_later(); break;
        case QEvent::MouseMove:
            if (watched->isWidgetType()) check(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            break;
        case QEvent::Leave:
            // The tooltip's own window coming up under the pointer makes the anchor hear a leave too.
            if (watched == shown().anchor.data()) check(QCursor::pos());
            break;
        default: break;
        }
        return false;
    }

private:
    TooltipWatch() {
        timer_.setInterval(200);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { check(QCursor::pos(), false); });
    }
    // A move tells where the pointer went; the slow look only whether the anchor or the part of it
    // under the pointer is still there.
    void check(QPoint global, bool moved = true) {
        const Shown& now = shown();
        QWidget* anchor = now.anchor.data();
        if (!now.tooltip) return stop();
        if (!anchor || !anchor->isVisible()) return hide_later();
        const QPoint local = anchor->mapFromGlobal(global);
        if ((moved && !anchor->rect().contains(local)) || (now.keeps && !now.keeps(local))) hide_later();
    }
    // Not inside the event being filtered: the tooltip's own widget may be what it is delivered to.
    void hide_later() {
        QPointer<Tooltip> tip = shown().tooltip;
        QMetaObject::invokeMethod(
            this,
            [tip] {
                if (tip && shown().tooltip == tip) hide_tooltip();
            },
            Qt::QueuedConnection);
    }

    QTimer timer_;
    bool watching_ = false;
};

// The element's tooltip slot: watches the element for the moments a tooltip shows and goes.
class TooltipSlot final : public QObject {
public:
    TooltipSlot(QWidget* element, TooltipBuilder builder) : QObject(element), builder_(std::move(builder)) {
        element->installEventFilter(this);
    }
    void set_builder(TooltipBuilder builder) { builder_ = std::move(builder); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* element = static_cast<QWidget*>(parent());
        if (watched != element) return false;
        switch (event->type()) {
        case QEvent::ToolTip:
            show_tooltip(builder_, static_cast<QHelpEvent*>(event)->globalPos(), element);
            return true;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::Hide:
            if (shown().anchor == element) hide_tooltip();
            return false;
        default: return false;
        }
    }

private:
    TooltipBuilder builder_;
};

// Whether a compositing manager runs for the X screen of the connection Qt uses.
bool x11_composited() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    // The screen number is the part after the dot of DISPLAY (":0.1"), 0 when it has none.
    int screen = 0;
    if (const char* display = std::getenv("DISPLAY")) {
        std::string_view text(display);
        std::size_t colon = text.rfind(':');
        std::size_t dot = text.find('.', colon == std::string_view::npos ? 0 : colon);
        if (dot != std::string_view::npos) screen = std::atoi(display + dot + 1);
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;  // never interned: nobody ever owned it
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

}  // namespace

Surface floating_surface() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) return x11_composited() ? Surface::Translucent : Surface::Opaque;
    if (platform.startsWith(QLatin1String("wayland")) || platform == QLatin1String("offscreen"))
        return Surface::Translucent;
    return Surface::Opaque;
}

// -- Tooltip

Tooltip::Tooltip(QString text, std::optional<QString> shortcut, QWidget* parent, Surface surface)
    : QWidget(parent),
      text_(std::move(text)),
      shortcut_(std::move(shortcut)),
      surface_(parent ? Surface::Translucent : surface) {
    if (!parent) {
        setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                       Qt::NoDropShadowWindowHint);
        // Decided before the window exists: its visual (with alpha or without) is chosen at creation.
        if (surface_ == Surface::Translucent) setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);  // it cannot be hovered itself
    resize(sizeHint());
    update_shape();
}

std::vector<TextPart> Tooltip::parts() const {
    const Palette& colors = tavrine::app::palette();
    QFont font = interface_font(TOOLTIP_TEXT_PX);
    QFontMetricsF metrics(font);
    qreal height = text_row_height(font);
    qreal x = TOOLTIP_SHADOW_X + BORDER + TOOLTIP_PAD_X;
    qreal y = TOOLTIP_GAP_ABOVE + BORDER + TOOLTIP_PAD_Y;
    std::vector<TextPart> parts;
    // A text with line breaks stands on rows of its own, one block; the shortcut stands right of the
    // whole block, centred on it, so that it never covers a line.
    const QStringList lines = text_.split(QLatin1Char('\n'));
    qreal block_right = x;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        parts.push_back({QRectF(x, y + height * qreal(i), metrics.horizontalAdvance(lines[i]), height),
                         lines[i], font, colors.text});
        block_right = std::max(block_right, parts.back().rect.right());
    }
    if (shortcut_) {
        const qreal block_height = height * qreal(lines.size());
        parts.push_back({QRectF(block_right + TOOLTIP_SPACING, y + (block_height - height) / 2,
                                metrics.horizontalAdvance(*shortcut_), height),
                         *shortcut_, font, colors.text_faint});
    }
    return parts;
}

QRectF Tooltip::box() const {
    std::vector<TextPart> content = parts();
    qreal right = 0, bottom = 0;
    for (const TextPart& part : content) {
        right = std::max(right, part.rect.right());
        bottom = std::max(bottom, part.rect.bottom());
    }
    right += TOOLTIP_PAD_X + BORDER;
    bottom += TOOLTIP_PAD_Y + BORDER;
    return QRectF(QPointF(TOOLTIP_SHADOW_X, TOOLTIP_GAP_ABOVE), QPointF(right, bottom));
}

QSize Tooltip::sizeHint() const {
    QRectF b = box();
    return QSize(int(std::ceil(b.right() + TOOLTIP_SHADOW_X)),
                 int(std::ceil(b.bottom() + TOOLTIP_SHADOW_BOTTOM)));
}

void Tooltip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (surface_ == Surface::Opaque) {
        // No shadow without a compositor: it would land on opaque pixels. The mask cuts the card out; its
        // edge pixels blend with the card's own colour, never with black.
        painter.fillRect(rect(), tavrine::app::palette().popover);
        paint_card(painter, box(), TOOLTIP_RADIUS, {});
    } else {
        paint_card(painter, box(), TOOLTIP_RADIUS, medium_shadow());
    }
    paint_parts(painter, parts());
}

void Tooltip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update_shape();
}

// A hidden widget hears of its size only when shown, so the shape is also set when the size is.
void Tooltip::update_shape() {
    if (surface_ != Surface::Opaque || size().isEmpty()) return;
    QBitmap shape(size());
    shape.fill(Qt::color0);
    QPainter painter(&shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(box(), TOOLTIP_RADIUS, TOOLTIP_RADIUS);
    painter.end();
    setMask(shape);
}

TooltipBuilder tooltip(QString text, std::optional<QString> shortcut) {
    return [text = std::move(text), shortcut = std::move(shortcut)] {
        return std::make_unique<Tooltip>(text, shortcut);
    };
}

void set_tooltip(QWidget* element, TooltipBuilder builder) {
    for (QObject* child : element->children()) {
        if (auto* slot = dynamic_cast<TooltipSlot*>(child)) {
            if (builder) {
                slot->set_builder(std::move(builder));
            } else {
                if (shown().anchor == element) hide_tooltip();
                delete slot;
            }
            return;
        }
    }
    if (builder) new TooltipSlot(element, std::move(builder));
}

void show_tooltip(const TooltipBuilder& builder, const QPoint& global_pos, QWidget* anchor,
                  TooltipKeeps keeps) {
    hide_tooltip();
    if (!builder) return;
    std::unique_ptr<Tooltip> made = builder();
    if (!made) return;
    Tooltip* tip = made.release();
    tip->resize(tip->sizeHint());
    tip->move(place_tooltip(tip->size(), global_pos, anchor));
    shown() = Shown{tip, anchor, std::move(keeps)};
    if (anchor) QObject::connect(anchor, &QObject::destroyed, tip, [] { hide_tooltip(); });
    tip->show();
    TooltipWatch::get().start();
}

void hide_tooltip() {
    TooltipWatch::get().stop();
    Shown current = std::exchange(shown(), Shown{});
    if (current.tooltip) {
        current.tooltip->hide();
        current.tooltip->deleteLater();
    }
}

Tooltip* shown_tooltip() { return shown().tooltip.data(); }

void show_hit_tooltip(const Hits& hits, const QHelpEvent& help, QWidget* anchor) {
    const Hit* hit = hits.tooltip_at(help.pos());
    if (!hit) {
        hide_tooltip();
        return;
    }
    std::optional<QString> hint;
    if (!hit->key_hint.empty()) hint = QString::fromStdString(hit->key_hint);
    // Only while the region under the pointer still has this tooltip: one that went (a staged hunk's
    // button) takes its tooltip with it.
    auto keeps = [&hits, text = hit->tooltip](QPoint at) {
        const Hit* under = hits.tooltip_at(at);
        return under && under->tooltip == text;
    };
    show_tooltip(tooltip(QString::fromStdString(hit->tooltip), hint), help.globalPos(), anchor, keeps);
}

}  // namespace tavrine::app::ui
