// The clickable parts of one frame of a custom-painted view: each region names the element it stands
// for, so hover and a press survive the view rebuilding its regions every frame. Regions added later lie
// on top; input goes to the topmost region under the pointer that takes it and stops there.
#pragma once

#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::app::ui {

// What a region does with a press: true takes it (nothing beneath sees it), false lets it through.
using PressHandler = std::function<bool(QPointF)>;
using ClickHandler = std::function<void()>;

struct Hit {
    std::string id;
    QRectF rect;
    std::optional<Qt::CursorShape> cursor;  // none: whatever lies beneath decides
    std::string tooltip;
    std::string key_hint;  // shown beside the tooltip ("W", "⇧S")
    PressHandler on_press;
    ClickHandler on_click;  // a press and a release over the same region
    // Drawn faded, no hover look, no cursor of its own, no press or click; its tooltip still shows, and
    // it still covers what lies beneath.
    bool disabled = false;
    // Takes every press over it and hides what lies beneath from hover (menus, cards).
    bool opaque = false;
};

class Hits {
public:
    // A new frame: the regions go, the hovered and pressed ids stay.
    void clear() { hits_.clear(); }
    // Adds a region on top of those added before; the reference holds until the next add or clear.
    Hit& add(std::string id, QRectF rect);
    [[nodiscard]] const std::vector<Hit>& regions() const { return hits_; }
    [[nodiscard]] const Hit* find(std::string_view id) const;

    // The topmost region under `point`, none over nothing.
    [[nodiscard]] const Hit* at(QPointF point) const;

    // Moves the pointer (none: it left the view); true when the hovered id changed.
    bool hover(std::optional<QPointF> pointer);
    // Recomputes the hover at the last pointer over this frame's regions (after a rebuild).
    bool rehover() { return hover(pointer_); }
    [[nodiscard]] const std::string& hovered() const { return hovered_; }
    // The element draws its hover look: it is hovered and enabled.
    [[nodiscard]] bool shows_hover(std::string_view id) const;
    // The same for an element that holds others: the pointer is inside it, also over one of its parts,
    // unless a menu or card above it takes the pointer.
    [[nodiscard]] bool shows_hover_inside(std::string_view id) const;

    // The press goes down the regions under `point`, topmost first, until one takes it. A disabled or
    // opaque region stops it without acting. True when some region took it.
    bool press(QPointF point);
    // A release over the region that took the press clicks it (when it is still there and enabled).
    // True when it clicked.
    bool release(QPointF point);
    [[nodiscard]] const std::string& pressed() const { return pressed_; }
    void cancel_press() { pressed_.clear(); }

    // The cursor at `point`: that of the topmost region naming one; an arrow over a disabled region.
    [[nodiscard]] std::optional<Qt::CursorShape> cursor_at(QPointF point) const;
    // The tooltip and key hint of the topmost region under `point` with a tooltip.
    [[nodiscard]] const Hit* tooltip_at(QPointF point) const;

private:
    template <class F>
    const Hit* walk(QPointF point, F&& stop) const;

    std::vector<Hit> hits_;
    std::optional<QPointF> pointer_;
    std::string hovered_;
    std::string pressed_;
};

}  // namespace tavrine::app::ui
