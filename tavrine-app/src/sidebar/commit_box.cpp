/*
 * Lays out and paints the commit form around two text fields it is given, and reports clicks as
 * signals. lay_out() works out every place from the width, the fields' heights and state_;
 * place_fields() applies that to the fields, refreshes hits_ and announces a new height, while
 * paintEvent() draws from the same geometry. A text change, a resize, a field's layout request or
 * set_state() each lead through place_fields(). The box does not change the commit facts itself:
 * toggles and button emit a signal, and new facts arrive through set_state().
 */
#include "sidebar/commit_box.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "services/fonts.h"
#include "services/i18n.h"
#include "services/icons.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/actions.h"
#include "ui/dispatch.h"
#include "ui/focus_ring.h"
#include "ui/text_input.h"
#include "ui/tooltip.h"

namespace tavrine::app {

namespace {

constexpr float PADDING = 10;
constexpr float GAP = 6;
constexpr float TOP_ROW_HEIGHT = 18;
constexpr float TOGGLE_BOX = 13;
constexpr float FRAME_PAD_Y = 5;
constexpr float FRAME_PAD_X = 8;
constexpr float COUNTER_PAD = 36;  // the summary's right padding while the counter shows
constexpr float BUTTON_HEIGHT = 30;

QFont ui_font(double pixels, int weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QFont counter_font() {
    QFont font = mono_font();
    font.setPixelSize(11);
    return font;
}

float text_width(const QFont& font, const QString& text) {
    return static_cast<float>(QFontMetricsF(font).horizontalAdvance(text));
}

// The height of `text` wrapped at `width`.
float wrapped_height(const QFont& font, const QString& text, float width) {
    // 10000 px leaves the height open so that the wrapping alone decides it; the width is kept at
    // 1 or more for a box narrower than its padding.
    QRectF box =
        QFontMetricsF(font).boundingRect(QRectF(0, 0, std::max(1.0f, width), 10000), Qt::TextWordWrap, text);
    return static_cast<float>(std::ceil(box.height()));
}

// A null `border` gives the fill alone. The half-pixel inset puts a 1 px outline in the middle of
// its pixels, so antialiasing does not smear it over two.
void rounded(QPainter& p, const QRectF& rect, double radius, const QColor& fill, const QColor* border) {
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, fill);
    if (border) {
        p.setPen(*border);
        p.drawPath(path);
    }
}

// A field's frame: 1 px border, then the padding, then the field.
float frame_height(float field) { return 1 + FRAME_PAD_Y + field + FRAME_PAD_Y + 1; }

}  // namespace

CommitBox::CommitBox(TextInput* summary, TextInput* description, QWidget* parent)
    : HitsView(parent), summary_(summary), description_(description) {
    setObjectName("commit-box");
    setMouseTracking(true);
    ui::set_key_context(this, {"CommitBox"});
    for (TextInput* field : {summary_, description_}) {
        // setParent() hides a widget, hence the show() below, and makes this box the field's
        // owner.
        field->setParent(this);
        field->setFont(ui_font(12.5));
        field->show();
        // Every keystroke may bring or take the counter and the warning.
        connect(field, &TextInput::text_changed, this, [this] {
            place_fields();
            update();
        });
    }
    ui::on_action(this, ui::actions::commit_box::Commit, [this] { emit commit_requested(); });
    // From the description, the last field, Tab goes on to the next place that takes focus.
    ui::on_action_unless(this, ui::actions::commit_box::NextField, [this] {
        if (description_->hasFocus()) return false;
        description_->focus();
        return true;
    });
}

// New facts may bring or take the warning about a pushed commit, so the fields and the height are
// worked out again before the repaint.
void CommitBox::set_state(CommitBoxState state) {
    state_ = std::move(state);
    place_fields();
    update();
}

std::optional<std::string> CommitBox::counter_text() const {
    auto count = summary_counter(summary_->text());
    if (!count) return std::nullopt;
    return std::to_string(*count);
}

std::optional<std::string> CommitBox::long_line_warning() const {
    auto line = first_long_line(description_->text());
    if (!line) return std::nullopt;
    return t("commit-body-long", {{"line", *line}, {"max", DESCRIPTION_LINE_LIMIT}});
}

bool CommitBox::shows_pushed_warning() const { return state_.facts.amend && state_.facts.head_pushed; }

std::string CommitBox::button_label() const { return commit_button_label(state_.facts); }

bool CommitBox::button_enabled() const {
    return !state_.facts.committing && !commit_blocker(state_.facts, summary_->text());
}

std::optional<std::string> CommitBox::button_tooltip() const {
    // A commit in progress disables the button by itself, so a disabled button may come without a
    // text; add_hits() allows for that.
    if (button_enabled()) return std::nullopt;
    return commit_blocker(state_.facts, summary_->text());
}

QRectF CommitBox::element_rect(std::string_view id) const {
    const ui::Hit* hit = hits_.find(id);
    return hit ? hit->rect : QRectF();
}

// Stacks the parts from the top down. The top row starts at 1 + 10 = 11 and the summary's frame at
// 11 + 18 + 6 = 35; a field 20 px tall gives a frame of 32, which puts the description's frame at
// 35 + 32 + 6 = 73.
CommitBox::Geometry CommitBox::lay_out(float width) const {
    Geometry g;
    float inner = std::max(0.0f, width - 2 * PADDING);
    float y = 1 + PADDING;  // under the top border
    g.top_row = QRectF(PADDING, y, inner, TOP_ROW_HEIGHT);
    y += TOP_ROW_HEIGHT + GAP;

    // What is left inside a frame: at a width of 280, inner is 260 and the field gets 260 - 2 - 16
    // = 242. place_fields() insets the description by the same amounts, so it wraps as it was
    // measured.
    float field_w = std::max(0.0f, inner - 2 - 2 * FRAME_PAD_X);
    g.summary_frame =
        QRectF(PADDING, y, inner, frame_height(static_cast<float>(summary_->heightForWidth(0))));
    y += static_cast<float>(g.summary_frame.height()) + GAP;
    float description_h = static_cast<float>(description_->heightForWidth(static_cast<int>(field_w)));
    g.description_frame = QRectF(PADDING, y, inner, frame_height(description_h));
    y += static_cast<float>(g.description_frame.height()) + GAP;

    // A warning takes room only while it shows; otherwise its rectangle stays empty and the button
    // moves up.
    if (auto warning = long_line_warning()) {
        float h = wrapped_height(ui_font(11), to_qstring(*warning), inner);
        g.long_line = QRectF(PADDING, y, inner, h);
        y += h + GAP;
    }
    if (shows_pushed_warning()) {
        float h = wrapped_height(ui_font(11), tq("commit-amend-pushed"), inner);
        g.pushed = QRectF(PADDING, y, inner, h);
        y += h + GAP;
    }
    g.button = QRectF(PADDING, y, inner, BUTTON_HEIGHT);
    g.height = y + BUTTON_HEIGHT + PADDING;
    return g;
}

int CommitBox::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(lay_out(static_cast<float>(width)).height));
}

QSize CommitBox::sizeHint() const {
    int w = width() > 0 ? width() : 280;
    return {w, heightForWidth(w)};
}

void CommitBox::place_fields() {
    Geometry g = lay_out(static_cast<float>(width()));
    // While the counter shows, the field gives up 36 px on the right instead of 8, so the summary
    // does not run under it.
    float right_pad = counter_text() ? COUNTER_PAD : FRAME_PAD_X;
    QRectF s = g.summary_frame.adjusted(1 + FRAME_PAD_X, 1 + FRAME_PAD_Y, -1 - right_pad, -1 - FRAME_PAD_Y);
    summary_->setGeometry(s.toAlignedRect());
    QRectF d =
        g.description_frame.adjusted(1 + FRAME_PAD_X, 1 + FRAME_PAD_Y, -1 - FRAME_PAD_X, -1 - FRAME_PAD_Y);
    description_->setGeometry(d.toAlignedRect());
    // Each field's ring goes round the box painted for it.
    ui::set_focus_frame(
        summary_, {ui::outset_to(g.summary_frame, summary_->geometry()), 6, ui::FocusRingShown::Always});
    ui::set_focus_frame(description_, {ui::outset_to(g.description_frame, description_->geometry()), 6,
                                       ui::FocusRingShown::Always});
    // Done here as well as in paintEvent(), so that tooltips and clicks fit the new layout before
    // the next paint.
    add_hits(g);
    int h = static_cast<int>(std::ceil(g.height));
    // The parent may answer by resizing this box, which comes back here through resizeEvent(); an
    // unchanged height ends that round.
    if (h != last_height_) {
        last_height_ = h;
        updateGeometry();
        emit height_changed();
    }
}

void CommitBox::resizeEvent(QResizeEvent*) { place_fields(); }

bool CommitBox::event(QEvent* event) {
    // A field that grows or shrinks asks its parent for a new layout.
    if (event->type() == QEvent::LayoutRequest) {
        // Qt sends LayoutRequest to the parent of a widget that calls updateGeometry(); this box
        // sets no QLayout that would handle it, so it places the fields itself.
        place_fields();
        update();
        return true;
    }
    if (event->type() == QEvent::ToolTip) {
        ui::show_hit_tooltip(hits_, *static_cast<QHelpEvent*>(event), this);
        return true;
    }
    return HitsView::event(event);
}

// Fills the top row from the right and leaves the header what remains, down to nothing. In a row
// from 10 to 270, with the skip toggle 80 wide and the amend toggle 70, skip starts at 190, amend
// at 106, and the header runs from 10 to 92.
void CommitBox::add_hits(const Geometry& g) {
    hits_.clear();
    QFont label = ui_font(11.5);
    // Has to agree with paint_toggle(): the box, a gap of 6 px and the label in the 11.5 font.
    auto toggle_w = [&](const char* id) { return TOGGLE_BOX + 6 + text_width(label, tq(id)); };
    float skip_w = toggle_w("commit-skip-hooks");
    float amend_w = toggle_w("commit-amend");
    QRectF row = g.top_row;
    QRectF skip(row.right() - skip_w, row.top(), skip_w, row.height());
    QRectF amend(skip.left() - 14 - amend_w, row.top(), amend_w, row.height());
    QRectF header(row.left(), row.top(), std::max(0.0, amend.left() - 14 - row.left()), row.height());

    auto& fold = hits_.add("close-composer", header);
    fold.cursor = Qt::PointingHandCursor;
    fold.tooltip = t("composer-hide");
    fold.on_click = [this] { emit fold_clicked(); };

    bool amend_on = amend_enabled(state_.facts);
    auto& amend_hit = hits_.add("amend", amend);
    amend_hit.tooltip = t("commit-amend-tip");
    // A disabled toggle keeps its tooltip but gets neither the pointing hand nor a click handler.
    amend_hit.disabled = !amend_on;
    if (amend_on) {
        amend_hit.cursor = Qt::PointingHandCursor;
        // The flag is not flipped here; the tick changes when set_state() brings new facts.
        amend_hit.on_click = [this] { emit amend_clicked(); };
    }
    auto& skip_hit = hits_.add("no-verify", skip);
    skip_hit.tooltip = t("commit-skip-hooks-tip");
    skip_hit.cursor = Qt::PointingHandCursor;
    skip_hit.on_click = [this] { emit skip_hooks_clicked(); };

    if (counter_text()) {
        // The counter starts 8 + 28 = 36 px from the frame's right edge, the same as COUNTER_PAD,
        // which is what keeps it clear of the field.
        auto& counter = hits_.add(
            "summary-len", QRectF(g.summary_frame.right() - 8 - 28, g.summary_frame.top() + 6, 28, 16));
        counter.tooltip = t("commit-summary-long", {{"max", SUMMARY_LIMIT}});
    }
    auto& button = hits_.add("commit-button", g.button);
    if (button_enabled()) {
        button.cursor = Qt::PointingHandCursor;
        button.on_click = [this] { emit commit_requested(); };
    } else {
        button.disabled = true;
        if (auto blocker = button_tooltip()) button.tooltip = *blocker;
    }
}

void CommitBox::paint_toggle(QPainter& p, const QRectF& rect, std::string_view id, const std::string& text,
                             bool checked, bool enabled) {
    const Palette& pal = tavrine::app::palette();
    QColor color = !enabled ? pal.text_faint : hits_.shows_hover(id) ? pal.text : pal.text_muted;
    QRectF box(rect.left(), rect.center().y() - TOGGLE_BOX / 2, TOGGLE_BOX, TOGGLE_BOX);
    if (checked) {
        rounded(p, box, 3, pal.accent, &pal.accent);
        p.setFont(ui_font(9));
        p.setPen(pal.on_accent);
        p.drawText(box, Qt::AlignCenter, QString::fromUtf8("\u2713"));
    } else {
        rounded(p, box, 3, Qt::transparent, &pal.border_strong);
    }
    p.setFont(ui_font(11.5));
    p.setPen(color);
    p.drawText(QRectF(box.right() + 6, rect.top(), rect.right() - box.right() - 6, rect.height()),
               Qt::AlignVCenter | Qt::AlignLeft, to_qstring(text));
}

void CommitBox::paintEvent(QPaintEvent*) {
    const Palette& pal = tavrine::app::palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), pal.panel);
    p.fillRect(QRectF(0, 0, width(), 1), pal.border);
    Geometry g = lay_out(static_cast<float>(width()));
    // Has to come before the element_rect() calls below, which read their rectangles from hits_.
    add_hits(g);

    // The fold header.
    QRectF header = element_rect("close-composer");
    QColor header_color = hits_.shows_hover("close-composer") ? pal.text : pal.text_muted;
    paint_icon(p, QRectF(header.left(), header.center().y() - 6, 12, 12), Icon::ChevronDown, pal.text_faint);
    p.setFont(ui_font(11.5, QFont::DemiBold));
    p.setPen(header_color);
    // The icon's 12 px and a gap of 6 come off the width, which is kept from going negative when
    // the toggles crowd the header out.
    QRectF title(header.left() + 12 + 6, header.top(), std::max(0.0, header.width() - 18), header.height());
    p.drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(p.font()).elidedText(tq("composer-title"), Qt::ElideRight, title.width()));
    paint_toggle(p, element_rect("amend"), "amend", t("commit-amend"), state_.facts.amend,
                 amend_enabled(state_.facts));
    paint_toggle(p, element_rect("no-verify"), "no-verify", t("commit-skip-hooks"), state_.facts.skip_hooks,
                 true);

    // The fields' frames; the fields paint themselves.
    for (const QRectF& frame : {g.summary_frame, g.description_frame})
        rounded(p, frame, 6, pal.sunken, &pal.border);
    if (auto counter = counter_text()) {
        QRectF at = element_rect("summary-len");
        p.setFont(counter_font());
        p.setPen(pal.warning);
        p.drawText(at, Qt::AlignTop | Qt::AlignRight, to_qstring(*counter));
    }

    // The same font and width lay_out() measured both warnings with; a change here alone could
    // make the text overflow its rectangle.
    p.setFont(ui_font(11));
    if (auto warning = long_line_warning()) {
        p.setPen(pal.text_muted);
        p.drawText(g.long_line, Qt::TextWordWrap, to_qstring(*warning));
    }
    if (shows_pushed_warning()) {
        p.setPen(pal.warning);
        p.drawText(g.pushed, Qt::TextWordWrap, tq("commit-amend-pushed"));
    }

    // The button: its label and the key hint, centred together.
    bool enabled = button_enabled();
    QColor fill = enabled ? pal.accent : pal.hover;
    if (enabled && hits_.shows_hover("commit-button")) fill = with_alpha(fill, 0.9f);
    rounded(p, g.button, 6, fill, nullptr);
    QColor text_color = enabled ? pal.on_accent : pal.text_muted;
    QFont label_font = ui_font(12.5, QFont::DemiBold);
    QFont hint_font = ui_font(10.5);
    QString label = to_qstring(button_label());
    QString hint = to_qstring(state_.commit_hint);
    float label_w = text_width(label_font, label);
    float hint_w = hint.isEmpty() ? 0 : text_width(hint_font, hint);
    float total = label_w + (hint.isEmpty() ? 0 : 8 + hint_w);
    // Centres label, gap and hint as one. A label of 60 and a hint of 20 make 88, so around a
    // centre of 140 the label starts at 96 and the hint at 164.
    float x = static_cast<float>(g.button.center().x()) - total / 2;
    p.setFont(label_font);
    p.setPen(text_color);
    p.drawText(QRectF(x, g.button.top(), label_w + 1, g.button.height()), Qt::AlignVCenter | Qt::AlignLeft,
               label);
    if (!hint.isEmpty()) {
        QColor faded = text_color;
        // Scales the alpha rather than setting it, so a colour that is already translucent stays
        // in proportion.
        faded.setAlphaF(faded.alphaF() * 0.7f);
        p.setFont(hint_font);
        p.setPen(faded);
        p.drawText(QRectF(x + label_w + 8, g.button.top(), hint_w + 1, g.button.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, hint);
    }
}

}  // namespace tavrine::app
