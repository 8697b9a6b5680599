/*
 * Draws element lists and registers the parts that react to the pointer, both in list order.
 * paint_elements reads the hover state from the hits it is given and add_hits fills such a list;
 * the element ids tie the two together. Clicks and presses leave through the ActionRunner as a
 * CardAction and a point. The handlers hold copies of what they need, so the element list may be
 * gone by the time they run.
 */
#include "cards/card_paint.h"

#include <QPainter>
#include <QPainterPath>

#include <memory>

#include "ui/truncated_label.h"

namespace tavrine::app::diff_view {

void paint_elements(QPainter& painter, const CardElements& elements, const ui::Hits& hits) {
    for (const CardElement& e : elements) {
        painter.save();
        // Multiplied, so an element fades on top of the opacity the painter already has; save and
        // restore keep this, the pen and the brush from reaching the next element.
        painter.setOpacity(painter.opacity() * e.opacity);
        // A disabled element shows no hover of its own, nor does it follow its group.
        const bool hovered = !e.id.empty() && e.enabled &&
                             (e.hover_inside ? hits.shows_hover_inside(e.id) : hits.shows_hover(e.id));
        const bool group_hovered = !e.hover_group.empty() && e.enabled && hits.shows_hover(e.hover_group);
        switch (e.kind) {
        case ElementKind::Box: {
            QColor fill = hovered && e.hover_background.isValid() ? e.hover_background : e.background;
            QPainterPath path;
            // The half-pixel inset puts the 1 px border pen of a rounded box on whole pixels; the
            // fill uses the same path.
            if (e.radius > 0)
                path.addRoundedRect(e.rect.adjusted(0.5, 0.5, -0.5, -0.5), e.radius, e.radius);
            else
                path.addRect(e.rect);
            if (fill.isValid()) {
                // A wash lies over what the box had, so the fill shows beneath it.
                if (hovered && e.hover_background.isValid() && e.background.isValid())
                    painter.fillPath(path, e.background);
                painter.fillPath(path, fill);
            }
            if (e.border.isValid()) {
                if (e.border_top_bottom_only) {
                    painter.fillRect(QRectF(e.rect.left(), e.rect.top(), e.rect.width(), 1), e.border);
                    painter.fillRect(QRectF(e.rect.left(), e.rect.bottom() - 1, e.rect.width(), 1), e.border);
                } else {
                    painter.setPen(QPen(e.border, 1));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawPath(path);
                }
            }
            break;
        }
        case ElementKind::Text: {
            if (e.text.empty() || e.rect.width() <= 0) break;
            // The colour changes with the group alone; being hovered itself is not enough for a
            // text without a hover_group.
            QColor colour = group_hovered && e.hover_color.isValid() ? e.hover_color : e.color;
            ui::LabelStyle style = label_style(e.look, colour);
            if (e.hover_underline && (hovered || group_hovered)) style.underline = ui::Underline{};
            ui::paint_label(painter, e.rect, ui::TruncatedLabel{e.text, {}, e.look.truncation}, style);
            break;
        }
        case ElementKind::Badge:
            if (e.badge)
                ui::paint_ref_badge(painter,
                                    ui::ref_badge_layout(*e.badge, e.color, ui::BadgeForm::Full, e.rect));
            break;
        case ElementKind::Icon:
            if (e.icon) paint_icon(painter, e.rect, *e.icon, e.color);
            break;
        case ElementKind::Paragraph:
            if (!e.paragraph) break;
            // Each row sits in the middle of its line box.
            ui::paint_shaped_line(
                painter,
                e.rect.topLeft() + QPointF(0, std::max(e.row_height - e.paragraph->height(), 0.f) / 2),
                *e.paragraph, e.row_height);
            break;
        }
        painter.restore();
    }
}

void add_hits(ui::Hits& hits, const CardElements& elements, const ActionRunner& run) {
    for (const CardElement& e : elements) {
        if (e.id.empty()) continue;
        ui::Hit& hit = hits.add(e.id, e.rect);
        hit.tooltip = e.tooltip;
        hit.key_hint = e.key_hint;
        hit.disabled = !e.enabled;
        hit.opaque = e.opaque;
        if (e.pointer) hit.cursor = Qt::PointingHandCursor;
        const QRectF rect = e.rect;
        // Where the mouse pressed: the resolve menu opens at the pointer, not at the button's corner.
        auto pressed_at = std::make_shared<std::optional<QPointF>>();
        if (e.enabled && e.action) {
            CardAction action = *e.action;
            const bool at_pointer = std::holds_alternative<card_action::OpenResolve>(action);
            // The action gets the element's bottom left corner, except OpenResolve, which gets the
            // recorded press and falls back to the corner when none was recorded.
            hit.on_click = [run, action, rect, pressed_at, at_pointer] {
                run(action, at_pointer && *pressed_at ? **pressed_at : rect.bottomLeft());
            };
        }
        std::optional<CardAction> press = e.press_action;
        const bool clicks = e.enabled && e.action.has_value();
        if (press || clicks) {
            // Set for plain clicks too, since on_click may read the point recorded here. The
            // result is true when the element has a press action or a click to wait for.
            hit.on_press = [run, press, clicks, pressed_at](QPointF at) {
                *pressed_at = at;
                if (press) run(*press, at);
                return press.has_value() || clicks;
            };
        }
    }
}

}  // namespace tavrine::app::diff_view
