// The widget itself and its input: the wheel, the scrollbar's thumb and track, presses that focus the
// view or select lines, counted into double and triple clicks, and the pointer that drag autoscroll
// follows.
#include "diff_view/diff_widget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "diff_view/pointer.h"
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
    confirm_discard = [view = QPointer<DiffView>(view)](StagingOp op) {
        if (view) view->confirm_discard(std::move(op));
    };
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
    const QPoint pixels = event->pixelDelta();
    const QPointF lines = QPointF(event->angleDelta()) / 120.0 * QApplication::wheelScrollLines();
    float dx = pixels.isNull() ? float(lines.x()) * v.line_height() : float(pixels.x());
    float dy = pixels.isNull() ? float(lines.y()) * v.line_height() : float(pixels.y());
    // Qt leaves a shifted wheel vertical on Linux: the sideways turn is ours to make.
    if ((event->modifiers() & Qt::ShiftModifier) && dx == 0) std::swap(dx, dy);
    if (dy != 0) v.jump_to(v.scroll_offset() - dy);
    if (dx != 0) v.set_scroll_x(v.scroll_x() - dx);
    if (dx == 0 && dy == 0) v.stop_animation();
    viewport()->update();
    event->accept();
}

unsigned DiffWidget::count_click(QPointF at, uint64_t time) {
    // Qt reports no triple click: presses close in time and place count on, as in a text field.
    bool close = clicks_ > 0 && time - last_press_time_ <= uint64_t(QApplication::doubleClickInterval()) &&
                 (at - last_press_at_).manhattanLength() <= QApplication::startDragDistance();
    clicks_ = close ? clicks_ + 1 : 1;
    last_press_time_ = time;
    last_press_at_ = at;
    return clicks_;
}

void DiffWidget::mousePressEvent(QMouseEvent* event) {
    if (!view_) return;
    const QPointF at = event->position();
    pointer_ = at;
    if (event->button() == Qt::RightButton && right_press(at)) return;
    if (event->button() != Qt::LeftButton) return;
    const unsigned clicks = count_click(at, event->timestamp());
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
    // The cards' buttons act on their click; the press still reaches the lines beneath, so a press on
    // a header or a card clears the selection as a press on nothing does.
    const bool taken = hits_.press(at);
    // An opaque part (the comment composer) keeps its presses: no line selection, no focus taken.
    if (taken)
        for (const ui::Hit& hit : hits_.regions())
            if (hit.opaque && hit.rect.contains(at)) {
                viewport()->update();
                return;
            }
    if (!frame_.empty)
        diff_view::press(*view_, frame_, {at, bool(event->modifiers() & Qt::ShiftModifier), clicks});
    viewport()->update();
}

void DiffWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // The window system sends the second press of a quick pair as this event instead of a press: it is
    // that press, and counts on from the first one into a double or triple click.
    mousePressEvent(event);
}

void DiffWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!view_) return;
    const QPointF at = event->position();
    pointer_ = at;
    if (view_->drag.state != SelectionDrag::State::Idle) {
        if (!(event->buttons() & Qt::LeftButton))
            diff_view::end_drag(*view_);
        else
            diff_view::update_drag(*view_, frame_, at);
        viewport()->update();
        return;
    }
    if (bar_grab_ && frame_.bar) {
        view_->jump_to(offset_for_thumb(*frame_.bar, float(at.y() - frame_.bar->track.top()) - *bar_grab_,
                                        view_->max_offset()));
        viewport()->update();
        return;
    }
    bool hot_before = scrollbar_hovered();
    auto hit = diff_view::hit_test(*view_, frame_, at);
    bool over_text = hit && !hit->in_gutter;
    bool changed = over_text != pointer_over_text_;
    pointer_over_text_ = over_text;
    if (hits_.hover(at) || hot_before != scrollbar_hovered() || changed) viewport()->update();
}

void DiffWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!view_) return;
    pointer_ = event->position();
    if (bar_grab_) {
        bar_grab_.reset();
        viewport()->update();
    }
    if (event->button() == Qt::LeftButton && view_->drag.state != SelectionDrag::State::Idle)
        diff_view::end_drag(*view_);
    hits_.release(event->position());
    viewport()->update();
}

void DiffWidget::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    // A drag past the edge keeps its pointer: the autoscroll follows it.
    if (bar_grab_ || (view_ && view_->drag.state != SelectionDrag::State::Idle)) return;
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
    if (choice == ResolveChoice::Redo) {
        if (confirm_discard) confirm_discard(staging_op::RedoConflict{std::move(path)});
    } else {
        ConflictSide side = choice == ResolveChoice::Ours ? ConflictSide::Ours : ConflictSide::Theirs;
        view_->emit_event(diff_event::StagingRequested{staging_op::TakeSide{std::move(path), side}});
    }
    viewport()->update();
}

}  // namespace tavrine::app
