// A diff view with its painted widget filling it, in a window of its own, recording what it raises:
// the stage every test of the widget starts from.
#pragma once

#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <variant>
#include <vector>

#include "diff_view/diff_view.h"
#include "diff_view/diff_widget.h"

namespace tavrine::app::test {

struct DiffScreen {
    QWidget window;
    DiffView* view;
    DiffWidget* widget;
    std::vector<DiffViewEvent> events;

    explicit DiffScreen(QSize size = {800, 600}) {
        window.resize(size);
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        view = new DiffView(&window);
        outer->addWidget(view);
        auto* inner = new QVBoxLayout(view);
        inner->setContentsMargins(0, 0, 0, 0);
        widget = new DiffWidget(view);
        inner->addWidget(widget);
        QObject::connect(view, &DiffView::raised, [this](const DiffViewEvent& e) { events.push_back(e); });
        window.ensurePolished();
        window.layout()->activate();
        view->QWidget::layout()->activate();
    }
    QImage frame() { return widget->viewport()->grab().toImage(); }
    // One frame painted: what it laid out.
    const diff_view::DiffFrame& step() {
        (void)frame();
        return widget->last_frame();
    }
    template <class E>
    std::vector<E> taken() {
        std::vector<E> out;
        for (auto& e : events)
            if (auto* x = std::get_if<E>(&e)) out.push_back(*x);
        return out;
    }
};

}  // namespace tavrine::app::test
