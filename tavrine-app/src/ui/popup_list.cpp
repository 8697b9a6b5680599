/*
 * Scroll arithmetic for equal rows, and the widget that feeds it with wheel, pointer and scrollbar
 * input. PopupScroll turns offsets and points into row numbers; PopupList paints the rows it
 * reports and passes presses and hover changes to callbacks. Both the list and its scrollbar work
 * on one PopupScroll, so there is a single offset. The row count has to be set before a row is
 * revealed, since rows beyond the count are ignored.
 */
#include "ui/popup_list.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "ui/scrollbar.h"
#include "ui/tooltip.h"

namespace tavrine::app::ui {

double PopupScroll::viewport() const { return static_cast<double>(std::min(rows, max_visible)) * row_height; }

double PopupScroll::max_offset() const {
    return std::max(0.0, static_cast<double>(rows) * row_height - viewport());
}

void PopupScroll::reveal(size_t row, ScrollEdge edge) {
    if (row >= rows) return;
    double top = static_cast<double>(row) * row_height;
    double bottom = top + row_height;
    // Half a pixel of slack: a row cut by rounding alone counts as in view.
    if (top >= offset - 0.5 && bottom <= offset + viewport() + 0.5) return;
    // With 20 rows of 30 px and 10 in view, revealing row 12 at the bottom gives 390 - 300 = 90.
    // At the top it would give 360, which the clamp lowers to 300, the largest offset.
    offset = edge == ScrollEdge::Top ? top : bottom - viewport();
    offset = std::clamp(offset, 0.0, max_offset());
}

void PopupScroll::scroll_by(double pixels) { offset = std::clamp(offset + pixels, 0.0, max_offset()); }

void PopupScroll::set_rows(size_t count) {
    rows = count;
    offset = std::clamp(offset, 0.0, max_offset());
}

// Rows cut by an edge count too: at offset 45 with a 300 px viewport the result is [1, 12), eleven
// rows although ten fit.
std::pair<size_t, size_t> PopupScroll::visible() const {
    if (rows == 0 || row_height <= 0) return {0, 0};
    auto first = static_cast<size_t>(std::floor(offset / row_height));
    auto last = static_cast<size_t>(std::ceil((offset + viewport()) / row_height));
    // Keeps the lower bound of the clamp below from exceeding its upper bound, which std::clamp
    // requires.
    first = std::min(first, rows);
    return {first, std::clamp(last, first, rows)};
}

// Points outside the viewport are refused before the division, so a negative value never reaches
// the unsigned cast. At offset 45, y = 20 gives 65 / 30, row 2.
std::optional<size_t> PopupScroll::row_at(double y) const {
    if (y < 0 || y >= viewport() || row_height <= 0) return std::nullopt;
    auto row = static_cast<size_t>(std::floor((y + offset) / row_height));
    if (row >= rows) return std::nullopt;
    return row;
}

namespace {

// Lets the scrollbar read and move the list's own offset, converting between its floats and the
// list's doubles. Offsets coming from the bar are clamped here, as they bypass scroll_by.
class ListScrollSource final : public ScrollSource {
public:
    ListScrollSource(PopupScroll& scroll, QWidget* list) : scroll_(scroll), list_(list) {}
    [[nodiscard]] float viewport_height() const override { return static_cast<float>(scroll_.viewport()); }
    [[nodiscard]] float max_offset() const override { return static_cast<float>(scroll_.max_offset()); }
    [[nodiscard]] float offset() const override { return static_cast<float>(scroll_.offset); }
    void set_offset(float offset) override {
        scroll_.offset = std::clamp(static_cast<double>(offset), 0.0, scroll_.max_offset());
        list_->update();
    }

private:
    PopupScroll& scroll_;
    QWidget* list_;
};

}  // namespace

PopupList::PopupList(size_t max_visible, QWidget* parent)
    : QWidget(parent), bar_state_(std::make_shared<ScrollbarState>()) {
    scroll_.max_visible = max_visible;
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    // Clicking a row must not take the keyboard focus from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    bar_ = new OverlayScrollbar(std::make_unique<ListScrollSource>(scroll_, this), bar_state_, this);
    setFixedHeight(0);
}

PopupList::~PopupList() = default;

void PopupList::set_rows(size_t count) {
    // The count goes first: the height is derived from it, and the hovered row is then looked up
    // against the new rows and clamped offset. The repaint is unconditional because the rows may
    // differ even when the hovered index does not.
    scroll_.set_rows(count);
    setFixedHeight(static_cast<int>(std::lround(scroll_.viewport())));
    hover_at(pointer_);
    update();
}

void PopupList::reveal(size_t row, ScrollEdge edge) {
    double before = scroll_.offset;
    scroll_.reveal(row, edge);
    if (scroll_.offset != before) scrolled();
}

QRectF PopupList::row_rect(size_t row) const {
    return QRectF(0, static_cast<double>(row) * scroll_.row_height - scroll_.offset, width(),
                  scroll_.row_height);
}

QSize PopupList::sizeHint() const {
    return QSize(QWidget::sizeHint().width(), static_cast<int>(std::lround(scroll_.viewport())));
}

void PopupList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painted_ = scroll_.visible();
    if (!painter_) return;
    for (size_t row = painted_.first; row < painted_.second; ++row)
        painter_(painter, row_rect(row), row, hovered_ == row);
    // The scrollbar lies over the rows and is repainted with them; asking for its repaint from here
    // would repaint the rows beneath it, and so on every frame for as long as the list is shown.
}

void PopupList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    event->accept();
    if (auto row = scroll_.row_at(event->position().y()); row && on_press_)
        on_press_(*row, event->position());
}

void PopupList::mouseMoveEvent(QMouseEvent* event) { hover_at(event->position()); }

void PopupList::leaveEvent(QEvent*) { hover_at(std::nullopt); }

void PopupList::wheelEvent(QWheelEvent* event) {
    double dy = -wheel_pixels(*event, 3, scroll_.row_height);
    double before = scroll_.offset;
    scroll_.scroll_by(dy);
    if (scroll_.offset != before) {
        // Only a wheel step that moved the list is consumed; at either end the event is ignored so
        // that Qt can offer it to the parent widget.
        event->accept();
        scrolled();
    } else {
        event->ignore();
    }
}

bool PopupList::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        auto row = scroll_.row_at(help->pos().y());
        TooltipBuilder builder = row && tooltip_ ? tooltip_(*row, QPointF(help->pos())) : TooltipBuilder();
        if (builder)
            show_tooltip(builder, help->globalPos(), this,
                         [this, row](QPoint at) { return scroll_.row_at(at.y()) == row; });
        else
            hide_tooltip();
        return true;
    }
    return QWidget::event(event);
}

void PopupList::hover_at(std::optional<QPointF> point) {
    // Stored even when the row stays the same, because scrolled() and set_rows() repeat the lookup
    // from this point when the rows move under a resting pointer. With the pointer at y = 20,
    // scrolling from 0 to 30 changes the hovered row from 0 to 1.
    pointer_ = point;
    std::optional<size_t> row = point ? scroll_.row_at(point->y()) : std::nullopt;
    if (row == hovered_) return;
    hovered_ = row;
    if (on_hover_) on_hover_(row);
    update();
}

void PopupList::scrolled() {
    hover_at(pointer_);
    // hover_at repaints only when the hovered row changes, but a new offset moves the rows in any
    // case.
    update();
}

}  // namespace tavrine::app::ui
