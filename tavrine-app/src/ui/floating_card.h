// What the floating parts (tooltips, the dragged tab) are drawn with: a rounded card in the palette's
// popover colour with a strong border and a CSS-like drop shadow, and the lines of text placed on it.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <span>
#include <vector>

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

// `box` moved, not resized, to lie inside `room`: back from the right and bottom edges first, then from the
// left and top ones, so that a box larger than the room keeps its top-left corner in view. Every menu and
// popover of the window goes through it, wherever it was asked for.
[[nodiscard]] QRect fit_into(QRect box, QRect room);

// The drop shadow of a card widget, drawn on the card's parent as a sibling stacked just under it: it
// follows the card's geometry and visibility, and takes no input, so a press beside the card (on the
// shadow) reaches whatever lies there. It goes with the card.
class CardShadow : public QWidget {
    Q_OBJECT
public:
    CardShadow(QWidget* card, qreal radius, std::vector<BoxShadow> shadows, int margin);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<QWidget> card_;
    qreal radius_;
    std::vector<BoxShadow> shadows_;
    int margin_;
};

}  // namespace tavrine::app::ui
