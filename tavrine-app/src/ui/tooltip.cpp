#include "ui/tooltip.h"

#include <QtGui/qguiapplication_platform.h>
#include <QBitmap>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

#include "services/theme.h"

namespace tavrine::app::ui {

namespace {

// Tooltip: 6 px gap above the box, 4/8 px padding, 1 px border, 8 px between text and shortcut.
constexpr qreal TOOLTIP_GAP_ABOVE = 6, TOOLTIP_PAD_Y = 4, TOOLTIP_PAD_X = 8, TOOLTIP_SPACING = 8;
constexpr qreal TOOLTIP_RADIUS = 6, TOOLTIP_TEXT_PX = 12;
// Room around the box for its shadow, so that the shadow is not cut at the window's edge.
constexpr qreal TOOLTIP_SHADOW_X = 8, TOOLTIP_SHADOW_BOTTOM = 10;
constexpr int TOOLTIP_BELOW_POINTER = 16;

// Dragged tab: 26 px high, 6/12 px padding, 7 px gap, a 16 px monogram.
constexpr qreal CHIP_HEIGHT = 26, CHIP_PAD_LEFT = 6, CHIP_PAD_RIGHT = 12, CHIP_GAP = 7, CHIP_RADIUS = 7;
constexpr qreal MONOGRAM_SIZE = 16, MONOGRAM_RADIUS = 4, MONOGRAM_PX = 10, TAB_NAME_PX = 12.5;
constexpr qreal CHIP_SHADOW_X = 8, CHIP_SHADOW_TOP = 4, CHIP_SHADOW_BOTTOM = 20;
constexpr int SEMIBOLD = 600;
constexpr qreal BORDER = 1;

const std::array<BoxShadow, 2>& medium_shadow() {
    static const std::array<BoxShadow, 2> shadows{
        BoxShadow{{0, 4}, 6, -1, QColor::fromRgbF(0, 0, 0, 0.1f)},
        BoxShadow{{0, 2}, 4, -2, QColor::fromRgbF(0, 0, 0, 0.1f)},
    };
    return shadows;
}

const std::array<BoxShadow, 2>& large_shadow() {
    static const std::array<BoxShadow, 2> shadows{
        BoxShadow{{0, 10}, 15, -3, QColor::fromRgbF(0, 0, 0, 0.1f)},
        BoxShadow{{0, 4}, 6, -4, QColor::fromRgbF(0, 0, 0, 0.1f)},
    };
    return shadows;
}

qreal line_height(const QFont& font) { return std::round(QFontMetricsF(font).lineSpacing()); }

void paint_box(QPainter& painter, const QRectF& box, qreal radius, std::span<const BoxShadow> shadows) {
    const Palette& colors = tavrine::app::palette();
    paint_shadows(painter, box, radius, shadows);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.popover);
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(QPen(colors.border_strong, BORDER));
    painter.setBrush(Qt::NoBrush);
    qreal inset = BORDER / 2;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
}

void paint_parts(QPainter& painter, const std::vector<TextPart>& parts) {
    for (const TextPart& part : parts) {
        painter.setFont(part.font);
        painter.setPen(part.color);
        painter.drawText(part.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part.text);
    }
}

// -- the tooltip on screen

struct Shown {
    QPointer<Tooltip> tooltip;
    QPointer<QWidget> anchor;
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

QFont interface_font(qreal pixels, int weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pixels * 72.0 / 96.0);  // Qt's fonts are sized in points at 96 dots per inch
    font.setWeight(QFont::Weight(weight));
    return font;
}

void paint_shadows(QPainter& painter, const QRectF& box, qreal radius, std::span<const BoxShadow> shadows) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (auto it = shadows.rbegin(); it != shadows.rend(); ++it) {
        const BoxShadow& shadow = *it;
        QRectF base = box.translated(shadow.offset)
                          .adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread);
        // A blur spreads the edge over `blur` pixels: stacked layers of falling size approximate it.
        int steps = std::max(1, int(std::ceil(shadow.blur)));
        QColor layer = shadow.color;
        layer.setAlphaF(shadow.color.alphaF() / float(steps));
        painter.setBrush(layer);
        for (int i = steps - 1; i >= 0; --i) {
            qreal grow = steps == 1 ? 0 : shadow.blur * ((i + 0.5) / steps - 0.5);
            QRectF rect = base.adjusted(-grow, -grow, grow, grow);
            if (rect.width() <= 0 || rect.height() <= 0) continue;
            qreal r = std::max<qreal>(radius + shadow.spread + grow, 0);
            painter.drawRoundedRect(rect, r, r);
        }
    }
    painter.restore();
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
    qreal height = line_height(font);
    qreal x = TOOLTIP_SHADOW_X + BORDER + TOOLTIP_PAD_X;
    qreal y = TOOLTIP_GAP_ABOVE + BORDER + TOOLTIP_PAD_Y;
    std::vector<TextPart> parts;
    parts.push_back({QRectF(x, y, metrics.horizontalAdvance(text_), height), text_, font, colors.text});
    if (shortcut_) {
        x = parts.back().rect.right() + TOOLTIP_SPACING;
        parts.push_back({QRectF(x, y, metrics.horizontalAdvance(*shortcut_), height), *shortcut_, font,
                         colors.text_faint});
    }
    return parts;
}

QRectF Tooltip::box() const {
    std::vector<TextPart> content = parts();
    qreal right = content.back().rect.right() + TOOLTIP_PAD_X + BORDER;
    qreal bottom = content.back().rect.bottom() + TOOLTIP_PAD_Y + BORDER;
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
        paint_box(painter, box(), TOOLTIP_RADIUS, {});
    } else {
        paint_box(painter, box(), TOOLTIP_RADIUS, medium_shadow());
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

void show_tooltip(const TooltipBuilder& builder, const QPoint& global_pos, QWidget* anchor) {
    hide_tooltip();
    if (!builder) return;
    std::unique_ptr<Tooltip> made = builder();
    if (!made) return;
    Tooltip* tip = made.release();
    tip->resize(tip->sizeHint());
    tip->move(place_tooltip(tip->size(), global_pos, anchor));
    shown() = Shown{tip, anchor};
    if (anchor) QObject::connect(anchor, &QObject::destroyed, tip, [] { hide_tooltip(); });
    tip->show();
}

void hide_tooltip() {
    Shown current = std::exchange(shown(), Shown{});
    if (current.tooltip) {
        current.tooltip->hide();
        current.tooltip->deleteLater();
    }
}

Tooltip* shown_tooltip() { return shown().tooltip.data(); }

// -- DragGhost

DragGhost::DragGhost(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
}

QPixmap DragGhost::image() {
    QPixmap pixmap(1, 1);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// -- DraggedTab

QString tab_monogram(const QString& name) {
    if (name.isEmpty()) return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    qsizetype end = graphemes.toNextBoundary();
    if (end <= 0) end = name.size();
    return name.left(end).toUpper();
}

DraggedTabView::DraggedTabView(DraggedTab tab, QWidget* parent) : QWidget(parent), tab_(std::move(tab)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
}

std::vector<TextPart> DraggedTabView::parts() const {
    const Palette& colors = tavrine::app::palette();
    QRectF mono = monogram_box();
    QFont mono_font = interface_font(MONOGRAM_PX, SEMIBOLD);
    QFont name_font = interface_font(TAB_NAME_PX, SEMIBOLD);
    qreal name_height = line_height(name_font);
    qreal name_width = QFontMetricsF(name_font).horizontalAdvance(tab_.name);
    return {
        {mono, tab_monogram(tab_.name), mono_font, tab_.color},
        {QRectF(mono.right() + CHIP_GAP, mono.center().y() - name_height / 2, name_width, name_height),
         tab_.name, name_font, colors.text},
    };
}

QRectF DraggedTabView::monogram_box() const {
    qreal top = CHIP_SHADOW_TOP + (CHIP_HEIGHT - MONOGRAM_SIZE) / 2;
    return QRectF(CHIP_SHADOW_X + BORDER + CHIP_PAD_LEFT, top, MONOGRAM_SIZE, MONOGRAM_SIZE);
}

QRectF DraggedTabView::chip() const {
    qreal right = parts().back().rect.right() + CHIP_PAD_RIGHT + BORDER;
    return QRectF(QPointF(CHIP_SHADOW_X, CHIP_SHADOW_TOP), QPointF(right, CHIP_SHADOW_TOP + CHIP_HEIGHT));
}

QSize DraggedTabView::sizeHint() const {
    QRectF c = chip();
    return QSize(int(std::ceil(c.right() + CHIP_SHADOW_X)), int(std::ceil(c.bottom() + CHIP_SHADOW_BOTTOM)));
}

void DraggedTabView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint_box(painter, chip(), CHIP_RADIUS, large_shadow());
    painter.setPen(Qt::NoPen);
    painter.setBrush(with_alpha(tab_.color, 0.28f));
    painter.drawRoundedRect(monogram_box(), MONOGRAM_RADIUS, MONOGRAM_RADIUS);
    std::vector<TextPart> content = parts();
    const TextPart& mono = content.front();
    painter.setFont(mono.font);
    painter.setPen(mono.color);
    painter.drawText(mono.rect, Qt::AlignCenter | Qt::TextSingleLine, mono.text);
    paint_parts(painter, {content.back()});
}

QPixmap drag_image(const DraggedTab& tab, qreal device_pixel_ratio) {
    DraggedTabView view(tab);
    QSize size = view.sizeHint();
    view.resize(size);
    QPixmap pixmap(QSize(int(std::ceil(size.width() * device_pixel_ratio)),
                         int(std::ceil(size.height() * device_pixel_ratio))));
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    pixmap.fill(Qt::transparent);
    view.render(&pixmap, QPoint(), QRegion(), QWidget::RenderFlags());
    return pixmap;
}

}  // namespace tavrine::app::ui
