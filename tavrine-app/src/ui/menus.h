// The menu bar: five menus whose items dispatch actions through the same path as keystrokes and show
// the keystroke bound to their action, without registering any shortcut of their own. Built once at
// launch; the texts stay in the language chosen then.
#pragma once

#include "ui/actions.h"
#include "ui/keymap.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QMenuBar;

namespace tavrine::app::ui {

// The layout by interface-text ids. An entry without an action is a separator.
struct MenuEntry {
    std::string_view label_id;
    std::optional<ActionId> action;
};
struct MenuLayout {
    std::string_view title_id;
    std::vector<MenuEntry> entries;
};
[[nodiscard]] std::span<const MenuLayout> menu_layout();

// The menus with their texts looked up. An item without an action is a separator.
struct MenuItem {
    std::string label;
    std::optional<ActionId> action;

    [[nodiscard]] bool is_separator() const { return !action; }
};
struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

using TextLookup = std::function<std::string(std::string_view id)>;

// The five menus in menu-bar order, every title and label looked up once through `lookup`.
[[nodiscard]] std::vector<Menu> build_menus(const TextLookup& lookup);
// The same with the interface texts of the chosen language.
[[nodiscard]] std::vector<Menu> build_menus();

// Fills `bar` with `menus`. Each item shows the hint of its action's first binding in `keymap` and,
// when chosen, dispatches the action from the focused widget of `bar`'s window.
void install_menus(QMenuBar& bar, std::span<const Menu> menus, const Keymap& keymap);

}  // namespace tavrine::app::ui
