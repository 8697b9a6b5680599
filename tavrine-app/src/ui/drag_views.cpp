/*
 * Lays out and paints the chip of a dragged tab, as a widget or, through drag_image(), into a
 * pixmap. The layout is recomputed on demand and runs one way: monogram_box() follows from the
 * constants, parts() places the name beside it, chip() ends after the name, and sizeHint() adds
 * room for the shadow. paintEvent() reads the same functions, so a change of font or padding moves
 * the drawing and the size together.
 */
#include "ui/drag_views.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <array>
#include <cmath>

#include "services/fonts.h"
#include "services/theme.h"

namespace tavrine::app::ui {
namespace {

// Dragged tab: 26 px high, 6/12 px padding, 7 px gap, a 16 px monogram.
constexpr qreal CHIP_HEIGHT = 26, CHIP_PAD_LEFT = 6, CHIP_PAD_RIGHT = 12, CHIP_GAP = 7, CHIP_RADIUS = 7;
constexpr qreal MONOGRAM_SIZE = 16, MONOGRAM_RADIUS = 4, MONOGRAM_PX = 10, TAB_NAME_PX = 12.5;
// Room around the chip for large_shadow(), as painting outside the widget is clipped. The first
// shadow reaches furthest: its largest layer grows by 7 px less the spread of 3, so 4 px sideways
// and, with the offset of 10, 14 px below.
constexpr qreal CHIP_SHADOW_X = 8, CHIP_SHADOW_TOP = 4, CHIP_SHADOW_BOTTOM = 20;
constexpr int SEMIBOLD = 600;
constexpr qreal BORDER = 1;

const std::array<BoxShadow, 2>& large_shadow() {
    static const std::array<BoxShadow, 2> shadows{
        BoxShadow{{0, 10}, 15, -3, QColor::fromRgbF(0, 0, 0, 0.1f)},
        BoxShadow{{0, 4}, 6, -4, QColor::fromRgbF(0, 0, 0, 0.1f)},
    };
    return shadows;
}

}  // namespace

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
    qreal name_height = text_row_height(name_font);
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

// For a name 50 px wide the monogram spans 15 to 31, the name 38 to 88, and the chip ends at 101,
// which gives 109 by 50.
QSize DraggedTabView::sizeHint() const {
    QRectF c = chip();
    return QSize(int(std::ceil(c.right() + CHIP_SHADOW_X)), int(std::ceil(c.bottom() + CHIP_SHADOW_BOTTOM)));
}

void DraggedTabView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint_card(painter, chip(), CHIP_RADIUS, large_shadow());
    // paint_card() leaves its border pen set, which would outline the monogram's tile.
    painter.setPen(Qt::NoPen);
    painter.setBrush(with_alpha(tab_.color, 0.28f));
    painter.drawRoundedRect(monogram_box(), MONOGRAM_RADIUS, MONOGRAM_RADIUS);
    std::vector<TextPart> content = parts();
    const TextPart& mono = content.front();
    painter.setFont(mono.font);
    painter.setPen(mono.color);
    painter.drawText(mono.rect, Qt::AlignCenter | Qt::TextSingleLine, mono.text);
    // Only the name goes through paint_parts(), which aligns left; the monogram is centred in its
    // tile.
    paint_parts(painter, std::span(&content.back(), 1));
}

QPixmap drag_image(const DraggedTab& tab, qreal device_pixel_ratio) {
    DraggedTabView view(tab);
    QSize size = view.sizeHint();
    view.resize(size);
    // Rounded up so that a fractional scale cuts nothing off: 109 by 50 at 1.5 takes 164 by 75
    // device pixels.
    QPixmap pixmap(QSize(int(std::ceil(size.width() * device_pixel_ratio)),
                         int(std::ceil(size.height() * device_pixel_ratio))));
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    pixmap.fill(Qt::transparent);
    // The empty flags leave out the window background that render() draws by default, so the
    // surround of the chip stays transparent.
    view.render(&pixmap, QPoint(), QRegion(), QWidget::RenderFlags());
    return pixmap;
}

}  // namespace tavrine::app::ui
