/*
 * Works out the values a repository tab displays, as functions without shared state. tab_facts()
 * copies what is needed out of a RepoView, and the label and tooltip functions work on that copy
 * alone. The shortcut functions all go through action_hint(), so a missing key map or an unbound
 * action gives no hint everywhere.
 */
#include "workspace/tab_values.h"

#include "repo_view/repo_view.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/actions.h"
#include "ui/keymap.h"
#include "workspace/workspace.h"

namespace tavrine::app {

namespace {

// The position is the tab's index, so the order here decides which tab shows which shortcut, and
// the array's size is the limit in tab_shortcut().
constexpr std::array<ui::ActionId, 9> TAB_ACTIONS = {
    ui::actions::tavrine::Tab1, ui::actions::tavrine::Tab2, ui::actions::tavrine::Tab3,
    ui::actions::tavrine::Tab4, ui::actions::tavrine::Tab5, ui::actions::tavrine::Tab6,
    ui::actions::tavrine::Tab7, ui::actions::tavrine::Tab8, ui::actions::tavrine::Tab9};

QString changed_part(uint64_t count) { return tq("tab-changed", {{"count", static_cast<int64_t>(count)}}); }

}  // namespace

TabFacts tab_facts(const RepoView& view) {
    TabFacts facts;
    facts.name = Workspace::display_name(view);
    facts.branch = view.meta.current_branch;
    facts.chosen_base = view.chosen_base;
    facts.default_base = view.meta.default_base;
    facts.head_label = view.head_label();
    facts.is_linked_worktree = view.is_linked_worktree;
    facts.uncommitted_count = view.meta.changed_count;
    facts.work_tree_path = view.repo.workdir;
    return facts;
}

// The order is part of the result: tab_color_index() yields a slot from 0 to 6, so reordering
// recolours tabs and a different count needs its modulus changed too.
std::array<QColor, 7> tab_colors(const Palette& p) {
    return {p.accent, p.lane_1, p.lane_2, p.lane_3, p.lane_4, p.lane_5, p.lane_6};
}

QColor changes_dot(const Palette& palette) { return palette.warning; }

size_t tab_color_index(const QString& name) {
    uint32_t h = 0;
    // The cast keeps bytes above 127 positive where char is signed, so a name hashes alike on
    // every platform. Overflow simply wraps. For "ab": 97 * 31 + 98 = 3105, and 3105 % 7 = 4.
    for (char byte : name.toUtf8()) h = h * 31 + static_cast<uint8_t>(byte);
    return h % 7;
}

std::optional<std::string> branch_label(const TabFacts& tab) {
    if (!tab.branch) return std::nullopt;
    const std::string& branch = *tab.branch;
    if (tab.is_linked_worktree) return branch;
    // A chosen base wins over the default by being present, not by its content.
    const std::optional<std::string>& base = tab.chosen_base ? tab.chosen_base : tab.default_base;
    if (!base) return std::nullopt;
    // The slash makes the match cover a whole path part: for branch "main", "origin/main" counts
    // as a repeat but "origin/domain" does not.
    if (*base == branch || base->ends_with("/" + branch)) return std::nullopt;
    return branch;
}

QString strip_tooltip(const TabFacts& tab) {
    QString text = tab.name;
    if (tab.branch) text += QStringLiteral(" · ") + to_qstring(*tab.branch);
    if (tab.uncommitted_count > 0) text += QStringLiteral(" · ") + changed_part(tab.uncommitted_count);
    return text;
}

QString rail_tooltip(const TabFacts& tab) {
    QString text = tab.name + QStringLiteral(" · ") + to_qstring(tab.head_label);
    if (tab.uncommitted_count > 0) text += QStringLiteral(" · ") + changed_part(tab.uncommitted_count);
    return text;
}

std::optional<QString> action_hint(const ui::Keymap* keymap, ui::ActionId action) {
    if (!keymap) return std::nullopt;
    std::string hint = keymap->hint(action);
    if (hint.empty()) return std::nullopt;
    return to_qstring(hint);
}

std::optional<QString> tab_shortcut(size_t index, const ui::Keymap* keymap) {
    if (index >= TAB_ACTIONS.size()) return std::nullopt;
    return action_hint(keymap, TAB_ACTIONS[index]);
}

std::optional<QString> close_tab_hint(const ui::Keymap* keymap) {
    return action_hint(keymap, ui::actions::tavrine::CloseTab);
}

QColor faded(QColor color, qreal factor) {
    // Scales the alpha the colour already has: 0.5 with a factor of 0.14 becomes 0.07.
    color.setAlphaF(color.alphaF() * factor);
    return color;
}

}  // namespace tavrine::app
