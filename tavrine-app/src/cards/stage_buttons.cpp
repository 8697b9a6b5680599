/*
 * Describes buttons as ButtonSpec values and draws each as two card elements, a frame and a label.
 * The two steps are separate so that a caller can read width() for its layout and then pass the
 * final rectangle to place_button, as group_heading does. The spec's action holds the target,
 * which staging_request later turns into an operation through stage_op or discard_op.
 */
#include "cards/stage_buttons.h"

#include "cards/staging_requests.h"

#include "services/i18n.h"
#include "services/theme.h"

namespace tavrine::app::diff_view {

namespace {

constexpr uint32_t STAGED = uint32_t(model::DiffSource::Tag::Staged);

// Used for both measuring and drawing. If the two differed, labels could be cut off at the end or
// leave a gap.
TextLook button_look() { return TextLook{11.5f, 400, false, ui::Truncation::End}; }

}  // namespace

// The 8 px on each side match the label's inset in place_button: a label of 60 makes a button of
// 76. The label must be set first.
float ButtonSpec::width() const { return 8 + text_width(label, button_look()) + 8; }

ButtonSpec stage_buttons(std::string id, uint32_t group, std::string_view kind, bool disabled,
                         StageTarget target) {
    // Any group other than the staged one gets the stage wording. The four conflict kinds below
    // ignore it.
    const bool staged = group == STAGED;
    ButtonSpec b;
    b.id = std::move(id);
    b.disabled = disabled;
    b.action = card_action::Stage{target};
    if (kind == "all") {
        b.label = t(staged ? "unstage-all" : "stage-all");
        b.tooltip = t(staged ? "unstage-all-tip" : "stage-all-tip");
    } else if (kind == "hunk") {
        b.label = t(staged ? "unstage-hunk" : "stage-hunk");
        b.tooltip = t(staged ? "unstage-hunk-tip" : "stage-hunk-tip");
        b.key_hint = staged ? "⇧S" : "S";
    } else if (kind == "markers") {
        // This kind and the next two share a label; only the tooltip tells the user why the file
        // can be marked.
        b.label = t("mark-resolved");
        b.tooltip = t("mark-resolved-markers-tip");
    } else if (kind == "unreadable") {
        b.label = t("mark-resolved");
        b.tooltip = t("mark-resolved-unreadable-tip");
    } else if (kind == "resolved") {
        b.label = t("mark-resolved");
        b.tooltip = t("mark-resolved-tip");
    } else if (kind == "unresolve") {
        b.label = t("unmark-resolved");
        b.tooltip = t("unmark-resolved-tip");
    } else {
        b.label = t(staged ? "unstage" : "stage");
        b.tooltip = t(staged ? "unstage-file-tip" : "stage-file-tip");
        // An unlisted kind also lands in this branch and gets the file wording, but with a key
        // hint, which "file" itself lacks.
        if (kind != "file") b.key_hint = staged ? "⇧S" : "S";
    }
    return b;
}

ButtonSpec discard_buttons(std::string id, std::string_view kind, bool disabled, StageTarget target) {
    ButtonSpec b;
    b.id = std::move(id);
    b.disabled = disabled;
    // Makes place_button use the removed colour and leave out the label's hover colour.
    b.discard = true;
    b.action = card_action::Discard{target};
    if (kind == "hunk") {
        b.label = t("discard-hunk");
        b.tooltip = t("discard-hunk-tip");
        b.key_hint = "D";
    } else if (kind == "all") {
        b.label = t("discard-all");
        b.tooltip = t("discard-all-tip");
    } else {
        b.label = t("stash-discard");
        b.tooltip = t("discard-file-tip");
    }
    return b;
}

void place_button(CardElements& out, const ButtonSpec& button, const QRectF& rect) {
    const Palette& p = palette();
    CardElement frame;
    frame.kind = ElementKind::Box;
    frame.id = button.id;
    frame.rect = rect;
    frame.radius = 5;
    frame.border = p.border_strong;
    frame.opacity = button.disabled ? DISABLED_OPACITY : 1;
    frame.enabled = !button.disabled;
    frame.tooltip = button.tooltip;
    frame.key_hint = button.key_hint;
    // A disabled button keeps its tooltip and key hint but gets no action, pointer or hover
    // background.
    if (!button.disabled) {
        frame.action = button.action;
        frame.pointer = true;
        frame.hover_background = p.hover;
    }
    out.push_back(std::move(frame));
    CardElement label;
    label.kind = ElementKind::Text;
    label.rect = rect.adjusted(8, 0, -8, 0);
    label.text = button.label;
    label.look = button_look();
    label.color = button.discard ? p.removed_text : p.text_muted;
    // Frame and label are separate elements, so the dimming and the enabled flag must be set on
    // both.
    label.opacity = button.disabled ? DISABLED_OPACITY : 1;
    label.enabled = !button.disabled;
    if (!button.disabled && !button.discard) label.hover_color = p.text;
    // Ties the label to the frame by the frame's id, so button ids have to be unique among the
    // elements shown together.
    label.hover_group = button.id;
    out.push_back(std::move(label));
}

// Only builds the request. An empty result from either function is passed on and means there is
// nothing to ask for.
std::optional<StagingOp> staging_request(const model::DiffModel& model, const RowLayout& rows,
                                         const StageTarget& target, bool discard) {
    return discard ? discard_op(model, rows, target) : stage_op(model, rows, target);
}

}  // namespace tavrine::app::diff_view
