// The one comment composer of a diff: the draft it writes (new lines of a file, or a reply), the field
// it is typed in, the placeholder entry "+draft" that puts its card where the comment will stand, and
// the composer's part of a card (the field's box, Cancel and the submit button, the key hint).
#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cards/card_elements.h"
#include "diff_rows/diff_event.h"
#include "model/diff_model.h"

namespace tavrine::app {

class TextInput;

namespace diff_view {

inline constexpr std::string_view DRAFT_ID = "+draft";

// The composer's field inside a box of the key context "Composer", which handles its submit and cancel
// keys. A child of the diff's viewport while the diff is on screen, placed over the draft card.
class ComposerBox : public QWidget {
    Q_OBJECT
public:
    ComposerBox(std::string placeholder, QWidget* parent);
    [[nodiscard]] TextInput* input() const { return input_; }

signals:
    void submit();
    void cancel();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TextInput* input_;
};

// Owns the box: it goes with the draft, or earlier with its parent.
class ComposerHandle {
public:
    ComposerHandle() = default;
    explicit ComposerHandle(ComposerBox* box) : box_(box) {}
    ComposerHandle(ComposerHandle&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
    ComposerHandle& operator=(ComposerHandle&& other) noexcept;
    ComposerHandle(const ComposerHandle&) = delete;
    ComposerHandle& operator=(const ComposerHandle&) = delete;
    ~ComposerHandle();

    [[nodiscard]] ComposerBox* box() const { return box_.data(); }
    [[nodiscard]] TextInput* input() const { return box_ ? box_->input() : nullptr; }

private:
    QPointer<ComposerBox> box_;
};

}  // namespace diff_view

// The open composer. A draft made without a field (by a caller that only tracks the target) holds no
// text and so can never be submitted.
struct CommentDraft {
    CommentDraft() = default;
    explicit CommentDraft(DraftTarget target, bool submitting = false)
        : target(std::move(target)), submitting(submitting) {}

    DraftTarget target;
    bool submitting = false;
    diff_view::ComposerHandle composer;
    // The field takes the focus once it is on screen: it was asked for while the card was out of view.
    bool wants_focus = false;

    [[nodiscard]] TextInput* input() const { return composer.input(); }
    // The typed text; empty without a field.
    [[nodiscard]] std::string text() const;
};

namespace diff_view {

// The comment list without any "+draft" entry (the others keep their order), and with a fresh one at
// the end when `draft` is a new comment on a file of `model` outside the staged group.
[[nodiscard]] std::vector<model::LocatedComment> sync_draft_comment(
    std::vector<model::LocatedComment> comments, const DraftTarget* draft, const model::DiffModel* model);

// Whether `text` has anything but white space.
[[nodiscard]] std::string trimmed(std::string_view text);

// The composer inside a card from `top`, between `left` and `left + width`: its parts go to `out`, the
// field's rectangle (inside the box's border and padding) to `input`; returns the height it takes,
// its bottom margin included.
float comment_composer(CardElements& out, const CommentDraft& draft, const std::string& submit_label,
                       float left, float top, float width, QRectF& input);

// The key hint of the composer's submit ("Ctrl+Enter").
[[nodiscard]] const std::string& composer_hint();

// Sizes of the composer.
inline constexpr float COMPOSER_MARGIN = 12, COMPOSER_BOTTOM = 10, COMPOSER_GAP = 6;
inline constexpr float COMPOSER_TEXT_SIZE = 12.5f;
inline constexpr unsigned COMPOSER_MIN_LINES = 3, COMPOSER_MAX_LINES = 12;

}  // namespace diff_view
}  // namespace tavrine::app
