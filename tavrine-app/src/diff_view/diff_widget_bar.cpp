// The selection's stage and comment bars in the frame: built after the rows, their regions added last so
// they lie over the lines and cards, and what a click on each of their buttons sends.
#include <QPointer>

#include "diff_view/diff_widget.h"
#include "ui/actions.h"

namespace tavrine::app {

using namespace diff_view;

void DiffWidget::build_selection_bar(DiffFrame& frame) {
    DiffView& v = *view_;
    namespace d = ui::actions::diff;
    BarInputs in;
    in.selection = &v.selection;
    in.model = v.shown_model();
    in.rows = v.rows();
    in.conflicted = v.conflicted();
    in.scroll_offset = v.scroll_offset();
    in.viewport_height = float(frame.bounds.height());
    in.bounds = frame.bounds;
    in.content_width = float(frame.bounds.width()) - STRIP_WIDTH;
    in.line_height = v.line_height();
    in.busy = v.staging_pending;
    in.stage_key = v.key_hint(d::StageSelection);
    in.unstage_key = v.key_hint(d::UnstageSelection);
    in.discard_key = v.key_hint(d::DiscardSelection);
    frame.action_bar = selection_action_bar(in, bar_cache_);
    const SelectionBar& bar = frame.action_bar;
    // The bars cover the lines beneath them, also beside their buttons.
    for (const auto& [id, rect] :
         {std::pair("stage-lines", bar.stage_bar), std::pair("comment-lines", bar.comment_bar)}) {
        if (!rect) continue;
        ui::Hit& covered = hits_.add(id, *rect);
        covered.opaque = true;
        covered.cursor = Qt::ArrowCursor;
    }

    QPointer<DiffView> view = view_;
    std::shared_ptr<const BarRequests> requests = bar.requests;
    for (const BarButton& button : bar.buttons) {
        ui::Hit& hit = hits_.add(button.id, button.rect);
        hit.disabled = button.disabled;
        if (button.disabled) continue;
        hit.cursor = Qt::PointingHandCursor;
        hit.on_press = [](QPointF) { return true; };
        switch (button.kind) {
        case BarButtonKind::Stage:
            hit.on_click = [view, requests] {
                if (!view || view->staging_pending) return;
                view->selection.reset();
                view->drag = {};
                view->emit_event(
                    diff_event::StagingRequested{staging_op::Lines{requests->unstage, requests->files}});
                view->request_redraw();
            };
            break;
        case BarButtonKind::Discard:
            // The selection stays until the user agrees to lose the lines.
            hit.on_click = [this, view, requests] {
                if (!view || view->staging_pending || !confirm_discard) return;
                confirm_discard(staging_op::DiscardLines{requests->files});
            };
            break;
        case BarButtonKind::Comment:
            hit.on_click = [view, requests] {
                if (view && requests->comment) emit view->open_composer_requested(*requests->comment);
            };
            break;
        }
    }
}

}  // namespace tavrine::app
