// The menu of a conflicted file's Resolve button: keep our side, keep theirs, or put the conflict
// markers back. A frameless child of the window, drawn over everything, that closes on a press anywhere
// outside it and lets that press go on to what it hit.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>

#include "ui/hits.h"

namespace tavrine::app {

class DiffView;
class ResolveMenuShadow;

enum class ResolveChoice : uint8_t { Ours = 0, Theirs = 1, Redo = 2 };

inline constexpr float RESOLVE_MENU_MIN_WIDTH = 220;

class ResolveMenu : public QWidget {
    Q_OBJECT
public:
    // `position` in the coordinates of `window`: the menu's top-right corner goes 24 right of and 16
    // below it, moved inside the window.
    ResolveMenu(const DiffView& view, std::string path, QPoint position, QWidget* window);
    ~ResolveMenu() override;

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const ui::Hits& hits() const { return hits_; }
    // The item rectangles in the menu's coordinates, by element id.
    [[nodiscard]] QRectF item_rect(std::string_view id) const;
    // Places it again (the window was resized).
    void place();

signals:
    void chosen(tavrine::app::ResolveChoice choice);
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        std::string id, label;
        ResolveChoice choice;
        QRectF rect;
    };
    void build_hits();
    [[nodiscard]] bool busy() const;

    const DiffView& view_;
    std::string path_;
    QPoint position_;
    std::vector<Item> items_;
    float separator_y_ = 0;
    ui::Hits hits_;
    QPointer<ResolveMenuShadow> shadow_;
};

}  // namespace tavrine::app
