/*
 * Draws one shaped line inside given bounds and wraps that in a widget. Painting, shown_text and
 * sizeHint all take their lines or sizes from the line cache, using the same label and the style
 * that style() resolves. The setters ask for a new layout as well as a repaint, since text and
 * font both change the natural size.
 */
#include "ui/truncated_label.h"

#include <QPainter>

#include "services/theme.h"

namespace tavrine::app::ui {

void paint_label_line(QPainter& painter, const QRectF& bounds, const LabelLine& line) {
    const ShapedLine& shaped = line.line;
    if (shaped.height() <= 0) return;  // nothing to draw
    // The shaped line is centred in its line height and that in the bounds: heights 14, 20 and 30
    // give 5 + 3 = 8 above.
    QPointF origin(bounds.left(),
                   bounds.top() + (bounds.height() - line.height) / 2 + (line.height - shaped.height()) / 2);
    bool clip = shaped.width() > bounds.width() || shaped.height() > bounds.height();
    if (clip) {
        painter.save();
        // Intersecting keeps any clip the caller has set, and the save above lets it come back
        // afterwards.
        painter.setClipRect(bounds, Qt::IntersectClip);
    }
    paint_shaped_line(painter, origin, line.line);
    if (clip) painter.restore();
}

void paint_label(QPainter& painter, const QRectF& bounds, const TruncatedLabel& label,
                 const LabelStyle& style, LineCache& cache) {
    paint_label_line(painter, bounds, *cache.line(label, style, float(bounds.width())));
}

// -- widget

TruncatedLabelView::TruncatedLabelView(TruncatedLabel label, QWidget* parent)
    : QWidget(parent), label_(std::move(label)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TruncatedLabelView::set_label(TruncatedLabel label) {
    label_ = std::move(label);
    updateGeometry();
    update();
}

void TruncatedLabelView::set_style(LabelStyle style) {
    style_ = std::move(style);
    updateGeometry();
    update();
}

LabelStyle TruncatedLabelView::style() const {
    // Without a set style, the font and palette are read anew at each call.
    if (style_) return *style_;
    LabelStyle style;
    style.font = font();
    style.color = tavrine::app::palette().text;
    return style;
}

std::string TruncatedLabelView::shown_text() const {
    return line_cache().line(label_, style(), float(width()))->line.text();
}

QSize TruncatedLabelView::sizeHint() const {
    QSizeF natural = line_cache().natural_size(label_, style(), devicePixelRatioF());
    return QSize(int(std::ceil(natural.width())), int(natural.height()));
}

QSize TruncatedLabelView::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void TruncatedLabelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint_label(painter, QRectF(rect()), label_, style());
}

}  // namespace tavrine::app::ui
