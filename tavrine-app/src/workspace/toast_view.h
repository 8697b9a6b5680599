// The window's toasts on screen: a column of cards in the window's lower right corner, oldest first,
// rebuilt whenever the list changes. Each card has its message, detail and path, and a close button.
#pragma once

#include <QWidget>

#include "workspace/toasts.h"

namespace tavrine::app {

class ToastStack : public QWidget {
    Q_OBJECT
public:
    ToastStack(Toasts& toasts, QWidget* parent);

    // Places the column against the lower right corner of the parent.
    void place();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    Toasts& toasts_;
};

}  // namespace tavrine::app
