/*
 * Resolves pointer input against the current regions by walking them from the last added to the
 * first. Hover and press are kept as ids, not pointers, so they outlive clear() and are looked up
 * again with find. A click needs press and then release, with the pressed id as the state between
 * them.
 */
#include "ui/hits.h"

#include <utility>

namespace tavrine::app::ui {

Hit& Hits::add(std::string id, QRectF rect) {
    Hit& hit = hits_.emplace_back();
    hit.id = std::move(id);
    hit.rect = rect;
    return hit;
}

const Hit* Hits::find(std::string_view id) const {
    for (auto it = hits_.rbegin(); it != hits_.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

// `stop` sees only regions that contain the point; one that keeps returning false visits the whole
// stack, as press does.
template <class F>
const Hit* Hits::walk(QPointF point, F&& stop) const {
    for (auto it = hits_.rbegin(); it != hits_.rend(); ++it)
        if (it->rect.contains(point) && stop(*it)) return &*it;
    return nullptr;
}

const Hit* Hits::at(QPointF point) const {
    return walk(point, [](const Hit&) { return true; });
}

bool Hits::hover(std::optional<QPointF> pointer) {
    pointer_ = pointer;
    const Hit* hit = pointer ? at(*pointer) : nullptr;
    std::string id = hit ? hit->id : std::string();
    if (id == hovered_) return false;
    hovered_ = std::move(id);
    return true;
}

bool Hits::shows_hover_inside(std::string_view id) const {
    if (id.empty() || !pointer_) return false;
    const Hit* hit = find(id);
    if (!hit || hit->disabled || !hit->rect.contains(*pointer_)) return false;
    const Hit* top = at(*pointer_);
    // A part lying on top leaves the container its hover look unless that part is opaque.
    return top && (top->id == id || !top->opaque);
}

bool Hits::shows_hover(std::string_view id) const {
    if (id.empty() || id != hovered_) return false;
    const Hit* hit = find(id);
    return !hit || !hit->disabled;
}

bool Hits::press(QPointF point) {
    pressed_.clear();
    // Copied first: a handler may rebuild the regions it was found among.
    std::vector<Hit> under;
    walk(point, [&](const Hit& h) {
        under.push_back(h);
        return false;
    });
    for (const Hit& hit : under) {
        if (hit.disabled) return true;
        // A handler that refuses the press falls through to the check below, so a region with both
        // handlers can still be clicked.
        if (hit.on_press && hit.on_press(point)) {
            pressed_ = hit.id;
            return true;
        }
        if (hit.on_click || hit.opaque) {
            pressed_ = hit.id;
            return true;
        }
    }
    return false;
}

bool Hits::release(QPointF point) {
    // Cleared first, so the press ends whether or not a click follows.
    std::string id = std::exchange(pressed_, {});
    if (id.empty()) return false;
    const Hit* hit = find(id);
    if (!hit || hit->disabled || !hit->on_click || !hit->rect.contains(point)) return false;
    // Copied, since the handler may rebuild hits_ and destroy the region that holds it.
    ClickHandler handler = hit->on_click;
    handler();
    return true;
}

std::optional<Qt::CursorShape> Hits::cursor_at(QPointF point) const {
    // Disabled and opaque regions end the search even without a cursor, which keeps one beneath
    // from showing through.
    const Hit* hit = walk(point, [](const Hit& h) { return h.disabled || h.opaque || h.cursor.has_value(); });
    if (!hit) return std::nullopt;
    if (hit->disabled) return Qt::ArrowCursor;
    return hit->cursor.value_or(Qt::ArrowCursor);
}

const Hit* Hits::tooltip_at(QPointF point) const {
    const Hit* hit = walk(point, [](const Hit& h) { return !h.tooltip.empty() || h.opaque; });
    return hit && !hit->tooltip.empty() ? hit : nullptr;
}

}  // namespace tavrine::app::ui
