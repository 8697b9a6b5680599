#include "cards/composer.h"

#include <QVBoxLayout>

#include <cmath>

#include "model/comment_places.h"
#include "services/i18n.h"
#include "services/theme.h"
#include "ui/dispatch.h"
#include "ui/key_bindings.h"
#include "ui/text_input.h"

namespace tavrine::app {

// A draft without an input reads as empty text.
std::string CommentDraft::text() const {
    const TextInput* field = input();
    return field ? field->text() : std::string();
}

namespace diff_view {

ComposerBox::ComposerBox(std::string placeholder, QWidget* parent) : QWidget(parent) {
    setObjectName("comment-composer");
    ui::set_key_context(this, {"Composer"});
    // The input is a child of the box, so Qt deletes it with the box.
    input_ =
        new TextInput(std::move(placeholder), Lines::Multi, COMPOSER_MIN_LINES, COMPOSER_MAX_LINES, this);
    input_->setObjectName("composer-input");
    QFont font = input_->font();
    // `setPixelSize` takes whole pixels, hence the rounding.
    font.setPixelSize(int(std::lround(COMPOSER_TEXT_SIZE)));
    input_->setFont(font);
    ui::on_action(this, ui::actions::diff::SubmitComment, [this] { emit submit(); });
    ui::on_action(this, ui::actions::diff::CancelComment, [this] { emit cancel(); });
}

void ComposerBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The input fills the box and no layout manages it, so each resize has to pass the size on.
    input_->setGeometry(rect());
}

ComposerHandle& ComposerHandle::operator=(ComposerHandle&& other) noexcept {
    // Without this check, moving a handle onto itself would delete the box it is meant to keep.
    if (this != &other) {
        delete box_.data();
        // The source is left empty, so only one handle deletes the box.
        box_ = std::exchange(other.box_, nullptr);
    }
    return *this;
}

ComposerHandle::~ComposerHandle() { delete box_.data(); }

std::vector<model::LocatedComment> sync_draft_comment(std::vector<model::LocatedComment> comments,
                                                      const DraftTarget* draft,
                                                      const model::DiffModel* model) {
    // Earlier draft entries go first, which makes repeated calls leave at most one. It also means
    // that a call with no draft, or with one that is not a `NewTarget`, just clears the old entry.
    std::erase_if(comments, [](const model::LocatedComment& c) { return c.comment.id == DRAFT_ID; });
    const auto* fresh = draft ? std::get_if<NewTarget>(draft) : nullptr;
    if (!fresh || !model || !model->shared) return comments;
    const auto& files = model->shared->files;
    for (size_t f = 0; f < files.size(); ++f) {
        const model::FileModel& file = *files[f];
        // Staged files are passed over, so when a path is listed both staged and not, the entry
        // goes to the file that is not staged. The `break` below keeps it to the first match.
        if (file.path != fresh->path || file.group.tag == model::DiffSource::Tag::Staged) continue;
        model::LocatedComment entry;
        entry.file_index = f;
        entry.line_index = model::line_carrying(file, fresh->side, fresh->lines.second);
        entry.comment.id = std::string(DRAFT_ID);
        entry.comment.file = fresh->path;
        entry.comment.line = fresh->lines.first;
        entry.comment.end_line = fresh->lines.second;
        entry.comment.side = fresh->side;
        entry.located_line = fresh->lines.first;
        entry.located_end_line = fresh->lines.second;
        entry.anchor_state = model::AnchorState::Unchanged;
        comments.push_back(std::move(entry));
        break;
    }
    return comments;
}

// Strips a fixed set of ASCII blanks, independent of the locale. In "  ok \n" the ends settle at 2
// and 4, leaving "ok". For text of blanks alone `from` reaches `to`, the second loop does not run
// and the result is empty.
std::string trimmed(std::string_view text) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    size_t from = 0, to = text.size();
    while (from < to && space(text[from])) ++from;
    while (to > from && space(text[to - 1])) --to;
    return std::string(text.substr(from, to - from));
}

// Built on the first call from a temporary keymap, then kept, so the returned reference stays
// valid and later calls cost nothing.
const std::string& composer_hint() {
    static const std::string hint = [] {
        ui::Keymap keymap;
        (void)ui::bind_keys(keymap);
        return keymap.hint(ui::actions::diff::SubmitComment);
    }();
    return hint;
}

namespace {}  // namespace

// Appends the composer's elements in paint order, sets `input` to the field's rectangle and
// returns the height taken, bottom spacing included.
float comment_composer(CardElements& out, const CommentDraft& draft, const std::string& submit_label,
                       float left, float top, float width, QRectF& input) {
    const Palette& p = palette();
    const TextLook button_look{11.5f};
    const float button_h = text_height(button_look) + 6;
    const float box_left = left + COMPOSER_MARGIN, box_width = std::max(width - 2 * COMPOSER_MARGIN, 0.f);
    // Takes off a border of 1 and a padding of 8 on both sides, the same insets `input` is placed
    // with below. A box 380 wide leaves a field of 362.
    const float field_width = std::max(box_width - 2 - 16, 0.f);
    float field_height = 0;
    // Before there is an input to ask, the height of the minimum number of lines stands in for it.
    if (const TextInput* field = draft.input())
        field_height = float(field->heightForWidth(int(field_width)));
    else
        field_height = text_height(TextLook{COMPOSER_TEXT_SIZE}) * float(COMPOSER_MIN_LINES);
    // Padding of 5 and a border of 1, above and below: a field of 60 makes a box of 72.
    const float box_h = field_height + 10 + 2;
    const float height = box_h + COMPOSER_GAP + button_h + COMPOSER_BOTTOM;

    // Beneath its parts: a press anywhere on the composer stays with it.
    CardElement region;
    region.id = "comment-composer";
    region.rect = QRectF(left, top, width, height);
    region.opaque = true;
    out.push_back(std::move(region));

    CardElement box;
    box.rect = QRectF(box_left, top, box_width, box_h);
    box.radius = 6;
    box.background = p.background;
    box.border = p.border_strong;
    out.push_back(std::move(box));
    input = QRectF(box_left + 1 + 8, top + 1 + 5, field_width, field_height);

    const std::string cancel = t("cancel");
    const std::string& hint = composer_hint();
    const TextLook hint_look{10.5f};
    // Cancel has a border and submit has none, hence the extra 2 here and the text insets of 11
    // and 10 below.
    const float cancel_w = text_width(cancel, button_look) + 20 + 2;
    const float submit_w = text_width(submit_label, button_look) + 20;
    const float hint_w = hint.empty() ? 0 : text_width(hint, hint_look);
    const float row_top = top + box_h + COMPOSER_GAP;
    // The row is aligned right by subtracting from the box's right edge. With the box from 0 to
    // 400, a hint of 30, submit 80 and cancel 62, `x` starts at 220; submit follows at 286 and the
    // hint at 370, ending at 400. A change to a gap here must be matched in the steps of `x`
    // below.
    float x = box_left + box_width - (hint.empty() ? 0 : hint_w + 4) - submit_w - 4 - cancel_w;

    CardElement cancel_button;
    cancel_button.id = "composer-cancel";
    cancel_button.rect = QRectF(x, row_top, cancel_w, button_h);
    cancel_button.radius = 5;
    cancel_button.border = p.border_strong;
    cancel_button.hover_background = p.hover;
    cancel_button.pointer = true;
    cancel_button.action = card_action::Comment{card_action::CommentClick::Cancel, {}, 0};
    // Copied, not moved, because the label below still reads the button's rectangle.
    out.push_back(cancel_button);
    CardElement cancel_text =
        text_element(cancel, cancel_button.rect.adjusted(11, 0, -11, 0), p.text_muted, button_look);
    cancel_text.hover_color = p.text;
    cancel_text.hover_group = "composer-cancel";
    out.push_back(std::move(cancel_text));
    x += cancel_w + 4;

    CardElement submit;
    submit.id = "composer-submit";
    submit.rect = QRectF(x, row_top, submit_w, button_h);
    submit.radius = 5;
    submit.background = p.accent;
    submit.hover_background = with_alpha(p.accent, 0.85f);
    if (draft.submitting) {
        // On its way: faded, with the plain arrow; a click on it is ignored by the submit itself.
        submit.opacity = 0.6f;
        submit.hover_background = QColor();
    } else {
        submit.pointer = true;
    }
    submit.action = card_action::Comment{card_action::CommentClick::Submit, {}, 0};
    // Saved before `submit` is moved into the list; the label needs the rectangle, and the opacity
    // so that it fades with its button.
    const QRectF submit_rect = submit.rect;
    const float submit_opacity = submit.opacity;
    out.push_back(std::move(submit));
    CardElement submit_text =
        text_element(submit_label, submit_rect.adjusted(10, 0, -10, 0), p.on_accent, button_look);
    submit_text.opacity = submit_opacity;
    out.push_back(std::move(submit_text));
    x += submit_w + 4;

    if (!hint.empty()) {
        CardElement key = text_element(hint, QRectF(x, row_top, hint_w, button_h), p.text_muted, hint_look);
        key.opacity = 0.75f;
        out.push_back(std::move(key));
    }
    return height;
}

}  // namespace diff_view
}  // namespace tavrine::app
