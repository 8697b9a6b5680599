/*
 * Turns the picker's state into the words, counts and color runs that the card shows, without
 * painting or changing anything. Each function takes the BranchPicker or plain values and works
 * out its answer anew, so there is no stored text to keep in step. The card calls them on both its
 * measuring and its painting pass, which is why they must give the same answer for the same state.
 * Entry indexes go through entry_at(), and an index out of range leads to empty text or false.
 */
#include "pickers/picker_card_text.h"

#include <algorithm>

#include "git/branch.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "text/text.h"
#include "ui/format.h"
#include "ui/keymap.h"

namespace tavrine::app {

namespace {

// The keys the hints name, as this platform writes them ("Enter", "Ctrl+Enter").
std::string key(std::string name, std::initializer_list<ui::Modifier> modifiers = {}) {
    ui::Keystroke stroke;
    stroke.key = std::move(name);
    // Modifiers are bits, so several can be joined into one stroke; with an empty list the bare
    // key remains.
    for (ui::Modifier m : modifiers) stroke.modifiers |= static_cast<uint8_t>(m);
    return stroke.hint();
}

std::string hint(std::string_view id) {
    // Each message gets all five key names, whichever of them its text uses.
    return t(id, {{"enter", key("enter")},
                  {"cmd_enter", key("enter", {ui::Modifier::ctrl})},
                  {"alt_enter", key("enter", {ui::Modifier::alt})},
                  {"shift_enter", key("enter", {ui::Modifier::shift})},
                  {"escape", key("escape")}});
}

// The pointer leads into the picker's own entries, so it is for use at once and not for keeping.
const BranchEntry* entry_at(const BranchPicker& picker, size_t index) {
    return index < picker.entries().size() ? &picker.entries()[index] : nullptr;
}

// A remote branch is switched to, carried to and stashed from under its local name.
std::string target_name(const BranchEntry& entry) {
    return shown_name(entry.remote ? branch::local_name(entry.name) : std::string_view(entry.name));
}

}  // namespace

std::string shown_name(std::string_view name) {
    // The result is for display and may differ from the stored bytes. Lookups, comparisons and
    // match ranges have to use the stored name.
    return to_utf8(ui::sanitize_label(to_qstring(text::lossy_utf8(name))));
}

PickerFooter picker_footer(const BranchPicker& picker) {
    // A running operation hides the key hints of every stage, and the `true` makes the card draw a
    // single line.
    if (picker.busy()) return {*picker.busy(), true};
    const PickerStage& stage = picker.stage();
    if (std::holds_alternative<CarryStage>(stage)) return {hint("picker-hint-confirm"), false};
    if (std::holds_alternative<WorktreeFormStage>(stage)) return {hint("picker-hint-worktree"), false};

    const auto& rows = picker.rows();
    size_t selected = picker.selected();
    bool base = picker.mode() == PickerMode::Base;
    // No row is selected, for instance index 0 with no rows at all. Base mode still gives its
    // hint; Switch mode gives empty text, and the card then drops the footer.
    if (selected >= rows.size()) return {base ? hint("picker-hint-base-branch") : std::string(), false};
    const PickerRow& row = rows[selected];
    if (!row.is_branch()) return {hint("picker-hint-folded"), false};

    std::string main;
    // The order of the tests decides which hint wins: the current branch says so even while
    // switching is blocked, and so does one checked out elsewhere.
    if (const BranchEntry* e = entry_at(picker, row.entry)) {
        if (base)
            main = hint(e->tag ? "picker-hint-base-tag" : "picker-hint-base-branch");
        else if (e->current)
            main = hint("picker-hint-current");
        else if (e->worktree)
            main = hint("picker-hint-elsewhere");
        else if (picker.blocked())
            main = hint("picker-hint-blocked");
        else
            main = hint("picker-hint-switch");
    }
    if (picker.graph_shows_all()) {
        std::string graph = hint("picker-hint-graph");
        // The dot joins two hints, so it is left out when there is no first one.
        main = main.empty() ? graph : main + " \u00b7 " + graph;
    }
    return {main, false};
}

size_t leading_branch_rows(const BranchPicker& picker) {
    const auto& rows = picker.rows();
    // Relies on all branch rows coming before the folded ones. Two branches followed by a folded
    // group give 2, and with no folded row the count is the size of the list. lay_out() draws
    // everything from this index on as folded.
    auto first_folded = std::ranges::find_if(rows, [](const PickerRow& r) { return !r.is_branch(); });
    return static_cast<size_t>(first_folded - rows.begin());
}

double picker_list_height(const BranchPicker& picker) {
    return static_cast<double>(std::min(leading_branch_rows(picker), PICKER_VISIBLE_ROWS)) *
           PICKER_ROW_HEIGHT;
}

std::optional<std::string> picker_empty_text(const BranchPicker& picker) {
    // Folded rows count as rows, so a query that leaves just a folded group does not report an
    // empty list.
    if (!picker.rows().empty()) return std::nullopt;
    // No entries at all is told apart from entries that the query filtered out.
    return t(picker.entries().empty() ? "picker-no-branches" : "picker-no-match");
}

std::string folded_label(const PickerRow& row) {
    auto count = static_cast<int64_t>(row.count);
    return t(row.group == FoldGroup::Remotes ? "picker-folded-remotes" : "picker-folded-tags",
             {{"count", count}});
}

std::string ahead_behind_text(uint64_t ahead, uint64_t behind) {
    std::string out;
    // Zero sides are left out: 2 and 1 give "↑2 ↓1", 0 and 3 give "↓3", and 0 and 0 give an empty
    // string, for which the row reserves no room.
    if (ahead > 0) out = "\u2191" + std::to_string(ahead);
    if (behind > 0) {
        if (!out.empty()) out += ' ';
        out += "\u2193" + std::to_string(behind);
    }
    return out;
}

std::vector<ui::HighlightRange> branch_name_runs(std::string_view name,
                                                 const std::vector<fuzzy::ByteRange>& matches,
                                                 const QColor& muted, const QColor& accent) {
    std::vector<ui::HighlightRange> runs;
    // The last slash counts, and the run includes it: in "feature/ui/card" it is at 10, so bytes 0
    // to 11 are muted and "card" keeps the label's color.
    if (size_t slash = name.rfind('/'); slash != std::string_view::npos) {
        ui::HighlightStyle prefix;
        prefix.color = muted;
        runs.push_back({0, slash + 1, prefix});
    }
    // Marks may fall inside the muted prefix; they are added after it. Their offsets must belong
    // to `name` exactly as passed in.
    for (const auto& m : matches) {
        ui::HighlightStyle mark;
        mark.color = accent;
        mark.weight = 600;
        runs.push_back({m.start, m.end, mark});
    }
    return runs;
}

bool row_shows_actions(const BranchPicker& picker, size_t row, std::optional<size_t> hovered) {
    // An empty `hovered` is unequal to any row, so with the pointer elsewhere no row shows
    // actions.
    if (picker.mode() != PickerMode::Switch || hovered != row || row >= picker.rows().size()) return false;
    const PickerRow& r = picker.rows()[row];
    const BranchEntry* e = r.is_branch() ? entry_at(picker, r.entry) : nullptr;
    // The current branch offers neither Compare nor Worktree.
    return e && !e->current;
}

CarryTexts carry_texts(const BranchPicker& picker) {
    CarryTexts out;
    const auto* carry = std::get_if<CarryStage>(&picker.stage());
    const BranchEntry* e = carry ? entry_at(picker, carry->entry) : nullptr;
    // Empty texts carry no options, so the card draws no boxes and adds no click regions for them.
    if (!e) return out;
    std::string target = target_name(*e);
    // Detached, there is no branch to stash on: the stash is made on HEAD.
    std::string leaving = picker.current() ? shown_name(*picker.current()) : std::string("HEAD");
    out.title = t("tip-switch", {{"branch", target}});
    out.count = t("carry-uncommitted", {{"count", static_cast<int64_t>(picker.uncommitted())}});
    // The order matters: the card passes an option's position to click_carry() and compares it
    // with the stage's `choice`.
    out.options = {
        {CarryChoice::Bring, t("carry-bring", {{"branch", target}}), t("carry-bring-note")},
        {CarryChoice::Stash, t("carry-stash", {{"branch", leaving}}),
         t("carry-stash-note", {{"branch", leaving}})},
        {CarryChoice::Worktree, t("tip-new-worktree", {{"branch", target}}), t("carry-worktree-note")},
    };
    return out;
}

WorktreeTexts worktree_texts(const BranchPicker& picker) {
    WorktreeTexts out;
    const auto* form = std::get_if<WorktreeFormStage>(&picker.stage());
    const BranchEntry* e = form ? entry_at(picker, form->entry) : nullptr;
    if (!e) return out;
    std::string name = shown_name(e->name);
    out.title = t("picker-worktree-title", {{"branch", name}});
    // For a remote branch the note names both sides, the local name and the remote one it comes
    // from.
    out.note = e->remote ? t("picker-worktree-tracking",
                             {{"branch", shown_name(branch::local_name(e->name))}, {"remote", name}})
                         : t("picker-worktree-note");
    // Compared as folders: "~/x", "x/" and "x//" name the same one as the suggestion.
    out.offers_suggested =
        normalize_path(expand_tilde(form->folder, picker.repo().workdir)) != normalize_path(form->suggested);
    return out;
}

}  // namespace tavrine::app
