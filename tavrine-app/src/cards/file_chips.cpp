/*
 * Turns the special properties of a changed file into short texts and lays out one chip as card
 * elements. file_chips collects label and tooltip pairs in a fixed order, and the caller measures
 * and places them one by one through place_chip. The label of a file shown without lines comes
 * from file_placeholder_label, which also serves as the tooltip of its chip, so both pick the kind
 * in the same order. Nothing here keeps state; each function reads the model anew.
 */
#include "cards/file_chips.h"

#include "diff/binary.h"
#include "services/i18n.h"
#include "services/theme.h"

namespace tavrine::app::diff_view {

namespace {

// The last three bytes of a mode, or the whole text when it is shorter or the cut would split a
// character.
std::string mode_tail(const std::string& mode) {
    if (mode.size() <= 3) return mode;
    // A byte of the form 10xxxxxx continues a UTF-8 character, so cutting before it would leave
    // broken text. "100644" is cut to "644".
    unsigned char first = static_cast<unsigned char>(mode[mode.size() - 3]);
    if ((first & 0xC0) == 0x80) return mode;
    return mode.substr(mode.size() - 3);
}

}  // namespace

bool is_symlink(const model::FileModel& file) {
    return std::holds_alternative<model::SymlinkFile>(file.special());
}
bool is_submodule(const model::FileModel& file) {
    return std::holds_alternative<model::SubmoduleFile>(file.special());
}

std::vector<FileChip> file_chips(const model::FileModel& file) {
    std::vector<FileChip> out;
    if (is_symlink(file)) out.push_back({t("chip-symlink"), t("chip-symlink-tip")});
    if (is_submodule(file)) out.push_back({t("chip-submodule"), t("chip-submodule-tip")});
    if (file.binary || file.too_large || file.lfs) {
        // The first match wins: an LFS file that is also too large is labelled only as LFS. Keep
        // this order in step with file_placeholder_label, whose text becomes the tooltip.
        std::string label = file.lfs         ? std::string("LFS")
                            : file.too_large ? t("chip-too-large")
                            : file.file_kind ? std::string(file.file_kind->label)
                                             : t("chip-binary");
        out.push_back({std::move(label), file_placeholder_label(file)});
    }
    if (file.not_utf8) out.push_back({"Latin-1", t("chip-latin1-tip")});
    if (file.hidden_chars) out.push_back({t("chip-hidden-chars"), t("chip-hidden-chars-tip"), true});
    const std::optional<std::string> old_mode = file.old_mode(), new_mode = file.new_mode();
    // A mode missing on either side gives no chip, and neither does a symlink or submodule.
    // "100644" to "100755" gives "+x", while "100644" to "100600" gives "644 → 600".
    if (old_mode && new_mode && *old_mode != *new_mode &&
        std::holds_alternative<model::PlainFile>(file.special())) {
        std::string o = mode_tail(*old_mode), n = mode_tail(*new_mode);
        std::string label = o == "644" && n == "755"   ? "+x"
                            : o == "755" && n == "644" ? "\u2212x"
                                                       : o + " \u2192 " + n;
        out.push_back({std::move(label), t("chip-mode-tip", {{"old", *old_mode}, {"new", *new_mode}})});
    }
    return out;
}

std::optional<std::string> size_delta_label(const model::FileModel& file) {
    if (!file.binary && !file.too_large && !file.lfs) return std::nullopt;
    // The sizes are compared before subtracting, so the difference is never below zero and the
    // sign is written by hand: 12 to 40 formats 28 after a "+".
    if (file.old_size() && file.new_size()) {
        if (*file.old_size() == *file.new_size()) return t("file-same-size");
        if (*file.new_size() > *file.old_size())
            return "+" + binary::format_size(*file.new_size() - *file.old_size());
        return "\u2212" + binary::format_size(*file.old_size() - *file.new_size());
    }
    // With one side only, the whole size is the change: a minus for the old side, no sign for the
    // new one.
    if (file.old_size()) return "\u2212" + binary::format_size(*file.old_size());
    if (file.new_size()) return binary::format_size(*file.new_size());
    return std::nullopt;
}

std::string file_placeholder_label(const model::FileModel& file) {
    std::string label = file.lfs         ? t("file-lfs")
                        : file.too_large ? t("file-too-large")
                        : file.file_kind ? std::string(file.file_kind->label)
                                         : t("file-binary");
    if (auto sizes = binary::describe_sizes(file.old_size(), file.new_size())) return label + " · " + *sizes;
    return label;
}

TextLook chip_look() { return TextLook{11, 400, false, ui::Truncation::End}; }

void place_chip(CardElements& out, std::string id, const FileChip& chip, const QRectF& rect) {
    const Palette& p = palette();
    CardElement box;
    box.kind = ElementKind::Box;
    box.id = std::move(id);
    box.rect = rect;
    box.radius = 4;
    box.border = chip.warning ? p.severity_major : p.border_strong;
    box.tooltip = chip.tooltip;
    out.push_back(std::move(box));
    CardElement label;
    label.kind = ElementKind::Text;
    // The inset on both sides matches the 2 * CHIP_PADDING that the header card adds to the
    // measured label, so the text fits exactly.
    label.rect = rect.adjusted(CHIP_PADDING, 0, -CHIP_PADDING, 0);
    label.text = chip.label;
    label.look = chip_look();
    label.color = chip.warning ? p.severity_major : p.text_muted;
    out.push_back(std::move(label));
}

}  // namespace tavrine::app::diff_view
