/*
 * Builds and paints the small widgets that settings rows are made of. Mouse events end in
 * Clickable, which turns a press and release into `clicked`; the segmented control and the stepper
 * own child buttons and pass that on as `chosen` or `stepped`, and the owner then calls a setter
 * to change what is shown. Painted parts read their colours at each paint, but labels hold a copy
 * in their QPalette, so a theme change has to be followed by `restyle_labels`. SettingRow has no
 * QLayout: one calculation, `place`, gives both its size hints and the positions of its two
 * children.
 */
#include "settings/controls.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "services/fonts.h"
#include "services/theme.h"
#include "settings/colors.h"

namespace tavrine::app::settings {
namespace {

void fill_rounded(QPainter& p, const QRectF& r, qreal radius, const QColor& fill) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, fill);
}

// Leaves its pen and an empty brush set on the painter, so text drawn afterwards has to set its
// own pen.
void outline_rounded(QPainter& p, const QRectF& r, qreal radius, const QColor& color) {
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path, so the half-pixel inset puts the line on whole pixels:
    // for a width of 26 the path runs from 0.5 to 25.5 and the line covers 0 to 26.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// The small shadow under a raised piece: black at 10 %, one pixel down and a little wider, so it shows
// as a soft line under the bottom edge and fades up the sides.
void small_shadow(QPainter& p, const QRectF& r, qreal radius) {
    fill_rounded(p, r.adjusted(-0.5, 0, 0.5, 1), radius + 0.5, QColor(0, 0, 0, 26));
    // This fainter layer reaches 1.5 below the piece where the first one stops at 1, which gives
    // the fade.
    fill_rounded(p, r.adjusted(0, 0.5, 0, 1.5), radius, QColor(0, 0, 0, 13));
}

// The frame that segmented controls and steppers share: background fill, divider outline, radius 7.
void control_frame(QPainter& p, const QRectF& r) {
    fill_rounded(p, r, 7, colors::background());
    outline_rounded(p, r, 7, colors::divider());
}

// `sizeHint` and `paintEvent` must agree on the 10 px side padding, the 16 px icon and the 6 px
// gap after it, or the label is cut off.
class SegmentButton : public Clickable {
public:
    SegmentButton(Segment segment, QWidget* parent) : Clickable(parent), segment_(std::move(segment)) {
        setFont(interface_font(12));
        setCursor(Qt::PointingHandCursor);
    }
    void set_selected(bool selected) {
        if (selected_ == selected) return;
        selected_ = selected;
        update();
    }
    [[nodiscard]] QSize sizeHint() const override {
        QFontMetricsF m(font());
        // A 40 px label needs 40 + 20 = 60, and 82 with an icon. Fractions are rounded up so that
        // the last letter still fits.
        qreal w = m.horizontalAdvance(segment_.label) + 20;
        if (segment_.icon) w += 16 + 6;
        return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(std::max(m.height(), 16.0))) + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF r = rect();
        QColor text = colors::muted();
        if (selected_) {
            // The shadow falls inside the segment's own rectangle, or the frame would clip it.
            const QRectF piece = r.adjusted(0.5, 0, -0.5, -1.5);
            // The shadow overhangs by 0.5 at the sides and 1.5 below, just what `piece` was shrunk
            // by, so it ends on the widget's edge.
            small_shadow(p, piece, 5);
            fill_rounded(p, piece, 5, colors::raised_surface());
            text = colors::text();
        } else if (hovered()) {
            fill_rounded(p, r, 5, colors::hover());
            text = colors::text();
        }
        qreal x = 10;
        if (segment_.icon) {
            paint_icon(p, QRectF(x, (r.height() - 16) / 2, 16, 16), *segment_.icon, text);
            x += 16 + 6;
        }
        p.setPen(text);
        p.setFont(font());
        p.drawText(QRectF(x, 0, r.width() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, segment_.label);
    }

private:
    Segment segment_;
    bool selected_ = false;
};

class StepperButton : public Clickable {
public:
    StepperButton(QString label, QWidget* parent) : Clickable(parent), label_(std::move(label)) {
        setFixedSize(26, 24);
        setFont(interface_font(14));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inactive look is the starting value; hover is considered only for an active button.
        QColor color = with_alpha(colors::faint(), 0.6f);
        if (active()) {
            color = colors::muted();
            if (hovered()) {
                fill_rounded(p, rect(), 5, colors::hover());
                color = colors::text();
            }
        }
        p.setPen(color);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, label_);
    }

private:
    QString label_;
};

}  // namespace

// -- texts

PanelLabel::PanelLabel(const QString& text, qreal pixels, ColorRole color, QWidget* parent, int weight)
    : QLabel(text, parent), color_(color) {
    setFont(interface_font(pixels, weight));
    restyle();
}

// The role is a function and not a colour, so the label can ask for the current colour again at
// each restyle.
void PanelLabel::set_color(ColorRole color) {
    color_ = color;
    restyle();
}

void PanelLabel::restyle() {
    // Inside this class `palette()` is QWidget's own palette; the theme's palette is reached
    // through `color_`.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color_());
    setPalette(pal);
}

void restyle_labels(QWidget* root) {
    // The search goes through all descendants but leaves out `root` itself, so a PanelLabel passed
    // as `root` keeps its old colour.
    for (PanelLabel* label : root->findChildren<PanelLabel*>()) label->restyle();
}

QWidget* section_title(const QString& title, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(20, 14, 20, 2);
    layout->addWidget(new PanelLabel(title, 10.5, &colors::faint, box, QFont::DemiBold));
    return box;
}

QWidget* label_column(const QString& label, const QString& hint, QWidget* parent, PanelLabel** hint_label) {
    auto* left = new QWidget(parent);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new PanelLabel(label, 13, &colors::text, left));
    auto* hint_text = new PanelLabel(hint, 11.5, &colors::muted, left);
    // Wrapping makes the column's height depend on its width, which is why SettingRow has to work
    // with heights for a width.
    hint_text->setWordWrap(true);
    hint_text->setObjectName("hint");
    column->addWidget(hint_text);
    // The pointer handed out is borrowed: the label belongs to the returned column and dies with
    // it.
    if (hint_label) *hint_label = hint_text;
    return left;
}

SettingRow* setting_row(const QString& label, const QString& hint, QWidget* control, QWidget* parent) {
    auto* row = new SettingRow(parent);
    row->set_parts(label_column(label, hint, row), control);
    return row;
}

namespace {
constexpr int ROW_PAD_X = 20, ROW_PAD_Y = 10, COLUMN_GAP = 16, LINE_GAP = 8, LEFT_MIN = 180;

// A plain widget without a height for width falls back to its size hint.
int left_height(QWidget* left, int width) {
    return left->hasHeightForWidth() ? left->heightForWidth(width) : left->sizeHint().height();
}
}  // namespace

SettingRow::SettingRow(QWidget* parent) : QWidget(parent) {
    // The vertical policy is fixed, yet height-for-width lets a parent layout ask for the right
    // height when the hint wraps onto more lines.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Parenting makes the row the owner of both widgets. The size hints depend on them, so the parent
// layout is told to ask again.
void SettingRow::set_parts(QWidget* left, QWidget* control) {
    left_ = left;
    control_ = control;
    left_->setParent(this);
    if (control_) control_->setParent(this);
    updateGeometry();
}

// Takes a width and changes nothing, so hints can try widths freely. With a 120 x 24 control and
// text 34 high, width 440 gives inner 400 and 400 - 136 = 264 for the text, at least 180, so they
// stand side by side: control at x 300, y 15, row height 54. Width 340 leaves only 300 - 136 =
// 164, so the control wraps to x 200, y 52 and the row becomes 86 high.
SettingRow::Placement SettingRow::place(int width) const {
    Placement out;
    if (!left_) return out;
    const int inner = std::max(0, width - 2 * ROW_PAD_X);
    // A default QSize is -1 by -1. `beside` is therefore set to 0 separately, and the -1 height
    // loses to the text's height in the `max` below.
    const QSize control = control_ ? control_->sizeHint() : QSize();
    const int beside = control_ ? control.width() + COLUMN_GAP : 0;
    if (!control_ || inner - beside >= LEFT_MIN) {
        const int left_width = inner - beside;
        const int lh = left_height(left_, left_width);
        const int h = std::max(lh, control.height());
        out.left = QRect(ROW_PAD_X, ROW_PAD_Y + (h - lh) / 2, left_width, lh);
        if (control_) {
            out.control = QRect(ROW_PAD_X + inner - control.width(), ROW_PAD_Y + (h - control.height()) / 2,
                                control.width(), control.height());
        }
        out.height = h + 2 * ROW_PAD_Y;
        return out;
    }
    const int lh = left_height(left_, inner);
    out.wrapped = true;
    out.left = QRect(ROW_PAD_X, ROW_PAD_Y, inner, lh);
    // A control wider than the inner width is narrowed to it, so it stays inside the side padding.
    const int control_width = std::min(control.width(), inner);
    out.control =
        QRect(ROW_PAD_X + inner - control_width, ROW_PAD_Y + lh + LINE_GAP, control_width, control.height());
    out.height = lh + LINE_GAP + control.height() + 2 * ROW_PAD_Y;
    return out;
}

bool SettingRow::wrapped() const { return place(width()).wrapped; }

int SettingRow::heightForWidth(int width) const { return place(width).height; }

QSize SettingRow::sizeHint() const {
    const int w = 440;
    return {w, heightForWidth(w)};
}

QSize SettingRow::minimumSizeHint() const {
    const int control = control_ ? control_->sizeHint().width() : 0;
    // The height at the present width: a box layout adds up its rows' minimum heights, and the height
    // at the narrowest width would leave blank space under the last row.
    const int w = 2 * ROW_PAD_X + std::max(LEFT_MIN, control);
    // With a 120 px control `w` is 40 + 180 = 220. A row that is not yet wider than that, for
    // instance before its first layout, answers with the height at the hint's width of 440.
    return {w, heightForWidth(width() > w ? width() : sizeHint().width())};
}

// `event` calls this with a null pointer, so the argument must stay unused.
void SettingRow::resizeEvent(QResizeEvent*) {
    const Placement p = place(width());
    if (left_) left_->setGeometry(p.left);
    if (control_) control_->setGeometry(p.control);
}

bool SettingRow::event(QEvent* event) {
    // A control whose size changed (a new label) moves the columns.
    if (event->type() == QEvent::LayoutRequest) {
        // Qt posts this request to a parent without a layout when a child calls `updateGeometry`.
        // The children are placed directly as well, because a row whose own size stays the same
        // gets no resize event.
        updateGeometry();
        resizeEvent(nullptr);
    }
    return QWidget::event(event);
}

// -- clicks

void Clickable::set_active(bool active) {
    if (active_ == active) return;
    active_ = active;
    // Without this, a control switched off under the pointer would keep its hover look until the
    // pointer left.
    if (!active) hovered_ = false;
    if (active)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

void Clickable::enterEvent(QEnterEvent*) {
    hovered_ = active_;
    update();
}

void Clickable::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void Clickable::mousePressEvent(QMouseEvent* event) {
    // Each press overwrites the flag, so pressing another button while the left one is held
    // cancels the click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void Clickable::mouseReleaseEvent(QMouseEvent* event) {
    // The press must have begun here and the release must fall inside; dragging off before letting
    // go sends nothing.
    bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // The signal comes last, after the flag is reset, so handlers find the press already finished.
    // Activity is tested now, not at the press, so a control switched off in between stays silent.
    if (click && active_) emit clicked();
}

// -- segmented control

SegmentedControl::SegmentedControl(const char* id, std::vector<Segment> segments, QWidget* parent)
    : QWidget(parent) {
    setObjectName(id);
    auto* layout = new QHBoxLayout(this);
    // The 2 px margin keeps the buttons off the frame that this widget paints beneath them.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    for (size_t i = 0; i < segments.size(); ++i) {
        auto* button = new SegmentButton(std::move(segments[i]), this);
        button->setObjectName(QString("%1:%2").arg(id).arg(i));
        // `i` is captured by value, so each button reports its own position in the list.
        connect(button, &Clickable::clicked, this, [this, i] { emit chosen(i); });
        layout->addWidget(button);
        segments_.push_back(button);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedControl::set_selected(std::optional<size_t> index) {
    selected_ = index;
    for (size_t i = 0; i < segments_.size(); ++i) {
        // The cast holds because only the constructor fills `segments_`, and only with
        // SegmentButton objects. An empty `index` equals no `i`, so none deselects them all.
        static_cast<SegmentButton*>(segments_[i])->set_selected(index == i);
    }
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    control_frame(p, rect());
}

// -- stepper

Stepper::Stepper(const char* id, QWidget* parent) : QWidget(parent) {
    setObjectName(id);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    down_ = new StepperButton(QStringLiteral("\u2212"), this);
    down_->setObjectName(QString("%1:0").arg(id));
    up_ = new StepperButton(QStringLiteral("+"), this);
    up_->setObjectName(QString("%1:1").arg(id));
    value_ = new PanelLabel({}, 12.5, &colors::text, this);
    QFont value_font = mono_font();
    // Converts 12.5 px to points at 96 dpi, 12.5 * 72 / 96 = 9.375, since Qt's pixel size takes
    // whole numbers only.
    value_font.setPointSizeF(12.5 * 72.0 / 96.0);
    value_->setFont(value_font);
    // A fixed width keeps the buttons in place while the value's length changes.
    value_->setFixedWidth(36);
    value_->setAlignment(Qt::AlignCenter);
    layout->addWidget(down_);
    layout->addWidget(value_);
    layout->addWidget(up_);
    connect(down_, &Clickable::clicked, this, [this] { emit stepped(Step::Down); });
    connect(up_, &Clickable::clicked, this, [this] { emit stepped(Step::Up); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Switching a button off also stops its `stepped` signal, because Clickable sends no click while
// inactive.
void Stepper::set_view(const StepperView& view) {
    value_->setText(QString::fromStdString(view.value));
    down_->set_active(view.down);
    up_->set_active(view.up);
}

QString Stepper::value_text() const { return value_->text(); }

void Stepper::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    control_frame(p, rect());
}

// -- switch

ToggleSwitch::ToggleSwitch(const char* id, QWidget* parent) : Clickable(parent) {
    setObjectName(id);
    setFixedSize(34, 20);
    setCursor(Qt::PointingHandCursor);
}

// Sends no signal, so showing a stored value cannot be taken for a user's click.
void ToggleSwitch::set_on(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fill_rounded(p, rect(), 10, on_ ? colors::accent() : colors::border());
    // In the 34 px track the knob covers 16 to 32 when on and 2 to 18 when off, 2 px from the
    // nearer end.
    QRectF knob(on_ ? width() - 18 : 2, 2, 16, 16);
    small_shadow(p, knob, 8);
    fill_rounded(p, knob, 8, Qt::white);
}

// -- button

PanelButton::PanelButton(const char* id, const QString& label, QWidget* parent)
    : Clickable(parent), label_(label) {
    setObjectName(id);
    setFont(interface_font(12));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PanelButton::set_label(const QString& label) {
    if (label_ == label) return;
    label_ = label;
    // A new label changes the size hint; this call is what makes a surrounding SettingRow place
    // its columns again.
    updateGeometry();
    update();
}

QColor PanelButton::label_color() const { return active() ? colors::text() : colors::faint(); }

QSize PanelButton::sizeHint() const {
    QFontMetricsF m(font());
    // Adds 10 px of padding at each side and 1 px for each edge of the outline: a label 60.3 wide
    // gives 61 + 22 = 83.
    return {static_cast<int>(std::ceil(m.horizontalAdvance(label_))) + 20 + 2,
            static_cast<int>(std::ceil(m.height())) + 6 + 2};
}

void PanelButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fill_rounded(p, rect(), 6, colors::background());
    // Laid over the background fill, so a translucent hover colour would still show the background
    // beneath.
    if (hovered()) fill_rounded(p, rect(), 6, colors::hover());
    outline_rounded(p, rect(), 6, colors::divider());
    p.setPen(label_color());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, label_);
}

}  // namespace tavrine::app::settings
