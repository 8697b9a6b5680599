/*
 * Describes the menu bar as a fixed table of text ids and actions and turns it into Qt menus in
 * two steps. `build_menus` replaces the ids with texts through a lookup, and `install_menus`
 * creates the Qt items, adds keystroke hints from the key map and dispatches an item's action when
 * it is triggered. The first step needs no Qt widgets.
 */
#include "ui/menus.h"

#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "ui/dispatch.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace tavrine::app::ui {
namespace {

namespace app = actions::tavrine;
namespace d = actions::diff;

// An entry without an action is a separator. It is defined before `layout` because that table
// copies it during static initialisation, which follows the order of definition.
const MenuEntry separator{};

const std::vector<MenuLayout> layout = {
    {"menu-app",
     {{"menu-about", app::About},
      {"menu-check-updates", app::CheckForUpdates},
      separator,
      {"menu-settings", app::OpenSettings},
      {"menu-install-cli", app::InstallCli},
      separator,
      {"menu-quit", app::Quit}}},
    {"menu-file",
     {{"menu-open-repo", app::OpenRepo},
      {"menu-close-tab", app::CloseTab},
      separator,
      {"menu-switch-branch", app::SwitchBranch},
      {"menu-refresh", app::Refresh}}},
    {"menu-repository",
     {{"menu-fetch", app::Fetch},
      {"menu-pull", app::Pull},
      {"menu-push", app::Push},
      separator,
      {"menu-stage-all", app::StageAll},
      {"menu-undo-discard", app::UndoDiscard}}},
    {"menu-view",
     {{"menu-command-palette", app::OpenCommandPalette},
      separator,
      {"menu-toggle-sidebar", app::ToggleSidebar},
      {"menu-toggle-layout", d::ToggleLayout},
      {"menu-toggle-all-branches", app::ToggleAllBranches},
      {"menu-file-history", app::FileHistory},
      separator,
      {"menu-collapse-all", d::CollapseAll},
      {"menu-expand-all", d::ExpandAll},
      separator,
      {"menu-more-context", d::MoreContext},
      {"menu-whole-file", d::ToggleWholeFile}}},
    {"menu-go",
     {{"menu-next-hunk", d::NextHunk},
      {"menu-prev-hunk", d::PrevHunk},
      {"menu-next-file", d::NextFile},
      {"menu-prev-file", d::PrevFile},
      {"menu-next-comment", d::NextComment},
      {"menu-prev-comment", d::PrevComment},
      separator,
      {"menu-next-tab", app::NextTab},
      {"menu-prev-tab", app::PrevTab}}},
};

// Qt reads "&" as a mnemonic marker; labels mean it literally.
QString menu_text(const std::string& text) { return to_qstring(text).replace('&', "&&"); }

}  // namespace

// The span views a table that lives as long as the program.
std::span<const MenuLayout> menu_layout() { return layout; }

// Separators skip the lookup and become empty items, so `lookup` sees only ids from the table.
std::vector<Menu> build_menus(const TextLookup& lookup) {
    std::vector<Menu> menus;
    for (const MenuLayout& menu : layout) {
        Menu built{lookup(menu.title_id), {}};
        for (const MenuEntry& entry : menu.entries) {
            if (!entry.action)
                built.items.push_back({});
            else
                built.items.push_back({lookup(entry.label_id), entry.action});
        }
        menus.push_back(std::move(built));
    }
    return menus;
}

std::vector<Menu> build_menus() {
    return build_menus([](std::string_view id) { return t(id); });
}

// Menus are appended to what the bar already holds, so a second call would add them again. Hints
// are read now; bindings added to the key map later do not show.
void install_menus(QMenuBar& bar, std::span<const Menu> menus, const Keymap& keymap) {
    QPointer<QMenuBar> owner(&bar);
    for (const Menu& menu : menus) {
        QMenu* qmenu = bar.addMenu(menu_text(menu.title));
        // Without this, Qt on macOS may move items such as "About" or "Quit" to the application
        // menu, judging by their text.
        qmenu->menuAction()->setMenuRole(QAction::NoRole);
        for (const MenuItem& item : menu.items) {
            if (item.is_separator()) {
                qmenu->addSeparator();
                continue;
            }
            // The text after a tab is shown as the item's keystroke; no Qt shortcut is registered,
            // so the key reaches the key map like every other keystroke.
            QString text = menu_text(item.label);
            // An action with several bindings shows the first one registered.
            if (std::string hint = keymap.hint(*item.action); !hint.empty()) text += '\t' + to_qstring(hint);
            QAction* action = qmenu->addAction(text);
            action->setMenuRole(QAction::NoRole);
            // Copied because `item` belongs to the caller's list, which may be gone when the item
            // is triggered.
            ActionId id = *item.action;
            // With the bar as context, the connection ends when the bar is destroyed. The window
            // is asked for at trigger time, so the bar may be moved to another one after
            // installation.
            QObject::connect(action, &QAction::triggered, &bar, [owner, id] {
                if (owner) dispatch_action(dispatch_start(owner->window()), id);
            });
        }
    }
}

}  // namespace tavrine::app::ui
