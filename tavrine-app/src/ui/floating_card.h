// What the floating parts (tooltips, the dragged tab) are drawn with: a rounded card in the palette's
// popover colour with a strong border and a CSS-like drop shadow, and the lines of text placed on it.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <span>

class QPainter;

namespace tavrine::app::ui {

// A CSS-like drop shadow.
struct BoxShadow {
    QPointF offset;
    qreal blur = 0;
    qreal spread = 0;
    QColor color;
};
// Paints the shadows of a rounded box `box` (outer rectangle) of corner `radius`, last one first.
void paint_shadows(QPainter& painter, const QRectF& box, qreal radius, std::span<const BoxShadow> shadows);

// One line of text placed in a view: tests and painting read the same layout.
struct TextPart {
    QRectF rect;
    QString text;
    QFont font;
    QColor color;
};

// The card: its shadows, the popover fill and the 1 px `border_strong` border.
void paint_card(QPainter& painter, const QRectF& box, qreal radius, std::span<const BoxShadow> shadows);
// Each part's text, left-aligned and centred in its rectangle, in its font and colour.
void paint_parts(QPainter& painter, std::span<const TextPart> parts);
// A row of text in `font`: its line spacing rounded to whole pixels.
[[nodiscard]] qreal text_row_height(const QFont& font);

}  // namespace tavrine::app::ui
