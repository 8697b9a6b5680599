// The window's menus: panels drawn as children of the window above its content, not separate popup
// windows, so that a press outside reaches its target as well as closing the menu (the window's event
// filter closes them). One panel type serves the "All repositories" list, a tab's context menu and the
// application menus of the menu button.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrine::app {

namespace ui {
class OverlayScrollbar;
struct ScrollbarState;
}  // namespace ui

struct MenuRow {
    QString id;  // the row's element id
    QString label;
    QString detail;              // a muted second text after the label (a tab's branch), may be empty
    std::optional<QString> key;  // the keystroke or shortcut text at the right
    bool enabled = true;
    bool separator = false;  // a divider line; the other fields are unused
    bool heading = false;    // a section title that cannot be chosen
    bool selected = false;   // drawn highlighted while not hovered (the active tab's row)
    std::function<void()> run;
};

class MenuPanel : public QWidget {
    Q_OBJECT
public:
    MenuPanel(const QString& element_id, QWidget* parent);
    ~MenuPanel() override;

    // `width` fixed when above 0, else at least `min_width` and as wide as the rows need; the list
    // scrolls past `max_height`.
    void set_rows(std::vector<MenuRow> rows, int fixed_width, int min_width, int max_height);
    // Shows the panel with its top-left corner (or top-right, `from_right`) at `anchor` in the
    // parent's coordinates, moved to stay inside the parent.
    void open_at(QPoint anchor, bool from_right);
    [[nodiscard]] const std::vector<MenuRow>& rows() const { return rows_; }
    // A row's rectangle in the panel's coordinates at the current scroll position.
    [[nodiscard]] QRect row_rect(size_t index) const;
    [[nodiscard]] std::optional<size_t> row_at(QPoint pos) const;
    // The panel itself, inside the room its shadow takes.
    [[nodiscard]] QRect box() const;
    [[nodiscard]] float scroll_offset() const { return offset_; }
    [[nodiscard]] float max_offset() const;
    [[nodiscard]] ui::OverlayScrollbar* scrollbar() const { return scrollbar_; }
    // Runs an enabled row as a click on it would.
    void activate(size_t index);

    [[nodiscard]] QSize sizeHint() const override;

signals:
    // Escape was pressed in the panel; its owner closes it.
    void escaped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class MenuScrollSource;
    [[nodiscard]] int content_height() const;
    [[nodiscard]] int row_height(const MenuRow& row) const;
    void set_offset(float offset);

    std::vector<MenuRow> rows_;
    int width_ = 0, min_width_ = 0, max_height_ = 0;
    float offset_ = 0;
    std::optional<size_t> hovered_;
    std::shared_ptr<ui::ScrollbarState> scroll_state_;
    ui::OverlayScrollbar* scrollbar_ = nullptr;
};

}  // namespace tavrine::app
