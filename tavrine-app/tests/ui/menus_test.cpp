/*
 * Checks the menu model, a list of menus with labelled items and separators, and the Qt menu bar
 * filled from it. The plain tests call build_menus with different text lookups and read the result
 * by position. The MenuBar fixture binds the keymap, creates the key dispatcher, registers one
 * handler on a child widget and one on the window, installs the menus and then activates the
 * window. Its tests count handler calls to show that a menu item and its keystroke end in the same
 * handler, with focus deciding which handlers are within reach.
 */
#include "ui/menus.h"
#include "services/qstring_utf8.h"
#include "ui/dispatch.h"
#include "ui/key_bindings.h"

#include "services/i18n.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrine::app::ui {
namespace {

namespace a = actions;

// Used as the text lookup, this makes every title and label equal to its message id, so the
// structure can be compared without depending on translated wording.
std::string id_as_text(std::string_view id) { return std::string(id); }

// One menu as "title: item, item, —, item".
std::vector<std::string> outline(const std::vector<Menu>& menus) {
    std::vector<std::string> out;
    for (const Menu& menu : menus) {
        std::string line = menu.title + ":";
        for (const MenuItem& item : menu.items) line += item.is_separator() ? " —" : " " + item.label;
        out.push_back(line);
    }
    return out;
}

// The outline covers order and grouping. The counts after it add up as 5 + 4 + 5 + 9 + 8 = 31
// items and 2 + 1 + 1 + 3 + 1 = 8 separators, so a new item needs both the outline and the totals
// changed.
TEST(Menus, FiveMenusInOrder) {
    auto menus = build_menus(id_as_text);
    EXPECT_EQ(outline(menus),
              (std::vector<std::string>{
                  "menu-app: menu-about menu-check-updates — menu-settings menu-install-cli — menu-quit",
                  "menu-file: menu-open-repo menu-close-tab — menu-switch-branch menu-refresh",
                  "menu-repository: menu-fetch menu-pull menu-push — menu-stage-all menu-undo-discard",
                  "menu-view: menu-command-palette — menu-toggle-sidebar menu-toggle-layout "
                  "menu-toggle-all-branches "
                  "menu-file-history — menu-collapse-all menu-expand-all — menu-more-context menu-whole-file",
                  "menu-go: menu-next-hunk menu-prev-hunk menu-next-file menu-prev-file menu-next-comment "
                  "menu-prev-comment — menu-next-tab menu-prev-tab",
              }));
    int items = 0, separators = 0;
    for (const Menu& menu : menus) {
        for (const MenuItem& item : menu.items) item.is_separator() ? ++separators : ++items;
    }
    EXPECT_EQ(items, 31);
    EXPECT_EQ(separators, 8);
    // Separators take up an index too: in the view menu the palette is 0, the separator 1, the
    // sidebar 2 and the layout toggle 3.
    EXPECT_EQ(menus[3].items[3].action, a::diff::ToggleLayout);
    EXPECT_EQ(menus[0].items.back().action, a::tavrine::Quit);
    EXPECT_EQ(menus[4].items.back().action, a::tavrine::PrevTab);
}

// One lookup for each of the 5 titles and 31 items makes 36. Separators have no text and must not
// ask for any, and a second lookup of the same id would raise the count.
TEST(Menus, LooksEachTextUpOnce) {
    std::vector<std::string> asked;
    auto menus = build_menus([&](std::string_view id) {
        asked.emplace_back(id);
        return "«" + std::string(id) + "»";
    });
    EXPECT_EQ(asked.size(), 5u + 31u);
    EXPECT_EQ(menus[1].items[1].label, "«menu-close-tab»");
}

TEST(Menus, LabelsComeFromTheFluentResource) {
    auto menus = build_menus();
    EXPECT_EQ(menus[0].title, "Tavrine");
    EXPECT_EQ(menus[0].items[0].label, "About Tavrine");
    EXPECT_EQ(menus[0].items[1].label, "Check for Updates…");
    EXPECT_EQ(menus[0].items[4].label, "Install tavrine Command…");
    EXPECT_EQ(menus[3].title, "View");
    EXPECT_EQ(menus[3].items[3].label, "Unified / Split");
    EXPECT_EQ(menus[4].items[1].label, "Previous Hunk");
    for (const Menu& menu : menus) {
        for (const MenuItem& item : menu.items) {
            // A separator has no message behind it, so only real items are searched for the text
            // that marks a failed lookup.
            if (!item.is_separator()) {
                EXPECT_EQ(item.label.find("No localization"), std::string::npos) << item.label;
            }
        }
    }

    // The second argument switches the loader to pseudo-localized text. Menus built through it
    // must carry the transformed strings, which shows that the labels come from the lookup passed
    // in and not from the default one.
    auto pseudo = i18n::Loader::create(i18n::request_from(std::string_view("en-US"), std::string_view("1")));
    ASSERT_TRUE(pseudo);
    auto transformed = build_menus([&](std::string_view id) { return pseudo->format(id, {}); });
    EXPECT_EQ(transformed[2].title, i18n::pseudo_localize("Repository"));
    EXPECT_EQ(transformed[2].items[0].label, i18n::pseudo_localize("Fetch"));
    EXPECT_EQ(transformed[4].items.back().label, i18n::pseudo_localize("Previous Tab"));
}

class MenuBar : public ::testing::Test {
protected:
    void SetUp() override {
        // The keymap has to be filled before install_menus reads it, since the keystrokes shown
        // beside the items come from there.
        ASSERT_TRUE(bind_keys(keymap));
        dispatcher = std::make_unique<KeyDispatcher>(keymap);
        window = std::make_unique<QMainWindow>();
        auto* central = new QWidget(window.get());
        auto* layout = new QVBoxLayout(central);
        diff_view = new QWidget(central);
        diff_view->setFocusPolicy(Qt::StrongFocus);
        // The context name lets bindings that are limited to the diff view match while this widget
        // has focus. The sibling widget gets no context, so it stands for focus elsewhere in the
        // window.
        set_key_context(diff_view, {"DiffView"});
        other = new QWidget(central);
        other->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(diff_view);
        layout->addWidget(other);
        window->setCentralWidget(central);
        on_action(diff_view, a::diff::NextHunk, [this] { ++next_hunks; });
        // Registered on the window and not on a child, so the action is found from either widget
        // by going up the parents.
        on_action(window.get(), a::tavrine::CloseTab, [this] { ++closed; });

        // One title gets an ampersand, because Qt reads a single & in a menu title as the mark of
        // a mnemonic. The other ids pass through unchanged.
        auto menus = build_menus([](std::string_view id) {
            return std::string(id) == "menu-file" ? "File & Co" : std::string(id);
        });
        install_menus(*window->menuBar(), menus, keymap);
        window->show();
        window->activateWindow();
        // Focus and key events depend on an active window, so the tests do not start until the
        // window system has made it one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    QAction* item(const QString& label) {
        // The search goes through the whole object tree below the bar, which takes in the actions
        // inside each menu. Only the text before the tab is compared, so callers need not know the
        // keystroke: \"menu-pull\" finds \"menu-pull\\tCtrl+Shift+P\".
        for (QAction* action : window->menuBar()->findChildren<QAction*>()) {
            if (action->text().section('\t', 0, 0) == label) return action;
        }
        ADD_FAILURE() << "no item " << to_utf8(label);
        return nullptr;
    }

    // Members are destroyed in reverse order: the window with its widgets first, then the
    // dispatcher, then the keymap it was created with. The two raw widget pointers belong to the
    // window's tree.
    Keymap keymap;
    std::unique_ptr<KeyDispatcher> dispatcher;
    std::unique_ptr<QMainWindow> window;
    QWidget* diff_view = nullptr;
    QWidget* other = nullptr;
    int next_hunks = 0;
    int closed = 0;
};

TEST_F(MenuBar, ItemsShowTheirKeystrokeWithoutQtShortcuts) {
    QList<QAction*> menus = window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 5);
    EXPECT_EQ(menus[1]->text(), "File && Co");  // shown literally, no mnemonic
    // Four items and one separator, which sits at index 2 after the first two items.
    EXPECT_EQ(menus[1]->menu()->actions().size(), 5);
    EXPECT_TRUE(menus[1]->menu()->actions()[2]->isSeparator());

    struct Case {
        const char* label;
        const char* shown;
    };
    // Qt draws the part after a tab in the shortcut column. The last three items have no
    // keystroke, and their text must then end without a tab.
    const Case cases[] = {
        {"menu-close-tab", "menu-close-tab\tCtrl+W"},
        {"menu-pull", "menu-pull\tCtrl+Shift+P"},
        {"menu-next-tab", "menu-next-tab\tCtrl+Tab"},
        {"menu-undo-discard", "menu-undo-discard\tCtrl+Z"},
        {"menu-next-hunk", "menu-next-hunk\tN"},
        {"menu-quit", "menu-quit\tCtrl+Q"},
        {"menu-about", "menu-about"},
        {"menu-check-updates", "menu-check-updates"},
        {"menu-install-cli", "menu-install-cli"},
    };
    for (const Case& c : cases) {
        QAction* action = item(c.label);
        ASSERT_TRUE(action);
        EXPECT_EQ(to_utf8(action->text()), c.shown);
    }
    for (QAction* menu : menus) {
        // Without an explicit role, Qt on macOS may move an item to the application menu because
        // of its text, which would break the order checked here.
        EXPECT_EQ(menu->menuRole(), QAction::NoRole);
        for (QAction* action : menu->menu()->actions()) {
            // The keystroke is display text only. A real shortcut on the action would let Qt
            // handle the key as well, next to the KeyDispatcher.
            EXPECT_TRUE(action->shortcuts().isEmpty()) << to_utf8(action->text());
            EXPECT_TRUE(action->isEnabled());
            EXPECT_FALSE(action->isCheckable());
            EXPECT_FALSE(action->menu());
            if (!action->isSeparator()) {
                EXPECT_EQ(action->menuRole(), QAction::NoRole);
            }
        }
    }
}

TEST_F(MenuBar, ItemAndKeystrokeReachTheSameHandler) {
    diff_view->setFocus();
    // The counter goes to 1 through the menu and to 2 through the key, so a path that does
    // nothing, or runs the handler twice, changes the total.
    item("menu-next-hunk")->trigger();
    QTest::keyClick(diff_view, Qt::Key_N);
    EXPECT_EQ(next_hunks, 2);

    // Without a diff view in focus the item takes no effect, and stays enabled.
    other->setFocus();
    item("menu-next-hunk")->trigger();
    EXPECT_EQ(next_hunks, 2);
    EXPECT_TRUE(item("menu-next-hunk")->isEnabled());

    // Window-wide items work wherever focus is.
    item("menu-close-tab")->trigger();
    // The key goes to the widget without a context, and the handler on the window still receives
    // it.
    QTest::keyClick(other, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(closed, 2);
}

}  // namespace
}  // namespace tavrine::app::ui
