// The list inside the keyboard popups (the branch picker, the command palette): rows of one height, of
// which a fixed number at most are in view; the selection is scrolled into view at the edge it moves
// towards, and only the rows in view are painted. The popup owns the rows' content and paints each row
// through a callback; the list keeps the scroll offset, the hovered row and the press.
#pragma once

#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QPainter;

namespace tavrine::app::ui {

struct ScrollbarState;
class OverlayScrollbar;
class Tooltip;

inline constexpr double POPUP_ROW_HEIGHT = 30;

// Where a row that is brought into view ends up: at the top or at the bottom edge of the viewport.
enum class ScrollEdge : bool { Top, Bottom };

// The vertical scroll of `rows` equal rows, of which at most `max_visible` are in view. Pure.
struct PopupScroll {
    size_t rows = 0;
    size_t max_visible = 10;
    double row_height = POPUP_ROW_HEIGHT;
    double offset = 0;  // from the first row's top; 0 to max_offset()

    [[nodiscard]] double viewport() const;
    [[nodiscard]] double max_offset() const;
    // Brings `row` into view at `edge`; a row already wholly in view leaves the offset alone.
    void reveal(size_t row, ScrollEdge edge);
    void scroll_by(double pixels);
    // New rows: the offset is clamped to the new range.
    void set_rows(size_t count);
    // The rows that meet the viewport, [first, last).
    [[nodiscard]] std::pair<size_t, size_t> visible() const;
    // The row under a point `y` px below the viewport's top, none below the last row.
    [[nodiscard]] std::optional<size_t> row_at(double y) const;
};

class PopupList : public QWidget {
    Q_OBJECT
public:
    // Paints row `row` in `rect` (widget coordinates); `hovered` when the pointer is over it.
    using RowPainter = std::function<void(QPainter& painter, const QRectF& rect, size_t row, bool hovered)>;

    explicit PopupList(size_t max_visible, QWidget* parent = nullptr);
    ~PopupList() override;

    void set_row_painter(RowPainter painter) { painter_ = std::move(painter); }
    // A left press on a row, at `at` in widget coordinates.
    void set_on_press(std::function<void(size_t row, QPointF at)> on_press) {
        on_press_ = std::move(on_press);
    }
    // The pointer came over a row or left it (none: it is over no row).
    void set_on_hover(std::function<void(std::optional<size_t> row)> on_hover) {
        on_hover_ = std::move(on_hover);
    }

    // The tooltip at `at` over row `row`, when that part of the row has one.
    using RowTooltip = std::function<std::function<std::unique_ptr<Tooltip>()>(size_t row, QPointF at)>;
    void set_row_tooltip(RowTooltip tooltip) { tooltip_ = std::move(tooltip); }

    // The number of rows; the list's height follows: min(rows, max_visible) rows.
    void set_rows(size_t count);
    void reveal(size_t row, ScrollEdge edge);
    [[nodiscard]] const PopupScroll& scroll() const { return scroll_; }
    [[nodiscard]] std::optional<size_t> hovered() const { return hovered_; }
    // The rows the last paint built.
    [[nodiscard]] std::pair<size_t, size_t> painted() const { return painted_; }
    // The rectangle of row `row` at the current offset, in widget coordinates.
    [[nodiscard]] QRectF row_rect(size_t row) const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void hover_at(std::optional<QPointF> point);
    void scrolled();

    PopupScroll scroll_;
    RowPainter painter_;
    std::function<void(size_t, QPointF)> on_press_;
    std::function<void(std::optional<size_t>)> on_hover_;
    RowTooltip tooltip_;
    std::optional<size_t> hovered_;
    std::optional<QPointF> pointer_;
    std::pair<size_t, size_t> painted_{0, 0};
    std::shared_ptr<ScrollbarState> bar_state_;
    OverlayScrollbar* bar_ = nullptr;
};

}  // namespace tavrine::app::ui
