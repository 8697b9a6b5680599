// The frameless window's own chrome: the event filter that sees every press before its target (resizing
// at the window's edges, closing the open menus) and the modifier keys (the tab numbers), the two width
// handles, the window buttons, and the reordering of tabs dragged along the strip or the rail.
#pragma once

#include <QObject>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class QPainter;

namespace tavrine::app {

class Workspace;
class RepoView;

// How wide the band at the window's edges is that resizes it.
inline constexpr int RESIZE_BAND = 5;

// The window edges a point `pos` of a window `size` lies on, within the band.
[[nodiscard]] Qt::Edges resize_edges(QPoint pos, QSize size);

// Installed on the application for one window: presses in that window are seen here first.
class ChromeFilter : public QObject {
    Q_OBJECT
public:
    explicit ChromeFilter(Workspace& workspace);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] bool in_window(QObject* watched) const;
    struct Press {
        uint64_t timestamp;
        QPointF global;
        Qt::MouseButton button;
        bool operator==(const Press&) const = default;
    };
    Workspace& workspace_;
    std::optional<Press> last_press_;
    Qt::Edges hover_edges_;
};

// The handle between the rail and the tab, or between the sidebar and the diff: dragging sets the width
// live, the release saves it once, a double click resets it.
class ResizeHandle : public QWidget {
    Q_OBJECT
public:
    ResizeHandle(const QString& element_id, Workspace& workspace, QWidget* parent);
    [[nodiscard]] bool dragging() const { return dragging_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Workspace& workspace_;
    bool dragging_ = false;
    bool hovered_ = false;
};

// Minimise, maximise or restore, and close, laid out from the right.
enum class WindowButton { Minimize, Maximize, Close };
struct WindowButtons {
    std::array<QRectF, 3> rects;  // in WindowButton order
    [[nodiscard]] std::optional<WindowButton> at(QPointF pos) const;
};
// Three square buttons of `side` px ending at `right`, centred on `center_y`, `gap` apart.
[[nodiscard]] WindowButtons window_buttons(qreal right, qreal center_y, qreal side, qreal gap);
void paint_window_buttons(QPainter& painter, const WindowButtons& buttons,
                          std::optional<WindowButton> hovered, bool maximized);
void press_window_button(Workspace& workspace, WindowButton button);
[[nodiscard]] QString window_button_tooltip(WindowButton button, bool maximized);
// The button an element id names: "window-minimize", "window-maximize" or "window-close".
[[nodiscard]] std::optional<WindowButton> window_button_named(const QString& id);

// An icon file of the program's assets (the window controls) drawn in one colour.
void paint_asset_icon(QPainter& painter, const QRectF& rect, std::string_view path, const QColor& color);

// A press on a tab that may become a drag; owned by the strip and the rail.
struct TabPress {
    const RepoView* tab = nullptr;
    QPoint at;              // where the press was, in the widget
    bool dragging = false;  // moved past the drag distance
};
enum class Axis { Horizontal, Vertical };

// A move of the pointer during a press on a tab: starts the drag once it has moved far enough, then
// offers the move to every tab's element (`rects`, in tab order and the widget's coordinates).
// Returns whether the press is a drag.
bool drag_tab(Workspace& workspace, TabPress& press, QPoint pointer, const std::vector<QRectF>& rects,
              Axis axis, QWidget* from);
// The end of a press: a drag is dropped (and its chip goes); returns whether it was a drag.
bool drop_tab(Workspace& workspace, TabPress& press);

}  // namespace tavrine::app
