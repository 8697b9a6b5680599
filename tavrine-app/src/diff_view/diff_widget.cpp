// The widget itself and its input: the wheel, the scrollbar's thumb and track, presses that focus the
// view, and the pointer that drag autoscroll follows.
#include "diff_view/diff_widget.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "diff_view/resolve_menu.h"

namespace tavrine::app {

using namespace diff_view;

DiffWidget::DiffWidget(DiffView* view, QWidget* parent)
    : QAbstractScrollArea(parent ? parent : view), view_(view), frames_(viewport()) {
    setObjectName("diff-element");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusProxy(view);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    connect(view, &DiffView::redrawn, viewport(), qOverload<>(&QWidget::update));
    connect(&preview::previews(), &preview::Previews::arrived, viewport(), qOverload<>(&QWidget::update));
}

DiffWidget::~DiffWidget() {
    // The view may be half gone already (it owns this widget): only the menu, which reads it, goes.
    delete menu_.data();
}

void DiffWidget::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    viewport()->update();
}

void DiffWidget::wheelEvent(QWheelEvent* event) {
    if (!view_) return;
    DiffView& v = *view_;
    QPoint pixels = event->pixelDelta();
    QPointF steps = QPointF(event->angleDelta()) / 120.0;
    float dx = pixels.isNull() ? float(steps.x()) * 3 * v.line_height() : float(pixels.x());
    float dy = pixels.isNull() ? float(steps.y()) * 3 * v.line_height() : float(pixels.y());
    if (event->modifiers() & Qt::ShiftModifier) std::swap(dx, dy);
    if (dy != 0) {
        // A touchpad's pixels follow the fingers; a wheel's notches glide.
        if (pixels.isNull())
            v.scroll_by(-dy);
        else
            v.jump_to(v.scroll_offset() - dy);
    }
    if (dx != 0) v.set_scroll_x(v.scroll_x() - dx);
    viewport()->update();
    event->accept();
}

void DiffWidget::mousePressEvent(QMouseEvent* event) {
    if (!view_) return;
    const QPointF at = event->position();
    pointer_ = at;
    if (event->button() == Qt::RightButton && right_press(at)) return;
    if (event->button() != Qt::LeftButton) return;
    if (frame_.bar && frame_.bar->track.contains(at)) {
        view_->setFocus(Qt::MouseFocusReason);
        const VerticalBar& bar = *frame_.bar;
        if (bar.thumb.contains(at)) {
            bar_grab_ = float(at.y() - bar.thumb.top());
        } else {
            // A click on the track brings the thumb's middle under the pointer, then drags from there.
            bar_grab_ = float(bar.thumb.height() / 2);
            view_->jump_to(
                offset_for_thumb(bar, float(at.y() - bar.track.top()) - *bar_grab_, view_->max_offset()));
        }
        viewport()->update();
        return;
    }
    hits_.press(at);
    viewport()->update();
}

void DiffWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!view_) return;
    const QPointF at = event->position();
    pointer_ = at;
    if (bar_grab_ && frame_.bar) {
        view_->jump_to(offset_for_thumb(*frame_.bar, float(at.y() - frame_.bar->track.top()) - *bar_grab_,
                                        view_->max_offset()));
        viewport()->update();
        return;
    }
    bool hot_before = scrollbar_hovered();
    if (hits_.hover(at) || hot_before != scrollbar_hovered()) viewport()->update();
    if (view_->drag.state == SelectionDrag::State::Selecting) viewport()->update();
}

void DiffWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!view_) return;
    pointer_ = event->position();
    if (bar_grab_) {
        bar_grab_.reset();
        viewport()->update();
        return;
    }
    hits_.release(event->position());
    viewport()->update();
}

void DiffWidget::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    if (bar_grab_) return;
    pointer_.reset();
    if (hits_.hover(std::nullopt)) viewport()->update();
}

// -- the resolve menu

void DiffWidget::open_resolve_menu(const std::string& path, QPoint position) {
    if (!view_) return;
    view_->set_resolve_path(path);
    if (view_->resolve_path() != path) return;  // not conflicted (any more)
    close_menu_widget();
    menu_ = new ResolveMenu(*view_, path, position, window());
    connect(menu_, &ResolveMenu::chosen, this, [this](ResolveChoice choice) { apply_choice(choice); });
    connect(menu_, &ResolveMenu::dismissed, this, [this] { close_resolve_menu(); });
    menu_->show();
    menu_->raise();
}

ResolveMenu* DiffWidget::resolve_menu() const { return menu_.data(); }

void DiffWidget::close_menu_widget() {
    if (!menu_) return;
    ResolveMenu* menu = menu_.data();
    menu_.clear();
    menu->hide();
    menu->deleteLater();
}

void DiffWidget::close_resolve_menu() {
    close_menu_widget();
    if (view_ && view_->resolve_path()) view_->set_resolve_path(std::nullopt);
}

void DiffWidget::sync_menu() {
    // The conflicted paths changed under an open menu: it closes with the next frame.
    if (menu_ && view_ && view_->resolve_path() != menu_->path())
        QMetaObject::invokeMethod(
            this, [this] { close_resolve_menu(); }, Qt::QueuedConnection);
}

void DiffWidget::apply_choice(ResolveChoice choice) {
    if (!menu_ || !view_) return;
    std::string path = menu_->path();
    close_resolve_menu();
    StagingOp op;
    op.paths = {path};
    if (choice == ResolveChoice::Redo) {
        op.kind = StagingOp::Kind::RedoConflict;
        if (confirm_discard) confirm_discard(std::move(op));
    } else {
        op.kind = StagingOp::Kind::TakeSide;
        op.side = choice == ResolveChoice::Ours ? 0 : 1;
        view_->emit_event(diff_event::StagingRequested{std::move(op)});
    }
    viewport()->update();
}

}  // namespace tavrine::app
