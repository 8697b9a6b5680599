/*
 * Builds the header row of a file as a flat list of card elements, along with the small
 * calculations behind it: status letter, change bar, open comment count and conflict marker scan.
 * file_header_card first decides which parts the row has and how wide each is, then has pack_row
 * give them positions, and last emits the elements of each part at its position. Widths reserved
 * in the first step must therefore match what the last step draws. The function keeps no state;
 * MarkerScans is the one cache, and its answer reaches the card through the inputs.
 */
#include "cards/file_header_card.h"

#include <cmath>

#include "cards/file_chips.h"
#include "cards/stage_buttons.h"
#include "diff_rows/line_paint.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/format.h"
#include "ui/pack_row.h"

namespace tavrine::app::diff_view {

namespace {

using Tag = model::DiffSource::Tag;

// Centres on the vertical axis only; x is taken as given. A height of 18 in a row of 38 starts 10
// below the row's top.
QRectF centred(float x, float width, float height, const QRectF& row) {
    return QRectF(x, row.top() + (row.height() - height) / 2, width, height);
}

// Every status other than Open counts as closed, so a status added later is left out of the open
// count too.
bool closed(const review::Comment& c) { return c.status != review::CommentStatus::Open; }

}  // namespace

// A conflict overrides the file's own status. Untracked matters only for an added file, and any
// status without a case of its own reads as modified.
StatusBadge status_badge(const model::FileModel& file, bool conflicted) {
    const Palette& p = palette();
    if (conflicted) return {"!", p.danger};
    switch (file.status) {
    case FileStatus::Added: return {file.untracked ? "U" : "A", p.added_text};
    case FileStatus::Deleted: return {"D", p.removed_text};
    case FileStatus::Renamed: return {"R", p.severity_info};
    case FileStatus::Copied: return {"C", p.severity_info};
    default: return {"M", p.warning};
    }
}

ChangeBar change_bar(uint32_t added, uint32_t removed) {
    // The counts are converted before they are added, so two large values cannot wrap around. The
    // floor of 1 avoids a division by zero when nothing changed.
    float total = std::max(float(added) + float(removed), 1.f);
    int w = int(std::round(float(added) / total * 5.f));
    ChangeBar bar;
    // A side with any change gets at least one block, however small its share. With 1 added and 99
    // removed, w is 0, red 5 and green 1, and the next check brings red down to 4. With 99 and 1,
    // w is 5, red is raised to 1 and green held to 4. With no removed lines green takes all five,
    // and with no changes both stay 0.
    bar.red = removed == 0 ? 0 : std::clamp(5 - w, 1, 5);
    bar.green = added == 0 ? 0 : std::min(std::max(w, 1), 5 - std::min(bar.red, 4));
    if (bar.green + bar.red > 5) bar.red = 5 - bar.green;
    return bar;
}

int open_comment_count(const std::vector<model::LocatedComment>& comments, uint64_t index) {
    int count = 0;
    for (const auto& c : comments)
        if (c.file_index == index && !closed(c.comment) && c.comment.id != "+draft") ++count;
    return count;
}

bool has_conflict_markers(const model::FileModel& file) {
    bool marker = false, side = false;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        // Removed lines are not in the work-tree file the button would stage.
        if (file.lines[i].kind == tavrine::LineKind::Removed) continue;
        std::string_view text = file.line_text(i);
        if (!is_conflict_marker(text)) continue;
        marker = true;
        // Any other marker line sets only the first flag and the scan goes on, so text whose sole
        // marker is a separator runs to the end and gives false. A line opening with either of
        // these ends the scan at once.
        if (text.starts_with("<<<<<<<") || text.starts_with(">>>>>>>")) side = true;
        if (marker && side) return true;
    }
    return false;
}

// Scans a file on the first question about it and answers later ones from known_. The answers last
// as long as the same model object is passed, so changed text must arrive in a new model to be
// scanned again. A missing model or an index out of range gives false and leaves the cache alone.
bool MarkerScans::has_markers(const std::shared_ptr<const model::DiffModel>& model, uint64_t index) {
    if (!model || !model->shared || index >= model->shared->files.size()) return false;
    // The address alone is not enough: a new model may be allocated where a freed one stood. The
    // weak pointer locks to null once its model is gone, so the comparison then fails and the
    // cache is reset.
    if (model.get() != model_ptr_ || model_.lock() != model) {
        model_ = model;
        model_ptr_ = model.get();
        // Sized by the new model's files, which keeps the index checked above valid here too.
        known_.assign(model->shared->files.size(), -1);
    }
    if (known_[index] < 0) known_[index] = has_conflict_markers(*model->shared->files[index]) ? 1 : 0;
    return known_[index] == 1;
}

// in.file must be set, since it is dereferenced at once. in.comments may be null and then counts
// as no comments.
CardElements file_header_card(const FileHeaderInputs& in) {
    const Palette& p = palette();
    const model::FileModel& file = *in.file;
    const FileHeaderFlags& f = in.flags;
    const std::string n = std::to_string(in.index);
    const QRectF row(in.origin.x(), in.origin.y(), in.width, FILE_HEADER_HEIGHT);
    CardElements out;

    CardElement card;
    card.id = "file-header-" + n;
    card.rect = row;
    card.background = p.file_header_background;
    card.border = p.border;
    card.border_top_bottom_only = true;
    card.pointer = true;
    // The raised colour of cards, a step above the header's own: a hover must be seen.
    card.hover_background = p.popover;
    card.hover_inside = true;
    // A click on the row collapses or expands the file; the toggle and the buttons placed later
    // carry actions of their own.
    card.action = card_action::ToggleCollapse{in.index};
    card.right_press_menu = true;
    card.menu_file = in.index;
    out.push_back(std::move(card));

    // What stands in the row, left to right, with its natural width; placed by pack_row below.
    std::vector<ui::PackItem> items;
    const TextLook badge_look{10.5f, 700};
    const TextLook count_look{12, 400, true};
    const std::vector<FileChip> chips = file_chips(file);
    const int comments = in.comments ? open_comment_count(*in.comments, in.index) : 0;
    const std::string comment_text = t("file-comments", {{"count", comments}});
    std::vector<std::pair<std::string, QColor>> counts;
    if (file.added > 0) counts.push_back({"+" + std::to_string(file.added), p.added_text});
    if (file.removed > 0) counts.push_back({"\u2212" + std::to_string(file.removed), p.removed_text});
    if (auto size = size_delta_label(file)) counts.push_back({*size, p.text_muted});
    // Adds 6 between texts but not before the first: widths of 20 and 30 give 56. The Counts case
    // below steps by the same 6, so change both together.
    float counts_width = 0;
    for (size_t i = 0; i < counts.size(); ++i)
        counts_width += (i ? 6 : 0) + text_width(counts[i].first, count_look);
    const bool whole_toggle = can_show_hidden(file) && !f.collapsed;

    std::vector<ButtonSpec> buttons;
    bool resolve = false;
    // True for everything but a submodule, which gets no discard button yet can still be staged
    // and unstaged.
    const bool regular_or_link = !is_submodule(file);
    const uint32_t group = uint32_t(file.group.tag);
    if (file.group.tag == Tag::Unstaged && regular_or_link)
        buttons.push_back(discard_buttons("discard-file-" + n, "file", f.busy, OneFile{in.index}));
    if (file.group.tag == Tag::Staged || file.group.tag == Tag::Unstaged) {
        // Only a staged file whose conflict was resolved offers to undo that; all others get the
        // plain file button.
        std::string_view kind = file.group.tag == Tag::Staged && f.resolved ? "unresolve" : "file";
        buttons.push_back(stage_buttons("stage-file-" + n, group, kind, f.busy, OneFile{in.index}));
    }
    // A conflicted file outside the staged and unstaged groups gets its own pair: the resolve menu
    // and a stage button.
    if (file.group.tag == Tag::None && f.conflicted) {
        resolve = true;
        // A file whose text the diff leaves out cannot be checked for markers; a binary one has none.
        bool unreadable = file.too_large || file.lfs;
        // Unreadable is tested first, as a marker answer means little for text that is not there.
        // The button stays visible but disabled in both blocking cases, and the kind selects its
        // wording.
        std::string_view kind = unreadable ? "unreadable" : in.markers ? "markers" : "resolved";
        buttons.push_back(stage_buttons("stage-file-" + n, group, kind, f.busy || unreadable || in.markers,
                                        OneFile{in.index}));
    }

    enum Slot { Chevron, Badge, Path, Chip, Comments, Counts, Bar, Whole, More, Resolve, Button };
    std::vector<std::pair<Slot, size_t>> parts_of_row;
    // The only way a part enters the row, so items and parts_of_row keep the same length and order
    // and packed[s] belongs to parts_of_row[s]. `which` picks the chip or button when a slot
    // occurs more than once.
    auto add = [&](Slot slot, ui::PackItem item, size_t which = 0) {
        items.push_back(item);
        parts_of_row.push_back({slot, which});
    };
    add(Chevron, ui::fixed_item(10));
    add(Badge, ui::fixed_item(18));
    // The one part without a fixed width; its text is fitted below into whatever width packing
    // leaves it.
    add(Path, ui::PackItem{0, 1, 1, 0});
    for (size_t i = 0; i < chips.size(); ++i)
        add(Chip, ui::fixed_item(2 * CHIP_PADDING + text_width(chips[i].label, chip_look())), i);
    if (comments > 0) add(Comments, ui::fixed_item(14 + text_width(comment_text, TextLook{11})));
    add(Counts, ui::fixed_item(counts_width));
    // Five blocks of 7 with four gaps of 2 make 43, which is why the Bar case steps by 9.
    add(Bar, ui::fixed_item(5 * 7 + 4 * 2));
    if (whole_toggle) add(Whole, ui::fixed_item(24));
    add(More, ui::fixed_item(24));
    const TextLook resolve_look{11.5f};
    const std::string resolve_text = t("resolve");
    // Left padding, label, gap, chevron and right padding, in the order the Resolve case draws
    // them.
    if (resolve) add(Resolve, ui::fixed_item(8 + text_width(resolve_text, resolve_look) + 2 + 12 + 4));
    for (size_t i = 0; i < buttons.size(); ++i) add(Button, ui::fixed_item(buttons[i].width()), i);

    // Keeps 12 free at each end: a row of 1000 is packed from its left edge plus 12 over a width
    // of 976.
    const auto packed = ui::pack_row(items, float(row.left()) + 12, float(row.width()) - 24, 10);
    for (size_t s = 0; s < parts_of_row.size(); ++s) {
        const float x = packed[s].x, w = packed[s].width;
        const size_t which = parts_of_row[s].second;
        switch (parts_of_row[s].first) {
        case Chevron:
            out.push_back(text_element(f.collapsed ? "▶" : "▼", QRectF(x, row.top(), w, row.height()),
                                       p.text_faint, TextLook{10}));
            break;
        case Badge: {
            StatusBadge badge = status_badge(file, f.conflicted);
            CardElement box;
            box.rect = centred(x, 18, 18, row);
            box.radius = 4;
            box.background = with_alpha(badge.color, 0.16f);
            out.push_back(std::move(box));
            float lw = text_width(badge.letter, badge_look);
            out.push_back(
                text_element(badge.letter, centred(x + (18 - lw) / 2, lw, 18, row), badge.color, badge_look));
            break;
        }
        case Path: {
            // Cleaned before it is split, so the tooltip and both halves show the same text.
            // "src/ui/a.cpp" becomes "src/ui/" and "a.cpp"; without a slash the whole label is the
            // name.
            std::string label = ui::sanitized(file.path);
            std::string folder, name = label;
            if (auto slash = label.rfind('/'); slash != std::string::npos) {
                folder = label.substr(0, slash + 1);
                name = label.substr(slash + 1);
            }
            std::optional<std::string> former;
            if (file.old_path()) former = ui::sanitized(*file.old_path());
            CardElement block;
            block.id = "file-path-" + n;
            block.rect = QRectF(x, row.top(), w, row.height());
            block.tooltip = former ? label + "  \u2190  " + *former : label;
            out.push_back(std::move(block));
            const TextLook folder_look{13, 400, false, ui::Truncation::Middle};
            const TextLook name_look{13, 600, false, ui::Truncation::Middle};
            std::vector<ui::PackItem> parts;
            std::vector<int> which_part;
            if (!folder.empty()) {
                float b = text_width(folder, folder_look);
                parts.push_back({b, 0, 20, 0});
                which_part.push_back(0);
            }
            // The name is a fixed item, unlike the folder and the former path, so it is the part
            // that keeps its width when space is short. The cap holds it to the slot: a name of
            // 300 in a slot of 200 gets 200.
            float name_w = std::min(text_width(name, name_look), w);
            parts.push_back(ui::fixed_item(name_w));
            which_part.push_back(1);
            std::string former_text = former ? "\u2190 " + *former : "";
            if (former) {
                // The extra 8 is the space before the arrow; it is taken off the rectangle again
                // when the text is placed.
                float b = 8 + text_width(former_text, folder_look);
                parts.push_back({b, 0, 5, 0});
                which_part.push_back(2);
            }
            auto placed = ui::pack_row(parts, x, w, 0);
            for (size_t i = 0; i < parts.size(); ++i) {
                // Cuts a part at the slot's right edge so it cannot run into the chips. In a slot
                // ending at 300, a part of 50 placed at 280 gets 20.
                QRectF r(placed[i].x, row.top(), std::min(placed[i].width, x + w - placed[i].x),
                         row.height());
                if (which_part[i] == 0) out.push_back(text_element(folder, r, p.text_muted, folder_look));
                if (which_part[i] == 1) out.push_back(text_element(name, r, p.text, name_look));
                if (which_part[i] == 2)
                    out.push_back(
                        text_element(former_text, r.adjusted(8, 0, 0, 0), p.text_faint, folder_look));
            }
            break;
        }
        case Chip:
            place_chip(out, "file-chip-" + n + "-" + std::to_string(which), chips[which],
                       centred(x, w, 20, row));
            break;
        case Comments: {
            CardElement box;
            box.rect = centred(x, w, 18, row);
            box.radius = 9;
            box.background = with_alpha(p.accent, 0.149f);
            out.push_back(std::move(box));
            out.push_back(
                text_element(comment_text, centred(x + 7, w - 14, 18, row), p.accent, TextLook{11}));
            break;
        }
        case Counts: {
            float cx = x;
            for (const auto& [text, colour] : counts) {
                float tw = text_width(text, count_look);
                out.push_back(
                    text_element(text, QRectF(cx, row.top(), tw, row.height()), colour, count_look));
                cx += tw + 6;
            }
            break;
        }
        case Bar: {
            ChangeBar bar = change_bar(file.added, file.removed);
            for (int i = 0; i < 5; ++i) {
                CardElement block;
                block.rect = centred(x + float(i) * 9, 7, 7, row);
                block.radius = 1.5f;
                // Green comes first, then red, then grey: with green 2 and red 1, blocks 0 and 1
                // are green, 2 is red and the last two grey.
                block.background = i < bar.green             ? p.added_text
                                   : i < bar.green + bar.red ? p.removed_text
                                                             : p.border_strong;
                out.push_back(std::move(block));
            }
            break;
        }
        case Whole: {
            CardElement toggle;
            toggle.id = "whole-file-" + n;
            toggle.rect = centred(x, 24, 22, row);
            toggle.radius = 4;
            if (f.whole_file) toggle.background = with_alpha(p.accent, 0.149f);
            toggle.hover_background = p.hover;
            toggle.pointer = true;
            toggle.tooltip = t(f.whole_file ? "file-show-changes" : "file-show-whole");
            toggle.key_hint = "W";
            toggle.action = card_action::ToggleWholeFile{in.index};
            // Copied before the toggle is moved into the list, because the icon is centred on it
            // afterwards.
            QRectF r = toggle.rect;
            out.push_back(std::move(toggle));
            CardElement icon;
            icon.kind = ElementKind::Icon;
            icon.icon = Icon::Unfold;
            icon.rect = QRectF(r.center().x() - 8, r.center().y() - 8, 16, 16);
            icon.color = f.whole_file ? p.accent : p.text_muted;
            out.push_back(std::move(icon));
            break;
        }
        case More: {
            CardElement more;
            more.id = "file-more-" + n;
            more.rect = centred(x, 24, 22, row);
            more.radius = 4;
            more.hover_background = p.hover;
            more.pointer = true;
            more.action = card_action::Swallow{};
            // The menu hangs on the press rather than the click, and the click has its own action
            // in place of the card's collapse.
            more.press_action = card_action::FileMenu{in.index};
            QRectF r = more.rect;
            out.push_back(std::move(more));
            const TextLook look{14};
            float tw = text_width("⋯", look);
            out.push_back(text_element("⋯", QRectF(r.center().x() - tw / 2, r.top(), tw, r.height()),
                                       p.text_muted, look));
            break;
        }
        case Resolve: {
            CardElement button;
            button.id = "resolve-file-" + n;
            button.rect = centred(x, w, BUTTON_HEIGHT, row);
            button.radius = 5;
            button.border = p.border_strong;
            // While busy the button keeps its place but has no action, pointer or hover colour, so
            // the row does not shift when work starts or ends.
            if (f.busy) {
                button.opacity = DISABLED_OPACITY;
                button.enabled = false;
            } else {
                button.pointer = true;
                button.hover_background = p.hover;
                button.action = card_action::OpenResolve{in.index};
            }
            // With its menu open the button stays highlighted and gives no tooltip.
            if (f.menu_open)
                button.background = p.hover;
            else
                button.tooltip = t("resolve-tip");
            QRectF r = button.rect;
            // Opacity and id are saved before the move, since the label and the chevron are
            // separate elements that must fade with the button and, for the label, refer to it by
            // id.
            const float opacity = button.opacity;
            std::string id = button.id;
            out.push_back(std::move(button));
            float tw = text_width(resolve_text, resolve_look);
            CardElement label = text_element(resolve_text, QRectF(r.left() + 8, r.top(), tw, r.height()),
                                             f.menu_open ? p.text : p.text_muted, resolve_look);
            label.opacity = opacity;
            label.enabled = !f.busy;
            label.hover_group = id;
            if (!f.busy) label.hover_color = p.text;
            out.push_back(std::move(label));
            CardElement chevron;
            chevron.kind = ElementKind::Icon;
            chevron.icon = Icon::ChevronDown;
            chevron.rect = QRectF(r.left() + 8 + tw + 2, r.center().y() - 6, 12, 12);
            chevron.color = p.text_muted;
            chevron.opacity = opacity;
            chevron.enabled = !f.busy;
            out.push_back(std::move(chevron));
            break;
        }
        case Button: place_button(out, buttons[which], centred(x, w, BUTTON_HEIGHT, row)); break;
        }
    }
    return out;
}

}  // namespace tavrine::app::diff_view
