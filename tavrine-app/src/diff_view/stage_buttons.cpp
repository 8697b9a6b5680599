/*
 * Describes the stage and discard buttons, lays them out as card elements and turns a button's
 * target into a staging operation. The two spec builders put the target in the button's action,
 * and place_button hands that action to the drawn frame. staging_request later resolves such a
 * target against the model and the row layout, so hunk targets, being gap indexes, only make sense
 * with the layout they were taken from.
 */
#include "diff_view/stage_buttons.h"

#include "services/i18n.h"
#include "services/theme.h"

namespace tavrine::app::diff_view {

namespace {

constexpr uint32_t STAGED = uint32_t(model::DiffSource::Tag::Staged);

// Shared by ButtonSpec::width and place_button: a label measured in one look and drawn in another
// would not fit its box.
TextLook button_look() { return TextLook{11.5f, 400, false, ui::Truncation::End}; }

}  // namespace

// The 8 on either side matches the inset of the label in place_button: a label 40 wide needs a
// button of 56.
float ButtonSpec::width() const { return 8 + text_width(label, button_look()) + 8; }

// The group only chooses the wording and key hint: "hunk" in the staged group gives "unstage-hunk"
// with ⇧S, elsewhere "stage-hunk" with S. The action is Stage{target} either way and carries no
// direction of its own. The conflict kinds ignore the group.
ButtonSpec stage_buttons(std::string id, uint32_t group, std::string_view kind, bool disabled,
                         StageTarget target) {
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
        // This branch also takes kinds not named above; they get the file texts and, unlike
        // "file", a key hint.
        if (kind != "file") b.key_hint = staged ? "⇧S" : "S";
    }
    return b;
}

ButtonSpec discard_buttons(std::string id, std::string_view kind, bool disabled, StageTarget target) {
    ButtonSpec b;
    b.id = std::move(id);
    b.disabled = disabled;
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

// Adds two elements, the frame and then its text. Only the frame has the id and the action; the
// text follows its hover state through hover_group.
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
    // A disabled button keeps its tooltip and key hint but has nothing to trigger.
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
    label.opacity = button.disabled ? DISABLED_OPACITY : 1;
    label.enabled = !button.disabled;
    if (!button.disabled && !button.discard) label.hover_color = p.text;
    label.hover_group = button.id;
    out.push_back(std::move(label));
}

// Returns nothing when the target no longer fits the model or rows, or when it would cover no path
// or changed line, so callers need not check indexes first.
std::optional<StagingOp> staging_request(const model::DiffModel& model, const RowLayout& rows,
                                         const StageTarget& target, bool discard) {
    if (!model.shared) return std::nullopt;
    const auto& files = model.shared->files;
    // `staged` tells where the paths are now, not where they should go: true asks for unstaging. A
    // discard ignores it.
    auto whole = [&](bool staged, std::vector<std::string> paths, DiscardWhat what) -> StagingOp {
        if (discard) return staging_op::DiscardPaths{std::move(paths), what};
        return staging_op::Paths{staged, std::move(paths)};
    };
    if (const auto* one = std::get_if<OneFile>(&target)) {
        if (one->file >= files.size()) return std::nullopt;
        const model::FileModel& file = *files[one->file];
        std::vector<std::string> paths{file.path};
        // A rename is one change of two paths: both go together.
        if (file.old_path && *file.old_path != file.path) paths.push_back(*file.old_path);
        StagingOp op =
            whole(file.group.tag == model::DiffSource::Tag::Staged, std::move(paths), DiscardWhat::Files);
        if (auto* d = std::get_if<staging_op::DiscardPaths>(&op)) d->files = 1;
        return op;
    }
    if (const auto* hunk = std::get_if<OneHunk>(&target)) {
        if (hunk->gap >= rows.gaps.size()) return std::nullopt;
        const HunkGap& gap = rows.gaps[hunk->gap];
        if (gap.file >= files.size()) return std::nullopt;
        const model::FileModel& file = *files[gap.file];
        FileLines picked{file.path, {}, file.untracked};
        // The gap's end is exclusive, and the second bound guards against a gap reaching past the
        // file's lines.
        for (uint64_t i = gap.start; i < gap.end && i < file.lines.size(); ++i) {
            const model::ModelLine& line = file.lines[i];
            if (line.kind == tavrine::LineKind::Context) continue;
            uint32_t number = line.kind == tavrine::LineKind::Added ? line.new_no : line.old_no;
            picked.lines.push_back(stage::PickedLine{std::string(file.line_text(i)), number, line.kind});
        }
        if (picked.lines.empty()) return std::nullopt;
        bool staged = file.group.tag == model::DiffSource::Tag::Staged;
        if (discard) return staging_op::DiscardLines{{std::move(picked)}};
        return staging_op::Lines{staged, {std::move(picked)}};
    }
    const auto& all = std::get<AllFiles>(target);
    std::vector<std::string> paths;
    for (const auto& file : files)
        if (uint32_t(file->group.tag) == all.group) paths.push_back(file->path);
    if (paths.empty()) return std::nullopt;
    return whole(all.group == STAGED, std::move(paths), DiscardWhat::WholeGroup);
}

}  // namespace tavrine::app::diff_view
