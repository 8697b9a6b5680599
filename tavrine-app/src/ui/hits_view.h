// A custom-painted view whose clickable parts are `Hits`, with the pointer handled as every such view
// handles it: a move sets the hover (repainting when it changed) and the cursor of the region beneath, a
// left press and release go to the regions, and leaving the view ends the hover. A view that does more
// with the pointer overrides a handler and calls this one's.
#pragma once

#include <QWidget>

#include "ui/hits.h"

namespace tavrine::app::ui {

class HitsView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    [[nodiscard]] const Hits& hits() const { return hits_; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    Hits hits_;  // rebuilt by the view with each frame it lays out
};

}  // namespace tavrine::app::ui
