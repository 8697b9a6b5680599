/*
 * Turns a FrameElement, a plain description of a row or button, into a widget that paints it and
 * reports clicks. sync_frame_items matches descriptions to living widgets by id, set_element
 * stores the new description and asks for a repaint, and paintEvent draws from that copy together
 * with the hover flag and opacity. natural_width adds up the same paddings, icons and gaps that
 * paintEvent lays out, so the two must change together. A click needs a left press followed by a
 * release inside the widget, and the signal carries the point of the press.
 */
#include "repo_view/frame_item.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "services/fonts.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/line_cache.h"
#include "ui/tooltip.h"
#include "ui/truncated_label.h"

namespace tavrine::app {

// Roles and palette fields don't share names throughout: TextSecondary reads text_muted, while
// TextMuted reads the fainter text_faint. None is transparent, which the painting code treats as
// nothing to fill.
QColor role_color(Role role) {
    const Palette& p = palette();
    switch (role) {
    case Role::None: return Qt::transparent;
    case Role::BgDeep: return p.background;
    case Role::PanelBg: return p.panel;
    case Role::BarBg: return p.raised;
    case Role::RaisedBg: return p.popover;
    case Role::Hover: return p.hover;
    case Role::Border: return p.border;
    case Role::BorderStrong: return p.border_strong;
    case Role::Text: return p.text;
    case Role::TextSecondary: return p.text_muted;
    case Role::TextMuted: return p.text_faint;
    case Role::Accent: return p.accent;
    case Role::AccentTint: return p.accent_subtle;
    case Role::TextOnAccent: return p.on_accent;
    case Role::Warning: return p.warning;
    case Role::Danger: return p.danger;
    }
    return Qt::transparent;
}

QColor role_color(Role role, float factor) {
    QColor color = role_color(role);
    // The factor scales the alpha the palette colour already has: 0.85 on alpha 0.4 gives 0.34,
    // and a transparent role stays transparent.
    color.setAlphaF(color.alphaF() * factor);
    return color;
}

namespace {

ui::LabelStyle style_of(const FrameElement& e) {
    QFont font = e.mono ? mono_font() : interface_font(e.font_px, e.weight);
    // The pixel size must be whole, so 12.5 becomes 13 for monospaced text. The element's weight
    // has no effect in that case.
    if (e.mono) font.setPixelSize(static_cast<int>(std::lround(e.font_px)));
    return ui::LabelStyle{font, role_color(e.color), std::nullopt, std::nullopt, false, std::nullopt};
}

ui::TruncatedLabel label_of(const FrameElement& e) { return {e.text, {}, e.truncation}; }

float text_width(const FrameElement& e) {
    if (e.text.empty()) return 0;
    // Measured with the label and style that paintEvent uses, so the width asked for is the width
    // the text needs when drawn.
    return static_cast<float>(ui::line_cache().natural_size(label_of(e), style_of(e), 1.0).width());
}

}  // namespace

// A fixed width wins outright, even over min_width and max_width. Otherwise gaps count between the
// parts present: padding 10 + 10, text 60, one icon of 14 and a gap of 6 give 100, while an icon
// alone adds no gap. min_width must not exceed max_width, as std::clamp requires.
float natural_width(const FrameElement& e) {
    if (e.width) return *e.width;
    float width = e.padding_left + e.padding_right + text_width(e);
    int parts = e.text.empty() ? 0 : 1;
    if (e.lead_icon) width += e.lead_size, ++parts;
    if (e.trail_icon) width += e.trail_size, ++parts;
    if (parts > 1) width += e.gap * static_cast<float>(parts - 1);
    return std::clamp(width, e.min_width, e.max_width);
}

FrameItem::FrameItem(FrameElement element, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    set_element(std::move(element));
}

void FrameItem::set_element(FrameElement element) {
    // An empty object name marks an item not set up yet, so the constructor's call goes through
    // even when the element equals the default one. An element with an empty id never gets past
    // that mark and is applied again at each call.
    if (element == element_ && !objectName().isEmpty()) return;
    // Compared before element_ is overwritten below. Leaving an unchanged tooltip alone spares
    // setting it again when just a colour or label changes.
    bool tip_changed = element.tooltip != element_.tooltip || element.key_hint != element_.key_hint ||
                       objectName().isEmpty();
    element_ = std::move(element);
    setObjectName(to_qstring(element_.id));
    setCursor(element_.clickable && !element_.disabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (tip_changed) {
        if (element_.tooltip.empty())
            ui::set_tooltip(this, {});
        else
            ui::set_tooltip(this, ui::tooltip(to_qstring(element_.tooltip),
                                              element_.key_hint.empty()
                                                  ? std::nullopt
                                                  : std::optional<QString>(to_qstring(element_.key_hint))));
    }
    updateGeometry();
    update();
}

QString FrameItem::text() const { return to_qstring(element_.text); }

void FrameItem::set_opacity(qreal opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

QSize FrameItem::sizeHint() const {
    // Rounded up, so that a natural width of 60.2 gets 61 pixels and the text is not truncated for
    // a fraction.
    return {static_cast<int>(std::ceil(natural_width(element_))),
            static_cast<int>(std::ceil(element_.height))};
}

void FrameItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The two multiply: a disabled item at opacity 0.8 is drawn at 0.4.
    painter.setOpacity(opacity_ * (element_.disabled ? 0.5 : 1.0));
    const FrameElement& e = element_;
    QRectF box(0, 0, width(), height());
    Role fill = e.background;
    // An active element keeps the hover fill without the pointer. That fill replaces the
    // background instead of being laid over it, so a translucent hover colour shows the parent
    // beneath.
    bool hover_look = (hovered_ || e.active) && e.hover_background != Role::None && !e.disabled;
    QColor fill_color = role_color(fill);
    if (hover_look) fill_color = role_color(e.hover_background, e.hover_factor);
    if (fill_color.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(box, e.radius, e.radius);
        painter.fillPath(path, fill_color);
    }
    if (e.border != Role::None) {
        QPainterPath edge;
        // A 1 pixel pen is centred on its path; the half pixel inset puts the whole line inside
        // the widget and on one row of pixels.
        edge.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), e.radius, e.radius);
        painter.setPen(QPen(role_color(e.border), 1));
        painter.drawPath(edge);
    }
    // x and right close in from both ends and the text gets what remains. At width 100 with
    // padding 10, gap 6, a lead icon of 14 and a trail icon of 12, x is 30 and right is 72,
    // leaving 42 pixels.
    float x = e.padding_left;
    float right = static_cast<float>(width()) - e.padding_right;
    auto centred = [&](float size) { return QRectF(0, (height() - size) / 2.0, size, size); };
    if (e.lead_icon) {
        QRectF r = centred(e.lead_size).translated(x, 0);
        paint_icon(painter, r, *e.lead_icon, role_color(e.lead_color));
        x += e.lead_size + e.gap;
    }
    if (e.trail_icon) {
        QRectF r = centred(e.trail_size).translated(right - e.trail_size, 0);
        // A trailing icon with nothing beside it is centred in the item, which suits icon buttons
        // wider than their icon.
        if (e.text.empty() && !e.lead_icon) r.moveLeft((width() - e.trail_size) / 2.0);
        paint_icon(painter, r, *e.trail_icon, role_color(e.trail_color));
        right -= e.trail_size + e.gap;
    }
    // In a narrow item the icons and padding may use up the width; the text is then skipped, as
    // its rectangle would have no positive width.
    if (!e.text.empty() && right > x) {
        ui::LabelStyle style = style_of(e);
        if (hovered_ && !e.disabled) {
            if (e.hover_color != Role::None) style.color = role_color(e.hover_color);
            if (e.underline_on_hover) style.underline = ui::Underline{};
        }
        ui::paint_label(painter, QRectF(x, 0, right - x, height()), label_of(e), style);
    }
}

void FrameItem::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void FrameItem::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void FrameItem::mousePressEvent(QMouseEvent* event) {
    if (!element_.clickable || element_.disabled || event->button() != Qt::LeftButton) {
        // An ignored press goes on to the parent widget. The accepted one below makes Qt send the
        // release here too, even when the pointer has left the item.
        event->ignore();
        return;
    }
    // The same window point the outside-press filter records for this press.
    press_ = QPointF(window()->mapFromGlobal(event->globalPosition().toPoint()));
    event->accept();
}

void FrameItem::mouseReleaseEvent(QMouseEvent* event) {
    // Taken out first, so any release ends the press and a later one can't click with an old
    // point. The signal is the last step and uses this local copy, so nothing of the item is read
    // after a handler has run.
    auto press = std::exchange(press_, std::nullopt);
    if (!press || event->button() != Qt::LeftButton) return;
    if (rect().contains(event->position().toPoint())) emit clicked(*press);
}

// Widgets whose id returns are updated in place and keep their hover and press state; the list
// ends up in the order of elements. Ids should be unique, as two elements with the same id would
// share one existing widget. Positions are not set here, so the caller places the items.
void sync_frame_items(QWidget* parent, std::vector<FrameItem*>& items,
                      const std::vector<FrameElement>& elements,
                      const std::function<void(const std::string& id, QPointF press)>& on_click) {
    std::vector<FrameItem*> kept;
    kept.reserve(elements.size());
    for (const FrameElement& element : elements) {
        auto same = std::find_if(items.begin(), items.end(),
                                 [&](FrameItem* it) { return it->element().id == element.id; });
        FrameItem* found = same != items.end() ? *same : nullptr;
        if (found) {
            found->set_element(element);
        } else {
            found = new FrameItem(element, parent);
            // Connected at creation only: a widget that is kept goes on calling the on_click it
            // was made with, not the one passed later. The handler must therefore not depend on
            // anything that lasts for a single call.
            QObject::connect(found, &FrameItem::clicked, parent,
                             [on_click, id = element.id](QPointF press) { on_click(id, press); });
            found->show();
        }
        kept.push_back(found);
    }
    for (FrameItem* old : items)
        if (std::find(kept.begin(), kept.end(), old) == kept.end()) old->hide(), old->deleteLater();
    items = std::move(kept);
}

}  // namespace tavrine::app
