/*
 * Draws a scrollable list of menu rows on a card with a shadow and runs the row chosen by mouse or
 * keyboard. The rows are set first, which sizes the panel and clamps the scroll offset; opening
 * then places it inside its parent. Painting and hit testing take row positions from the same
 * function, so they agree at any scroll offset. The pointer and the arrow keys share one hovered
 * index, and both a click and Return go through the same activation check.
 */
#include "workspace/tab_menu.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <array>

#include "services/fonts.h"
#include "services/theme.h"
#include "ui/floating_card.h"
#include "ui/scrollbar.h"

namespace tavrine::app {

namespace {

constexpr int PAD_Y = 4;        // above the first row and below the last
constexpr int ROW_HEIGHT = 26;  // 5 px above and below the text
constexpr int SEPARATOR = 9;    // 1 px line with 4 px either side
constexpr int MARGIN_X = 4;     // between the panel's edge and a row's highlight
constexpr int INSET_X = 10;     // between a row's highlight and its text
constexpr qreal RADIUS = 8;
// Room around the panel for its shadow, inside the widget: the shadow falls downwards.
constexpr int SHADOW_TOP = 4, SHADOW_SIDE = 12, SHADOW_BOTTOM = 24;

const std::array<ui::BoxShadow, 2>& shadows() {
    static const std::array<ui::BoxShadow, 2> list = {ui::BoxShadow{{0, 10}, 15, -3, QColor(0, 0, 0, 26)},
                                                      ui::BoxShadow{{0, 4}, 6, -4, QColor(0, 0, 0, 26)}};
    return list;
}

QFont sized(const QFont&, qreal px, int weight = QFont::Normal) { return interface_font(px, weight); }

}  // namespace

// Lets the overlay scrollbar read and move the panel's own offset, so there is no second scroll
// position to keep in step. The viewport is the card less its top and bottom padding.
class MenuScrollSource final : public ui::ScrollSource {
public:
    explicit MenuScrollSource(MenuPanel* panel) : panel_(panel) {}
    [[nodiscard]] float viewport_height() const override {
        return static_cast<float>(panel_->box().height() - 2 * PAD_Y);
    }
    [[nodiscard]] float max_offset() const override { return panel_->max_offset(); }
    [[nodiscard]] float offset() const override { return panel_->offset_; }
    void set_offset(float offset) override { panel_->set_offset(offset); }

private:
    MenuPanel* panel_;
};

MenuPanel::MenuPanel(const QString& element_id, QWidget* parent)
    : QWidget(parent), scroll_state_(std::make_shared<ui::ScrollbarState>()) {
    setObjectName(element_id);
    // Without tracking, move events would arrive only while a button is held, and rows would not
    // light up under a passing pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    scrollbar_ = new ui::OverlayScrollbar(std::make_unique<MenuScrollSource>(this), scroll_state_, this);
    hide();
}

MenuPanel::~MenuPanel() = default;

int MenuPanel::row_height(const MenuRow& row) const { return row.separator ? SEPARATOR : ROW_HEIGHT; }

int MenuPanel::content_height() const {
    int total = 0;
    for (const MenuRow& row : rows_) total += row_height(row);
    return total;
}

// How far the list can scroll: 20 plain rows are 520 px high, and a maximum height of 400 leaves
// 392 for the list, so the limit is 128. It is 0 when the rows fit.
float MenuPanel::max_offset() const {
    int list = std::min(content_height(), max_height_ - 2 * PAD_Y);
    return static_cast<float>(std::max(0, content_height() - list));
}

void MenuPanel::set_offset(float offset) {
    offset_ = std::clamp(offset, 0.0f, max_offset());
    update();
    scrollbar_->update();
}

// The size includes the shadow's room. Without a fixed width, a 100 px label needs 128 px, and a
// 30 px key text brings that to 182. Rounding up keeps a label from being elided over a fraction
// of a pixel. The detail text is not measured.
QSize MenuPanel::sizeHint() const {
    int width = width_;
    if (width <= 0) {
        QFontMetricsF label(sized(font(), 12.5)), key(sized(font(), 10));
        qreal widest = 0;
        for (const MenuRow& row : rows_) {
            if (row.separator) continue;
            qreal w = label.horizontalAdvance(row.label) + 2 * (MARGIN_X + INSET_X);
            if (row.key) w += 8 + key.horizontalAdvance(*row.key) + 16;
            widest = std::max(widest, w);
        }
        width = std::max(min_width_, static_cast<int>(std::ceil(widest)));
    }
    int height = std::min(content_height() + 2 * PAD_Y, max_height_);
    return {width + 2 * SHADOW_SIDE, height + SHADOW_TOP + SHADOW_BOTTOM};
}

// The fields must be set before the resize and the clamp, which both read them. The hovered index
// belonged to the old rows and is dropped, while the scroll offset is kept as far as the new rows
// allow.
void MenuPanel::set_rows(std::vector<MenuRow> rows, int fixed_width, int min_width, int max_height) {
    rows_ = std::move(rows);
    width_ = fixed_width;
    min_width_ = min_width;
    max_height_ = max_height;
    hovered_.reset();
    resize(sizeHint());
    set_offset(offset_);
    const QRect inner = box();
    scrollbar_->setGeometry(inner.right() - ui::SCROLLBAR_WIDTH - 1, inner.top() + PAD_Y, ui::SCROLLBAR_WIDTH,
                            inner.height() - 2 * PAD_Y);
    update();
}

void MenuPanel::open_at(QPoint anchor, bool from_right) {
    QWidget* host = parentWidget();
    QSize size = sizeHint();
    // The card (the widget less its shadow's room) is what must stay inside the window.
    const QSize card(size.width() - 2 * SHADOW_SIDE, size.height() - SHADOW_TOP - SHADOW_BOTTOM);
    // With `from_right`, a 200 px card anchored at x 500 starts at 300, and the widget itself at
    // 288 because of the shadow's room.
    QRect box(QPoint(from_right ? anchor.x() - card.width() : anchor.x(), anchor.y()), card);
    if (host) box = ui::fit_into(box, host->rect());
    setGeometry(box.adjusted(-SHADOW_SIDE, -SHADOW_TOP, SHADOW_SIDE, SHADOW_BOTTOM));
    show();
    raise();
}

// Rows are stacked from the top padding and shifted by the offset in whole pixels: scrolled by 30,
// the third of three plain rows starts at 8 - 30 + 52 = 30. An index past the end gives a
// rectangle of height 0.
QRect MenuPanel::row_rect(size_t index) const {
    int y = SHADOW_TOP + PAD_Y - static_cast<int>(offset_);
    for (size_t i = 0; i < index && i < rows_.size(); ++i) y += row_height(rows_[i]);
    int h = index < rows_.size() ? row_height(rows_[index]) : 0;
    return {SHADOW_SIDE + MARGIN_X, y, width() - 2 * SHADOW_SIDE - 2 * MARGIN_X, h};
}

// Points in the padding are refused first, since a row scrolled partly out of view still has a
// rectangle there. Separators, headings and disabled rows are returned too; callers sort them out.
std::optional<size_t> MenuPanel::row_at(QPoint pos) const {
    QRect list = box().adjusted(0, PAD_Y, 0, -PAD_Y);
    if (!list.contains(pos)) return std::nullopt;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (row_rect(i).contains(pos)) return i;
    return std::nullopt;
}

void MenuPanel::activate(size_t index) {
    if (index >= rows_.size()) return;
    const MenuRow& row = rows_[index];
    if (row.separator || row.heading || !row.enabled || !row.run) return;
    auto run = row.run;  // the run may rebuild or close this panel
    run();
}

void MenuPanel::paintEvent(QPaintEvent*) {
    const Palette& p = app::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF box = this->box();
    ui::paint_card(painter, box, RADIUS, shadows());
    painter.save();
    QPainterPath clip;
    // Keeps half-scrolled rows out of the padding and off the card's border.
    clip.addRoundedRect(box.adjusted(1, PAD_Y, -1, -PAD_Y), RADIUS - 1, RADIUS - 1);
    painter.setClipPath(clip);
    const QFont label_font = sized(font(), 12.5), detail_font = sized(font(), 11),
                key_font = sized(font(), 10);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const MenuRow& row = rows_[i];
        QRectF r = row_rect(i);
        if (r.bottom() < box.top() || r.top() > box.bottom()) continue;
        if (row.separator) {
            painter.fillRect(QRectF(box.left(), r.top() + 4, box.width(), 1), p.border);
            continue;
        }
        bool hot = row.enabled && !row.heading && hovered_ == i;
        if (row.selected || hot) {
            painter.setPen(Qt::NoPen);
            // The selected fill wins over the hover fill when a row is both.
            painter.setBrush(row.selected ? p.selection : p.hover);
            painter.drawRoundedRect(r, 5, 5);
        }
        QRectF text = r.adjusted(INSET_X, 0, -INSET_X, 0);
        // The key text is placed first because it narrows the label: of 180 px, a 30 px key and
        // its 8 px gap leave 142.
        if (row.key) {
            painter.setFont(key_font);
            painter.setPen(p.text_faint);
            qreal w = QFontMetricsF(key_font).horizontalAdvance(*row.key);
            painter.drawText(QRectF(text.right() - w, text.top(), w, text.height()), Qt::AlignVCenter,
                             *row.key);
            text.setRight(text.right() - w - 8);
        }
        QFont font = row.heading ? sized(this->font(), 11, QFont::DemiBold) : label_font;
        painter.setFont(font);
        painter.setPen(row.heading ? p.text_faint : row.enabled ? p.text : p.text_faint);
        QFontMetricsF metrics(font);
        QString shown = metrics.elidedText(row.label, Qt::ElideRight, text.width());
        painter.drawText(text, Qt::AlignVCenter, shown);
        // The detail starts 6 px after the label as drawn, so an elided label counts with its
        // shortened width.
        if (!row.detail.isEmpty()) {
            qreal used = metrics.horizontalAdvance(shown) + 6;
            QRectF rest = text.adjusted(used, 0, 0, 0);
            painter.setFont(detail_font);
            painter.setPen(p.text_faint);
            painter.drawText(rest, Qt::AlignVCenter,
                             QFontMetricsF(detail_font).elidedText(row.detail, Qt::ElideRight, rest.width()));
        }
    }
    painter.restore();
}

void MenuPanel::mouseMoveEvent(QMouseEvent* event) {
    auto at = row_at(event->position().toPoint());
    // Rows that cannot be chosen are tracked as hovered as well, but they keep the arrow cursor
    // and get no hover fill.
    if (at != hovered_) {
        hovered_ = at;
        bool pointing = at && rows_[*at].enabled && !rows_[*at].separator && !rows_[*at].heading;
        setCursor(pointing ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

QRect MenuPanel::box() const {
    return rect().adjusted(SHADOW_SIDE, SHADOW_TOP, -SHADOW_SIDE, -SHADOW_BOTTOM);
}

void MenuPanel::mousePressEvent(QMouseEvent* event) {
    // The shadow's room is not the panel's.
    if (!box().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->accept();
}

// The row under the release is the one that runs, whichever row was pressed. The event is accepted
// first, before the row's action can close the panel.
void MenuPanel::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    if (auto at = row_at(event->position().toPoint())) activate(*at);
}

// One wheel notch is 120 units and moves three rows, 78 px. The event is accepted even at either
// end, so the content beneath does not scroll instead.
void MenuPanel::wheelEvent(QWheelEvent* event) {
    set_offset(offset_ - static_cast<float>(event->angleDelta().y()) / 120.0f * ROW_HEIGHT * 3);
    event->accept();
}

void MenuPanel::leaveEvent(QEvent*) {
    hovered_.reset();
    update();
}

void MenuPanel::keyPressEvent(QKeyEvent* event) {
    auto selectable = [&](size_t i) { return rows_[i].enabled && !rows_[i].separator && !rows_[i].heading; };
    const int n = static_cast<int>(rows_.size());
    auto step = [&](int direction) {
        // With nothing hovered, Down starts before the first row and Up after the last, so the
        // first step lands on row 0 or n - 1. The walk wraps round and gives up after n tries when
        // no row can be chosen; an empty list never reaches the modulo.
        int i = hovered_ ? static_cast<int>(*hovered_) : (direction > 0 ? -1 : n);
        for (int k = 0; k < n; ++k) {
            i = (i + direction + n) % n;
            if (selectable(static_cast<size_t>(i))) {
                hovered_ = static_cast<size_t>(i);
                update();
                return;
            }
        }
    };
    switch (event->key()) {
    case Qt::Key_Down: step(1); break;
    case Qt::Key_Up: step(-1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (hovered_) activate(*hovered_);
        break;
    case Qt::Key_Escape: emit escaped(); break;
    // Other keys get the default handling, and returning here skips the accept below.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

}  // namespace tavrine::app
