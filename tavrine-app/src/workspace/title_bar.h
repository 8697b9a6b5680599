// The title bar of the Top layout: the menu button, the scrolling strip of repository tabs, the button
// that opens another repository, the "All repositories" chevron shown while the tabs overflow, and the
// window's own buttons at the right. Custom-painted from the window's fields each time it is laid out;
// empty stretches of it move the window, a double click there maximises it.
#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "workspace/tab_paint.h"
#include "workspace/window_chrome.h"

namespace tavrine::app {

class Workspace;
class RepoView;

// One tab of the strip as laid out and drawn.
struct StripTab : TabCell {
    QRectF badge, name_area, slot;  // in the bar's coordinates, scrolled
    std::optional<QString> label;
    bool changed = false;       // uncommitted changes: the dot (hidden while hovered)
    bool close_always = false;  // the × shows without hover: the active tab, clean
    std::optional<int> number;  // number mode: the digit in the slot
};

class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(Workspace& workspace, QWidget* parent);

    // Reads the tabs and the window's fields again, lays the bar out and repaints it.
    void refresh();
    // Brings the active tab into view at the next layout.
    void reveal_active() { reveal_ = true; }

    [[nodiscard]] const std::vector<StripTab>& tabs() const { return tabs_; }
    // A painted element's rectangle by its element id ("add-tab", "tab-menu", "window-menu",
    // "window-minimize", "window-maximize", "window-close", "tab-strip"); empty when not shown.
    [[nodiscard]] QRectF element(const QString& id) const;
    [[nodiscard]] QRectF close_rect(size_t index) const;
    // Whether the × or the dot of a tab is painted right now (hover included).
    [[nodiscard]] bool close_shown(size_t index) const;
    [[nodiscard]] bool dot_shown(size_t index) const;
    [[nodiscard]] bool tab_menu_shown() const { return overflow_ > 0; }
    [[nodiscard]] qreal strip_offset() const { return offset_; }
    [[nodiscard]] std::optional<size_t> hovered_tab() const { return hover_.tab; }
    // The element id under `pos`, "titlebar" for its empty stretches.
    [[nodiscard]] QString hit(QPointF pos) const;

    [[nodiscard]] QSize sizeHint() const override;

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
    void set_hover(QPointF pos);
    [[nodiscard]] std::optional<size_t> tab_at(QPointF pos) const;
    [[nodiscard]] bool full_screen() const;

    Workspace& workspace_;
    std::vector<StripTab> tabs_;
    QRectF strip_, menu_button_, add_tab_, tab_menu_;
    WindowButtons window_buttons_{};
    bool buttons_shown_ = true;
    qreal offset_ = 0, overflow_ = 0;
    bool reveal_ = true;
    TabHover hover_;
    QString pressed_id_;  // the element a left press began on
    TabPress press_;
    std::optional<size_t> middle_on_;
};

}  // namespace tavrine::app
