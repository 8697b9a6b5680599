// The send control of a tab's top bar: the waiting agent and the send button with its count of unsent
// threads, or the way back to the checked-out branch an agent waits on.
#pragma once

#include <QWidget>

#include "operations/handoff.h"
#include "ui/hits.h"

namespace tavrine::app {

class SendControl : public QWidget {
    Q_OBJECT
public:
    explicit SendControl(QWidget* parent = nullptr);
    void set_look(SendControlLook look);
    [[nodiscard]] const SendControlLook& look() const { return look_; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    // Where the button was last painted (tests press it).
    [[nodiscard]] QRectF button_rect() const;

signals:
    void send_clicked();
    void back_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Geometry {
        float label_w = 0, button_w = 0, badge_w = 0, text_w = 0;
        [[nodiscard]] float total() const;
    };
    [[nodiscard]] Geometry geometry() const;
    SendControlLook look_;
    ui::Hits hits_;
};

}  // namespace tavrine::app
