// The views that follow the pointer while something is dragged: the empty `DragGhost` of the resize
// handles, and the floating chip a repository tab shows while it is dragged in the tab strip or rail.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

#include "ui/floating_card.h"

namespace tavrine::app::ui {

// The drag image of the resize handles: draws nothing and takes no room, so nothing follows the pointer.
class DragGhost : public QWidget {
    Q_OBJECT
public:
    explicit DragGhost(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {0, 0}; }
    // The pixmap for a drag that shows nothing.
    [[nodiscard]] static QPixmap image();
};

// A repository tab while it is dragged; the window matches `id` against its tabs.
struct DraggedTab {
    QString name;                  // the tab's display name
    std::array<uint32_t, 2> id{};  // the tab's repository view, in two halves
    QColor color;                  // the tab's colour
};

// The first character of a tab's name in upper case ("éclair" gives "É", "ßx" gives "SS"); empty for
// an empty name. A character is a whole grapheme, accents typed as combining marks included.
[[nodiscard]] QString tab_monogram(const QString& name);

// The dragged tab as a floating chip: a monogram in the tab's colour and the name.
class DraggedTabView : public QWidget {
    Q_OBJECT
public:
    explicit DraggedTabView(DraggedTab tab, QWidget* parent = nullptr);

    [[nodiscard]] const DraggedTab& tab() const { return tab_; }
    [[nodiscard]] QRectF chip() const;
    [[nodiscard]] QRectF monogram_box() const;
    // The monogram, then the name.
    [[nodiscard]] std::vector<TextPart> parts() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DraggedTab tab_;
};

// The chip drawn on a transparent pixmap, for a drag of the tab.
[[nodiscard]] QPixmap drag_image(const DraggedTab& tab, qreal device_pixel_ratio);

}  // namespace tavrine::app::ui
