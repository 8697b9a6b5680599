// What one repository tab shows, worked out from its repository view every time it is drawn: its name,
// colour, badge initial, branch label, tooltip and shortcut hint. The strip and the rail draw the same
// values; nothing here is cached.
#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrine::app {

struct Palette;
class RepoView;
namespace ui {
class Keymap;
class ActionId;
}  // namespace ui

// What the values are computed from: the tab's view as the window reads it.
struct TabFacts {
    QString name;                            // the display name
    std::optional<std::string> branch;       // absent on a detached HEAD
    std::optional<std::string> chosen_base;  // present (even empty) when the user chose one
    std::optional<std::string> default_base;
    std::string head_label;  // branch, tag or detached label, for the rail
    bool is_linked_worktree = false;
    uint64_t uncommitted_count = 0;
    std::string work_tree_path;
};

[[nodiscard]] TabFacts tab_facts(const RepoView& view);

// The seven tab colours of a palette.
[[nodiscard]] std::array<QColor, 7> tab_colors(const Palette& palette);
// The colour of the tab's changes dot and count.
[[nodiscard]] QColor changes_dot(const Palette& palette);
// A name's colour slot: a 31-multiplier hash of its UTF-8 bytes, modulo 7; 0 for an empty name.
[[nodiscard]] size_t tab_color_index(const QString& name);
// The branch the strip shows beside the name: none on a detached HEAD or when it only repeats the base
// (main against origin/main); a linked worktree always shows its branch.
[[nodiscard]] std::optional<std::string> branch_label(const TabFacts& tab);
// "name · branch · 3 changed": the branch whenever there is one, the count when above zero.
[[nodiscard]] QString strip_tooltip(const TabFacts& tab);
// The rail's tooltip: the name and the head label, then the count when above zero.
[[nodiscard]] QString rail_tooltip(const TabFacts& tab);
// The live key hint of the tab at `index` ("Ctrl+1"), none from the tenth tab on or without a key map.
[[nodiscard]] std::optional<QString> tab_shortcut(size_t index, const ui::Keymap* keymap);
// The live hint of an action's first binding ("Ctrl+O"), none when unbound or without a key map.
[[nodiscard]] std::optional<QString> action_hint(const ui::Keymap* keymap, ui::ActionId action);
// The hint of closing a tab, as `action_hint` gives it.
[[nodiscard]] std::optional<QString> close_tab_hint(const ui::Keymap* keymap);

// A colour with its alpha scaled.
[[nodiscard]] QColor faded(QColor color, qreal factor);

}  // namespace tavrine::app
