#include "ui/floating_card.h"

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
            qreal grow = steps == 1 ? 0 : shadow.blur * ((i + 0.5) / steps - 0.5);
            QRectF rect = base.adjusted(-grow, -grow, grow, grow);
            if (rect.width() <= 0 || rect.height() <= 0) continue;
            qreal r = std::max<qreal>(radius + shadow.spread + grow, 0);
            painter.drawRoundedRect(rect, r, r);
        }
    }
    painter.restore();
}

void paint_card(QPainter& painter, const QRectF& box, qreal radius, std::span<const BoxShadow> shadows) {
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

void paint_parts(QPainter& painter, std::span<const TextPart> parts) {
    for (const TextPart& part : parts) {
        painter.setFont(part.font);
        painter.setPen(part.color);
        painter.drawText(part.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part.text);
    }
}

}  // namespace tavrine::app::ui
