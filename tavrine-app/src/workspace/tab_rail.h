// The tab rail of the Left layout: a title strip with the window's buttons, the heading, the scrolling
// list of repository rows, and a bottom bar that opens a repository, the settings and the application
// menus. Narrow (84 px or less) it shows only each tab's coloured initial, with a tooltip.
#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "workspace/tab_paint.h"
#include "workspace/window_chrome.h"

namespace tavrine::app {

namespace ui {
class OverlayScrollbar;
struct ScrollbarState;
}  // namespace ui

class Workspace;
class RepoView;

struct RailRow : TabCell {
    QRectF avatar, close;  // in the rail's coordinates, scrolled
    QString head_label;
    uint64_t count = 0;  // uncommitted changes
};

class TabRail : public QWidget {
    Q_OBJECT
public:
    explicit TabRail(Workspace& workspace, QWidget* parent);
    ~TabRail() override;

    // Reads the tabs again for a rail `width` px wide and repaints.
    void refresh(float width, bool collapsed);

    [[nodiscard]] bool collapsed() const { return collapsed_; }
    [[nodiscard]] const std::vector<RailRow>& rows() const { return rows_; }
    // "rail-titlebar", "rail-tabs", "rail-open", "rail-settings", "window-menu", "window-minimize",
    // "window-maximize", "window-close"; empty when not shown.
    [[nodiscard]] QRectF element(const QString& id) const;
    [[nodiscard]] QString hit(QPointF pos) const;
    [[nodiscard]] bool heading_shown() const { return !collapsed_; }
    [[nodiscard]] std::optional<size_t> hovered_row() const { return hover_.tab; }
    [[nodiscard]] float scroll_offset() const { return offset_; }
    [[nodiscard]] float max_offset() const;
    void set_offset(float offset);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void lay_out();
    [[nodiscard]] std::optional<size_t> row_at(QPointF pos) const;
    void set_hover(QPointF pos);

    Workspace& workspace_;
    bool collapsed_ = false;
    std::vector<RailRow> rows_;
    QRectF title_, heading_, list_, bottom_, open_, settings_, menu_;
    WindowButtons window_buttons_{};
    bool buttons_shown_ = true;
    float offset_ = 0;
    TabHover hover_;
    QString pressed_id_;
    TabPress press_;
    std::shared_ptr<ui::ScrollbarState> scroll_state_;
    ui::OverlayScrollbar* scrollbar_ = nullptr;
};

}  // namespace tavrine::app
