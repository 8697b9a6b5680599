/*
 * Handles the mouse and keyboard work that a frameless window must do for itself, and paints its
 * buttons. An application-wide event filter sees presses first: one on the edge band starts a
 * resize and is consumed, while others are reported to the menus and travel on. The resize handles
 * write the stored widths into the workspace and ask it to lay out again, saving only when the
 * gesture ends. Tab dragging keeps its state in a TabPress owned by the caller, which passes it to
 * drag_tab for each move and to drop_tab at the end.
 */
#include "workspace/window_chrome.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QWindow>

#include "services/i18n.h"
#include "services/icons.h"
#include "services/theme.h"
#include "workspace/tab_menu.h"
#include "workspace/tab_values.h"
#include "workspace/window_layout.h"
#include "workspace/workspace.h"

namespace tavrine::app {

// In an 800 px wide window, x from 0 to 4 is the left band and 795 to 799 the right. The four
// tests are independent, so a corner yields two edges.
Qt::Edges resize_edges(QPoint pos, QSize size) {
    Qt::Edges edges;
    if (pos.x() < RESIZE_BAND) edges |= Qt::LeftEdge;
    if (pos.x() >= size.width() - RESIZE_BAND) edges |= Qt::RightEdge;
    if (pos.y() < RESIZE_BAND) edges |= Qt::TopEdge;
    if (pos.y() >= size.height() - RESIZE_BAND) edges |= Qt::BottomEdge;
    return edges;
}

// The workspace is also the parent, so the filter cannot outlive the reference it holds.
ChromeFilter::ChromeFilter(Workspace& workspace) : QObject(&workspace), workspace_(workspace) {}

// Objects that are not widgets, such as the native QWindow, give false, and so do widgets in a
// separate top-level window such as a dialog.
bool ChromeFilter::in_window(QObject* watched) const {
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && widget->window() == workspace_.window();
}

namespace {

Qt::KeyboardModifier modifier_of(int key) {
    switch (key) {
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Alt: return Qt::AltModifier;
    case Qt::Key_Meta: return Qt::MetaModifier;
    default: return Qt::NoModifier;
    }
}

}  // namespace

// Returns true, which stops the event, only for a press that starts a resize. All other events are
// merely observed and reach their target.
bool ChromeFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!in_window(watched)) break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* top = workspace_.window();
        // Once per press, not again for each parent it propagates to.
        const Press press{mouse->timestamp(), mouse->globalPosition(), mouse->button()};
        // Qt offers an ignored press to each parent in turn and the filter sees every delivery.
        // The same time, position and button mean the same press.
        if (last_press_ && *last_press_ == press) break;
        last_press_ = press;
        if (mouse->button() == Qt::LeftButton &&
            !(top->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
            (top->windowFlags() & Qt::FramelessWindowHint)) {
            // The watched widget may be any child, so the position is converted from global to
            // window coordinates before the edges are tested.
            Qt::Edges edges =
                resize_edges(top->mapFromGlobal(mouse->globalPosition()).toPoint(), top->size());
            if (edges) {
                workspace_.start_resize(edges);
                return true;
            }
        }
        workspace_.press_outside_menus(mouse->globalPosition());
        break;  // the press goes on to what is under the pointer
    }
    case QEvent::MouseMove: {
        // The window gets every move, also over widgets that track none: the resize cursor at the edges.
        QWidget* top = workspace_.window();
        // Only the native window's own event counts, so a move that is delivered again to a widget
        // is not handled twice.
        if (watched != top->windowHandle()) break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool resizable = (top->windowFlags() & Qt::FramelessWindowHint) &&
                               !(top->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
        // With a button held the edges count as none, so dragging across the band does not switch
        // the cursor.
        const Qt::Edges edges = resizable && mouse->buttons() == Qt::NoButton
                                    ? resize_edges(mouse->position().toPoint(), top->size())
                                    : Qt::Edges();
        // The cursor is touched only when the edges change. Between changes, widgets below keep
        // control of their own cursors.
        if (edges == hover_edges_) break;
        hover_edges_ = edges;
        if (edges) {
            const bool diagonal =
                (edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge));
            // A falling diagonal runs from top left to bottom right, the direction of
            // SizeFDiagCursor. The other two corners take SizeBDiagCursor.
            const bool falling =
                edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
            const Qt::CursorShape shape = diagonal ? (falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor)
                                          : (edges & (Qt::LeftEdge | Qt::RightEdge)) ? Qt::SizeHorCursor
                                                                                     : Qt::SizeVerCursor;
            top->windowHandle()->setCursor(shape);
        } else {
            // The resize cursor was set on the native window, over the widgets' own, so leaving
            // the band must put back the cursor of the widget now under the pointer.
            QWidget* under = top->childAt(mouse->position().toPoint());
            top->windowHandle()->setCursor(under ? under->cursor() : top->cursor());
        }
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // A key event can also reach the native window and the parents of the focused widget.
        // Counting it only at the focus widget reports it once.
        if (!in_window(watched) || watched != QApplication::focusWidget()) break;
        auto* key = static_cast<QKeyEvent*>(event);
        Qt::KeyboardModifiers mods = key->modifiers();
        // The event's own flags may not yet reflect the modifier key that is changing, so it is
        // added on press and removed on release. Pressing Control thus reports Control held, and
        // releasing it reports it gone.
        if (Qt::KeyboardModifier changed = modifier_of(key->key()); changed != Qt::NoModifier)
            mods = event->type() == QEvent::KeyPress ? (mods | changed) : (mods & ~changed);
        workspace_.on_modifiers(
            mods & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier));
        break;
    }
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        // A modifier released while another window is active sends no release here, so both
        // changes of activation clear the state.
        if (watched == workspace_.window()) workspace_.on_modifiers(Qt::NoModifier);
        break;
    default: break;
    }
    return false;
}

// The object name decides which width the handle changes: "rail-resize" means the rail, any other
// name the sidebar.
ResizeHandle::ResizeHandle(const QString& element_id, Workspace& workspace, QWidget* parent)
    : QWidget(parent), workspace_(workspace) {
    setObjectName(element_id);
    setCursor(Qt::SizeHorCursor);
    setAttribute(Qt::WA_Hover);
}

void ResizeHandle::paintEvent(QPaintEvent*) {
    const Palette& p = app::palette();
    QColor line;
    // `resizing` is set by the first move, so a press that has not moved yet still shows the
    // weaker hover colour.
    if (dragging_ && workspace_.resizing == objectName())
        line = faded(p.accent, 0.7);
    else if (hovered_)
        line = faded(p.accent, 0.45);
    else
        return;
    QPainter painter(this);
    // The line is 2 px wide and centred in the handle: a handle 8 px wide draws it from 3 to 5.
    painter.fillRect(QRectF(width() / 2.0 - 1, 0, 2, height()), line);
}

void ResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = true;
    event->accept();
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    // Widths are measured from the window's content row, which starts at the window's left edge.
    QWidget* content = parentWidget();
    const float x = static_cast<float>(content->mapFromGlobal(event->globalPosition()).x());
    const bool rail = objectName() == QLatin1String("rail-resize");
    // Set even if the width stays the same. The release uses it to tell a drag from a plain click,
    // which saves nothing.
    workspace_.resizing = objectName();
    const float was = rail ? workspace_.rail_width : workspace_.sidebar_width;
    const float now = rail ? rail_width_at(x)
                           : sidebar_width_at(x, Settings::global().tab_position, workspace_.rail_width,
                                              static_cast<float>(workspace_.width()));
    // The functions clamp, so pulling beyond a limit gives the same width again and causes no new
    // layout.
    if (now != was) {
        (rail ? workspace_.rail_width : workspace_.sidebar_width) = now;
        workspace_.relayout();
    }
    update();
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!dragging_ || event->button() != Qt::LeftButton) return;
    dragging_ = false;
    if (workspace_.resizing) {
        workspace_.resizing.reset();
        workspace_.save();
    }
    update();
}

// Qt's default handler would forward this to mousePressEvent and arm a drag. Overriding it leaves
// `dragging_` false, so the release that follows does nothing.
void ResizeHandle::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    if (objectName() == QLatin1String("rail-resize"))
        workspace_.rail_width = RAIL_RESET;
    else
        workspace_.sidebar_width = SIDEBAR_RESET;
    workspace_.save();
    workspace_.relayout();
}

void ResizeHandle::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void ResizeHandle::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// The index converts straight to the enum, which holds only while `rects` and WindowButton have
// the same order.
std::optional<WindowButton> WindowButtons::at(QPointF pos) const {
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(pos)) return static_cast<WindowButton>(i);
    return std::nullopt;
}

// Placed from the last to the first. With right 100, side 28 and gap 4, Close starts at 72,
// Maximize at 40 and Minimize at 8.
WindowButtons window_buttons(qreal right, qreal center_y, qreal side, qreal gap) {
    WindowButtons buttons;
    qreal x = right;
    for (size_t i = buttons.rects.size(); i-- > 0;) {
        x -= side;
        buttons.rects[i] = QRectF(x, center_y - side / 2, side, side);
        x -= gap;
    }
    return buttons;
}

// The SVG is drawn into a transparent image, recoloured there and then copied, so that recolouring
// cannot touch what the painter already holds. An asset that does not load draws nothing.
void paint_asset_icon(QPainter& painter, const QRectF& rect, std::string_view path, const QColor& color) {
    auto bytes = IconAssets::load(path);
    if (!bytes) return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels to stay sharp: a 14 px icon at ratio 2 gets a 28 px image.
    QImage mask(rect.size().toSize() * ratio, QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(ratio);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        // fromRawData does not copy, so `bytes` has to stay alive while the renderer reads it.
        QSvgRenderer svg(QByteArray::fromRawData(bytes->data(), static_cast<int>(bytes->size())));
        svg.render(&p, QRectF(QPointF(0, 0), rect.size()));
        // SourceIn keeps the alpha of the drawn shape and replaces its colour, so the fill shows
        // only where the icon has pixels.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), rect.size()), color);
    }
    painter.drawImage(rect.topLeft(), mask);
}

void paint_window_buttons(QPainter& painter, const WindowButtons& buttons,
                          std::optional<WindowButton> hovered, bool maximized) {
    const Palette& p = app::palette();
    static constexpr std::array<std::string_view, 3> files = {
        "icons/window-minimize.svg", "icons/window-maximize.svg", "icons/window-close.svg"};
    for (size_t i = 0; i < buttons.rects.size(); ++i) {
        const QRectF& r = buttons.rects[i];
        const bool hot = hovered == static_cast<WindowButton>(i);
        const bool close = static_cast<WindowButton>(i) == WindowButton::Close;
        if (hot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(close ? p.danger : p.hover);
            painter.drawRoundedRect(r, 6, 6);
        }
        std::string_view file = files[i];
        if (static_cast<WindowButton>(i) == WindowButton::Maximize && maximized)
            file = "icons/window-restore.svg";
        const qreal side = 14;
        QRectF icon(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
        // Only a hovered Close button needs the accent text colour, as it alone gets the danger
        // background.
        paint_asset_icon(painter, icon, file, hot && close ? p.on_accent : hot ? p.text : p.text_muted);
    }
}

void press_window_button(Workspace& workspace, WindowButton button) {
    QWidget* top = workspace.window();
    switch (button) {
    case WindowButton::Minimize: top->showMinimized(); break;
    case WindowButton::Maximize: workspace.toggle_maximized(); break;
    case WindowButton::Close: top->close(); break;
    }
}

QString window_button_tooltip(WindowButton button, bool maximized) {
    switch (button) {
    case WindowButton::Minimize: return tq("window-minimize");
    case WindowButton::Maximize: return tq(maximized ? "window-restore" : "window-maximize");
    case WindowButton::Close: return tq("window-close");
    }
    return {};
}

std::optional<WindowButton> window_button_named(const QString& id) {
    if (id == QLatin1String("window-minimize")) return WindowButton::Minimize;
    if (id == QLatin1String("window-maximize")) return WindowButton::Maximize;
    if (id == QLatin1String("window-close")) return WindowButton::Close;
    return std::nullopt;
}

bool drag_tab(Workspace& workspace, TabPress& press, QPoint pointer, const std::vector<QRectF>& rects,
              Axis axis, QWidget* from) {
    if (!press.tab) return false;
    if (!press.dragging) {
        // The distance is the sum of both axes: 3 px right and 4 px down count as 7. Once
        // `dragging` is set the test is skipped, so moving back does not end the drag.
        if ((pointer - press.at).manhattanLength() < QApplication::startDragDistance()) return false;
        press.dragging = true;
    }
    if (workspace.dragged_tab != press.tab) {
        workspace.dragged_tab = press.tab;
        workspace.relayout();
    }
    // mapTo needs `from` to be a descendant of the workspace.
    workspace.drag_tab_ghost(press.tab, from->mapTo(&workspace, pointer));
    const double p = axis == Axis::Horizontal ? pointer.x() : pointer.y();
    for (size_t i = 0; i < rects.size(); ++i) {
        const QRectF& r = rects[i];
        const double origin = axis == Axis::Horizontal ? r.x() : r.y();
        const double extent = axis == Axis::Horizontal ? r.width() : r.height();
        workspace.move_tab(i, press.tab, p, origin, extent);
    }
    return true;
}

bool drop_tab(Workspace& workspace, TabPress& press) {
    // Read before the reset, which clears the flag along with the tab. The press is cleared even
    // if it never became a drag.
    const bool was = press.dragging;
    press = {};
    if (was) {
        workspace.dragged_tab = nullptr;
        workspace.drag_tab_ghost(nullptr, std::nullopt);
        workspace.relayout();
    }
    return was;
}

}  // namespace tavrine::app
