/*
 * Paints rounded cards with soft shadows and keeps a separate shadow widget in step with its card.
 * paint_shadows() does the blur for both paint_card() and CardShadow; the latter watches its
 * card's events and calls follow(), which takes parent, geometry, visibility and stacking from the
 * card. fit_into() and paint_parts() are stateless helpers for placing boxes and drawing text.
 */
#include "ui/floating_card.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "services/theme.h"

namespace tavrine::app::ui {
namespace {

constexpr qreal BORDER = 1;

}  // namespace

qreal text_row_height(const QFont& font) { return std::round(QFontMetricsF(font).lineSpacing()); }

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
            // For a blur of 6, six layers grow by 2.5, 1.5, 0.5, -0.5, -1.5 and -2.5 px, each with
            // a sixth of the alpha, so the colour builds up from the outer edge inwards. A blur of
            // 0 gives one sharp layer.
            qreal grow = steps == 1 ? 0 : shadow.blur * ((i + 0.5) / steps - 0.5);
            QRectF rect = base.adjusted(-grow, -grow, grow, grow);
            if (rect.width() <= 0 || rect.height() <= 0) continue;
            qreal r = std::max<qreal>(radius + shadow.spread + grow, 0);
            painter.drawRoundedRect(rect, r, r);
        }
    }
    painter.restore();
}

// paint_shadows() restores the painter's state, so the fill and border are smoothed only if the
// caller has set Antialiasing.
void paint_card(QPainter& painter, const QRectF& box, qreal radius, std::span<const BoxShadow> shadows) {
    const Palette& colors = tavrine::app::palette();
    paint_shadows(painter, box, radius, shadows);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.popover);
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(QPen(colors.border_strong, BORDER));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving the path in by half the pen's width keeps the border
    // within the box.
    qreal inset = BORDER / 2;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
}

QRect fit_into(QRect box, QRect room) {
    // In a room spanning 0 to 99, a box 30 wide at 90 moves to 70; one 120 wide first goes to -20,
    // then back to 0.
    if (box.right() > room.right()) box.moveRight(room.right());
    if (box.bottom() > room.bottom()) box.moveBottom(room.bottom());
    if (box.left() < room.left()) box.moveLeft(room.left());
    if (box.top() < room.top()) box.moveTop(room.top());
    return box;
}

CardShadow::CardShadow(QWidget* card, qreal radius, std::vector<BoxShadow> shadows, int margin)
    : QWidget(card->parentWidget()),
      card_(card),
      radius_(radius),
      shadows_(std::move(shadows)),
      margin_(margin) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    card->installEventFilter(this);
    // The shadow is the card's sibling, not its child, so Qt does not delete it along with the
    // card.
    connect(card, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

bool CardShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == card_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
        case QEvent::ParentChange: follow(); break;
        default: break;
        }
    }
    return false;
}

void CardShadow::follow() {
    if (!card_) return;
    // setParent() hides the widget, so setVisible() has to come after it.
    if (parentWidget() != card_->parentWidget()) setParent(card_->parentWidget());
    setGeometry(card_->geometry().adjusted(-margin_, -margin_, margin_, margin_));
    // isHidden() can be false while an ancestor is still off screen; the shadow then appears
    // together with that ancestor.
    setVisible(!card_->isHidden());
    if (isVisible()) stackUnder(card_);
}

void CardShadow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Undoes the margin added in follow() to get back the card's rectangle; shadow reaching past
    // the margin is clipped.
    paint_shadows(painter, QRectF(rect()).adjusted(margin_, margin_, -margin_, -margin_), radius_, shadows_);
}

void paint_parts(QPainter& painter, std::span<const TextPart> parts) {
    for (const TextPart& part : parts) {
        painter.setFont(part.font);
        painter.setPen(part.color);
        painter.drawText(part.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part.text);
    }
}

}  // namespace tavrine::app::ui
