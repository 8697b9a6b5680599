// The `Tooltip` of a hovered element: its text and, in a dimmer colour, a keyboard shortcut, on a floating
// card near the pointer. `tooltip` builds the tooltip every element gets; `set_tooltip` attaches it.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "ui/floating_card.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QPainter;
class QHelpEvent;

namespace tavrine::app::ui {

// How a floating window meets what lies under it. Translucent rounded corners and shadows need a
// compositor: without one (plain X11, VNC, Xvfb) the transparent pixels show black, so the window is
// an opaque rounded card shaped by a mask instead.
enum class Surface : uint8_t { Translucent, Opaque };

// Translucent where the screen is composited: on X11 when a compositing manager owns the
// _NET_WM_CM_S<screen> selection (asked anew each time: compositors come and go), always on Wayland
// and offscreen (whose backing store keeps alpha), opaque on every other platform.
[[nodiscard]] Surface floating_surface();

class Tooltip : public QWidget {
    Q_OBJECT
public:
    // A tooltip without a parent is a window of its own, translucent or opaque as `surface` says.
    Tooltip(QString text, std::optional<QString> shortcut, QWidget* parent = nullptr,
            Surface surface = floating_surface());

    [[nodiscard]] const QString& text() const { return text_; }
    [[nodiscard]] const std::optional<QString>& shortcut() const { return shortcut_; }
    [[nodiscard]] Surface surface() const { return surface_; }
    // The rounded box, inside the widget that leaves room for its gap above and its shadow.
    [[nodiscard]] QRectF box() const;
    // The children in order: the text, then the shortcut when there is one.
    [[nodiscard]] std::vector<TextPart> parts() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void update_shape();

    QString text_;
    std::optional<QString> shortcut_;
    Surface surface_;
};

// Makes a new tooltip each time an element's tooltip is asked for.
using TooltipBuilder = std::function<std::unique_ptr<Tooltip>()>;

// The builder of a tooltip with `text` (already localised) and an optional shortcut ("Ctrl+Shift+H").
[[nodiscard]] TooltipBuilder tooltip(QString text, std::optional<QString> shortcut = std::nullopt);

// Gives `element` the tooltip: shown near the pointer when it rests on the element, gone when the
// pointer leaves, presses or scrolls. A null builder takes the tooltip away.
void set_tooltip(QWidget* element, TooltipBuilder builder);
// Whether the tooltip still belongs where the pointer is (a point of the anchor).
using TooltipKeeps = std::function<bool(QPoint)>;
// Shows a tooltip near `global_pos` for `anchor` (views that tell their own rows apart call it from
// their tooltip event), replacing the one on screen. It goes when the anchor goes or hides, when the
// pointer leaves the anchor or, given `keeps`, the part of it the tooltip is for (also when that part
// goes from under a resting pointer), and at any press, scroll or key.
void show_tooltip(const TooltipBuilder& builder, const QPoint& global_pos, QWidget* anchor,
                  TooltipKeeps keeps = {});
void hide_tooltip();
class Hits;
// A painted view's tooltip event: the tooltip (and key hint) of the topmost region under the pointer,
// shown for `anchor`, or none at all.
void show_hit_tooltip(const Hits& hits, const QHelpEvent& help, QWidget* anchor);
// The tooltip on screen, if any.
[[nodiscard]] Tooltip* shown_tooltip();

}  // namespace tavrine::app::ui
