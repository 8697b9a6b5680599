/*
 * Draws a right-aligned row of an optional dot and label, then a button with an optional count
 * badge. set_look stores what to show, and geometry() measures it for the size hint, the button's
 * rectangle and the painting alike, so the three agree. Each paint refills hits_, which the mouse
 * and tooltip handlers then consult, so the pointer meets what was last painted. A click on the
 * button ends in send_clicked or back_clicked, depending on the look's form.
 */
#include "repo_view/send_control.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "services/theme.h"
#include "ui/tooltip.h"
#include "ui/truncated_label.h"

namespace tavrine::app {

namespace {

constexpr float BUTTON_HEIGHT = 26;
constexpr float DOT = 6;

QFont font_of(double pixels, int weight = QFont::Normal) {
    QFont font;
    // QFont takes whole pixels only, so the label's 11.5 rounds to 12, the same size as the
    // button's text.
    font.setPixelSize(static_cast<int>(std::lround(pixels)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

ui::LabelStyle style_of(const QFont& font, const QColor& color = {}) {
    ui::LabelStyle style;
    style.font = font;
    style.color = color;
    return style;
}
ui::LabelStyle label_style() { return style_of(font_of(11.5), palette().text_muted); }
// Carries no colour, as geometry() needs only the font; paintEvent fills the colour in once it
// knows the button's state.
ui::LabelStyle button_style(bool back) {
    return style_of(font_of(12, back ? QFont::Medium : QFont::DemiBold));
}
ui::LabelStyle badge_style() { return style_of(font_of(11)); }

float width_of(const std::string& text, const ui::LabelStyle& style) {
    // Rounded up so that the space reserved is never narrower than the text: 40.2 becomes 41.
    return std::ceil(ui::line_cache().whole(text, {}, style)->line.width());
}

const char* button_id(const SendControlLook& look) {
    return look.form == SendControlLook::Form::Back ? "back-to-review" : "send-to-agent";
}

}  // namespace

// The gap of 8 exists only beside a label; a lone button takes just its own width.
float SendControl::Geometry::total() const { return (label_w > 0 ? label_w + 8 : 0) + button_w; }

SendControl::SendControl(QWidget* parent) : QWidget(parent) {
    setObjectName("send-control-view");
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SendControl::set_look(SendControlLook look) {
    if (look == look_) return;
    look_ = std::move(look);
    // sizeHint depends on the look, so the layout has to ask again; a repaint alone would keep the
    // old width.
    updateGeometry();
    update();
}

// A label text 80 wide gives label_w 6 + 5 + 80 = 91. A button text of 60 with a badge text of 7
// gives badge_w 17 and button_w 10 + 60 + 6 + 17 + 10 = 103, so the total is 91 + 8 + 103 = 202.
// The form None leaves every width at 0.
SendControl::Geometry SendControl::geometry() const {
    Geometry g;
    if (look_.form == SendControlLook::Form::None) return g;
    bool back = look_.form == SendControlLook::Form::Back;
    if (look_.label) g.label_w = DOT + 5 + width_of(*look_.label, label_style());
    g.text_w = width_of(look_.button, button_style(back));
    if (look_.badge) g.badge_w = 5 + width_of(std::to_string(*look_.badge), badge_style()) + 5;
    g.button_w = 10 + g.text_w + (g.badge_w > 0 ? 6 + g.badge_w : 0) + 10;
    return g;
}

QSize SendControl::sizeHint() const {
    return QSize(static_cast<int>(std::ceil(geometry().total())), static_cast<int>(BUTTON_HEIGHT));
}

// Worked out from the present size and look, not remembered from a paint. It hangs on the right
// edge, so spare width falls to the left of the row.
QRectF SendControl::button_rect() const {
    auto g = geometry();
    return QRectF(width() - g.button_w, (height() - BUTTON_HEIGHT) / 2, g.button_w, BUTTON_HEIGHT);
}

void SendControl::paintEvent(QPaintEvent*) {
    // Cleared before the early return, so that an empty control keeps no button to click.
    hits_.clear();
    if (look_.form == SendControlLook::Form::None) return;
    const Palette& pal = tavrine::app::palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    auto g = geometry();
    bool back = look_.form == SendControlLook::Form::Back;
    float x = static_cast<float>(width()) - g.total();
    float mid = static_cast<float>(height()) / 2;
    if (look_.label) {
        QPainterPath dot;
        dot.addRoundedRect(QRectF(x, mid - DOT / 2, DOT, DOT), 3, 3);
        p.fillPath(dot, pal.added_text);
        ui::paint_label(p, QRectF(x + DOT + 5, 0, g.label_w - DOT - 5 + 1, height()), {*look_.label, {}, {}},
                        label_style());
    }
    QRectF button = button_rect();
    const char* id = button_id(look_);
    auto& hit = hits_.add(id, button);
    hit.cursor = Qt::PointingHandCursor;
    hit.tooltip = look_.tooltip;
    // `back` is captured by value because the handler outlives this paint.
    hit.on_click = [this, back] { back ? emit back_clicked() : emit send_clicked(); };
    bool hover = hits_.shows_hover(id);
    QPainterPath box;
    bool filled = !back && !look_.outlined;
    QColor text_color = pal.text;
    if (filled) {
        box.addRoundedRect(button, 6, 6);
        p.fillPath(box, hover ? with_alpha(pal.accent, 0.85f) : pal.accent);
        text_color = pal.on_accent;
    } else {
        // Moved in by half a pixel so that the one-pixel border lies inside the button's
        // rectangle.
        box.addRoundedRect(button.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        if (hover) p.fillPath(box, pal.hover);
        p.setPen(QPen(pal.border_strong, 1));
        p.drawPath(box);
        text_color = back ? pal.text : pal.text_muted;
    }
    auto style = button_style(back);
    style.color = text_color;
    ui::paint_label(p, QRectF(button.left() + 10, button.top(), g.text_w + 1, BUTTON_HEIGHT),
                    {look_.button, {}, {}}, style);
    if (look_.badge) {
        // Starts 6 after the text, the same gap geometry() counts; the two have to change
        // together.
        QRectF badge(button.left() + 10 + g.text_w + 6, mid - 8, g.badge_w, 16);
        QPainterPath pill;
        pill.addRoundedRect(badge, 8, 8);
        p.fillPath(pill, with_alpha(pal.on_accent, 0.2f));
        auto s = badge_style();
        s.color = text_color;
        ui::paint_label(p, badge.adjusted(5, 0, -4, 0), {std::to_string(*look_.badge), {}, {}}, s);
    }
}

bool SendControl::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    ui::show_hit_tooltip(hits_, *static_cast<QHelpEvent*>(event), this);
    return true;
}

void SendControl::mouseMoveEvent(QMouseEvent* event) {
    if (hits_.hover(event->position())) update();
    setCursor(hits_.cursor_at(event->position()).value_or(Qt::ArrowCursor));
}

void SendControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) hits_.press(event->position());
}

void SendControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) hits_.release(event->position());
}

void SendControl::leaveEvent(QEvent*) {
    // No position means the pointer is over nothing, which ends the button's hover look.
    if (hits_.hover(std::nullopt)) update();
}

}  // namespace tavrine::app
