// The diff view's side of review comments: closed cards opened and folded again, and the one composer
// opened, typed in, cancelled and submitted, its card kept where the comment will stand.
#include "diff_view/diff_view.h"
#include "services/i18n.h"
#include "ui/text_input.h"

namespace tavrine::app {

void DiffView::expand_comment(const std::string& id) {
    if (!expanded_comments_.insert(id).second) return;
    measured_ = false;
    redraw();
}

void DiffView::collapse_comment(const std::string& id) {
    if (!expanded_comments_.erase(id)) return;
    measured_ = false;
    redraw();
}

void DiffView::focus_composer() {
    if (!draft) return;
    TextInput* input = draft->input();
    if (input && input->isVisible()) {
        input->focus();
        draft->wants_focus = false;
    } else {
        // Placed with the next frame, and focused there.
        draft->wants_focus = true;
    }
}

void DiffView::take_focus_back() {
    // Before the field goes: Qt would hand its focus to whatever comes next in the window.
    if (isVisible()) setFocus(Qt::OtherFocusReason);
}

void DiffView::open_composer(DraftTarget target) {
    if (draft && draft->target == target) {
        focus_composer();
        return;
    }
    if (draft && !diff_view::trimmed(draft->text()).empty()) {
        // Typed text is never thrown away unasked: the open draft stays, and the user is told.
        reveal_draft = true;
        focus_composer();
        emit raised(diff_event::StatusMessage{t("status-finish-comment")});
        redraw();
        return;
    }
    const bool reply = std::holds_alternative<ReplyTarget>(target);
    // The field starts out under the view; the element moves it into its viewport when it places it.
    auto* box = new diff_view::ComposerBox(
        t(reply ? "composer-reply-placeholder" : "composer-comment-placeholder"), this);
    box->hide();
    if (draft && draft->input() && draft->input()->hasFocus()) take_focus_back();
    draft.emplace();
    draft->target = std::move(target);
    draft->composer = diff_view::ComposerHandle(box);
    connect(box, &diff_view::ComposerBox::submit, this, [this] { submit_composer(); });
    connect(box, &diff_view::ComposerBox::cancel, this, [this] { cancel_composer(); });
    connect(box->input(), &TextInput::text_changed, this, [this] {
        // Only the draft's card can have grown or shrunk.
        draft_resized = true;
        redraw();
    });
    focus_composer();
    reveal_draft = true;
    selection.reset();
    drag = {};
    update_draft_card();
    emit raised(diff_event::ContentChanged{});
    redraw();
}

void DiffView::cancel_composer() {
    if (!draft) return;
    take_focus_back();
    draft.reset();
    reveal_draft = false;
    update_draft_card();
    emit raised(diff_event::ContentChanged{});
    redraw();
}

void DiffView::submit_composer() {
    if (!draft) return;
    std::string body = diff_view::trimmed(draft->text());
    if (body.empty() || draft->submitting) return;
    draft->submitting = true;
    redraw();
    emit raised(diff_event::SubmitComment{std::move(body), draft->target});
}

void DiffView::finish_submission(const DraftTarget& target, bool saved) {
    if (!draft || draft->target != target) return;
    if (!saved) {
        draft->submitting = false;
        redraw();
        return;
    }
    take_focus_back();
    draft.reset();
    reveal_draft = false;
    update_draft_card();
    emit raised(diff_event::ContentChanged{});
    redraw();
}

}  // namespace tavrine::app
