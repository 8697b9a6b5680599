/*
 * Forwards Qt's mouse events to hits_ in widget coordinates and repaints only when the hovered id
 * changes; the results of press and release are not used, so their handlers must request any
 * repaint themselves.
 */
#include "ui/hits_view.h"

#include <QMouseEvent>

namespace tavrine::app::ui {

void HitsView::mouseMoveEvent(QMouseEvent* event) {
    if (hits_.hover(event->position())) update();
    setCursor(hits_.cursor_at(event->position()).value_or(Qt::ArrowCursor));
}

void HitsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) hits_.press(event->position());
}

void HitsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) hits_.release(event->position());
}

void HitsView::leaveEvent(QEvent*) {
    if (hits_.hover(std::nullopt)) update();
}

}  // namespace tavrine::app::ui
