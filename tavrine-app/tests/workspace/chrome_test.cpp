#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "repo_view_test_support.h"
#include "services/theme.h"
#include "ui/drag_views.h"
#include "ui/key_bindings.h"
#include "ui/keymap.h"
#include "workspace/tab_menu.h"
#include "workspace/tab_rail.h"
#include "workspace/tab_values.h"
#include "workspace/title_bar.h"
#include "workspace/window_chrome.h"
#include "workspace/window_layout.h"
#include "workspace/workspace.h"

namespace tavrine::app {
namespace {

namespace fs = std::filesystem;
using test::install_settings;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempRepo;

// ---- layout arithmetic

TEST(WindowLayout, EffectiveWidths) {
    struct Case {
        const char* name;
        TabPosition position;
        float window;
        float rail, sidebar;
        bool has_tab, sidebar_hidden;
        float want_rail;
        bool want_collapsed;
        float want_sidebar;  // meaningful only with the sidebar shown
    };
    const Case cases[] = {
        {"left 800, sidebar shown: no room, rail narrows", TabPosition::Left, 800, 240, 300, true, false, 84,
         true, 300},
        {"left 800, sidebar hidden: rail kept", TabPosition::Left, 800, 240, 300, true, true, 240, false, 0},
        {"left, a rail of 84 is never narrowed further", TabPosition::Left, 400, 84, 300, true, false, 84,
         true, 220},
        {"left, no tab: the sidebar needs no room", TabPosition::Left, 620, 240, 300, false, false, 240,
         false, 0},
        {"top 800, sidebar 560 capped by the diff's room", TabPosition::Top, 800, 224, 560, true, false, 0,
         false, 440},
        {"top 500, the minimum wins", TabPosition::Top, 500, 224, 560, true, false, 0, false, 220},
    };
    for (const Case& c : cases) {
        LayoutInput in{c.position, c.window, 700, c.has_tab, c.sidebar_hidden, c.rail, c.sidebar};
        WindowLayout out = window_layout(in);
        EXPECT_EQ(out.rail, c.want_rail) << c.name;
        EXPECT_EQ(out.rail_collapsed, c.want_collapsed) << c.name;
        EXPECT_EQ(out.sidebar_gone, !c.has_tab || c.sidebar_hidden) << c.name;
        if (!out.sidebar_gone) {
            EXPECT_EQ(out.sidebar, c.want_sidebar) << c.name;
        }
    }
}

TEST(WindowLayout, HandleDragsSnapAndClamp) {
    struct Rail {
        float x, width;
    };
    for (Rail c : {Rail{129, 84}, Rail{130, 180}, Rail{179, 180}, Rail{250, 250}, Rail{400, 320}})
        EXPECT_EQ(rail_width_at(c.x), c.width) << "rail to " << c.x;

    // Left, 700 px, rail 224: the diff's room is 116, so the minimum holds wherever the pointer goes.
    for (float x : {230.f, 500.f, 700.f, 900.f})
        EXPECT_EQ(sidebar_width_at(x, TabPosition::Left, 224, 700), 220) << "left, x " << x;
    // Top: no rail term, limit 340.
    struct Side {
        float x, width;
    };
    for (Side c : {Side{100, 220}, Side{221, 221}, Side{300, 300}, Side{340, 340}, Side{600, 340}})
        EXPECT_EQ(sidebar_width_at(c.x, TabPosition::Top, 224, 700), c.width) << "top, x " << c.x;
}

TEST(WindowLayout, ReorderOnlyPastTheNeighboursMiddle) {
    // Tab 1 spans 100..200 on the axis; its middle is 150.
    struct Case {
        const char* name;
        size_t from, to;
        double pointer;
        std::optional<size_t> want;
    };
    const Case cases[] = {
        {"right, before the middle", 0, 1, 149, std::nullopt},
        {"right, at the middle", 0, 1, 150, std::nullopt},
        {"right, past the middle", 0, 1, 151, 1},
        {"left, past the middle", 2, 1, 149, 1},
        {"left, not yet", 2, 1, 151, std::nullopt},
        {"over itself", 1, 1, 120, std::nullopt},
        {"outside the tab", 0, 1, 200, std::nullopt},
        {"target beyond the tabs", 0, 3, 151, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reorder_target(c.from, c.to, 3, c.pointer, 100, 100), c.want) << c.name;

    // The same tab stays active: (active, from, to) -> active.
    EXPECT_EQ(active_after_move(0, 0, 2), 2u);
    EXPECT_EQ(active_after_move(1, 0, 2), 0u);
    EXPECT_EQ(active_after_move(1, 2, 0), 2u);
    EXPECT_EQ(active_after_move(3, 0, 2), 3u);
}

// ---- tab values

TEST(TabValues, ColourInitialLabelAndTooltip) {
    EXPECT_EQ(tab_color_index(""), 0u);
    EXPECT_EQ(tab_color_index("tavrine"), tab_color_index("tavrine"));
    EXPECT_EQ(ui::tab_monogram(""), "");
    EXPECT_EQ(ui::tab_monogram(QString::fromUtf8("ßtraße")), "SS");

    struct Case {
        const char* name;
        std::optional<std::string> branch, chosen, fallback;
        bool linked;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"repeats the base", "main", std::nullopt, "origin/main", false, std::nullopt},
        {"only a prefix of the base", "main", std::nullopt, "origin/mainline", false, "main"},
        {"a chosen empty base wins", "main", "", "origin/main", false, "main"},
        {"no base known", "main", std::nullopt, std::nullopt, false, std::nullopt},
        {"a linked worktree always shows it", "side", std::nullopt, std::nullopt, true, "side"},
        {"detached", std::nullopt, std::nullopt, "origin/main", true, std::nullopt},
    };
    for (const Case& c : cases) {
        TabFacts facts;
        facts.name = "app";
        facts.branch = c.branch;
        facts.chosen_base = c.chosen;
        facts.default_base = c.fallback;
        facts.is_linked_worktree = c.linked;
        EXPECT_EQ(branch_label(facts), c.label) << c.name;
    }

    TabFacts facts;
    facts.name = "app";
    facts.branch = "main";
    facts.default_base = "origin/main";
    facts.uncommitted_count = 3;
    EXPECT_FALSE(branch_label(facts));
    EXPECT_EQ(strip_tooltip(facts), QString::fromUtf8("app · main · 3 changed"));
    facts.uncommitted_count = 0;
    facts.branch.reset();
    EXPECT_EQ(strip_tooltip(facts), "app");
}

TEST(TabValues, ShortcutsComeFromTheLiveBindings) {
    ui::Keymap keymap;
    ASSERT_TRUE(ui::bind_keys(keymap));
    EXPECT_EQ(tab_shortcut(0, &keymap), "Ctrl+1");
    EXPECT_EQ(tab_shortcut(8, &keymap), "Ctrl+9");
    EXPECT_FALSE(tab_shortcut(9, &keymap));
    EXPECT_EQ(close_tab_hint(&keymap), "Ctrl+W");
    EXPECT_FALSE(tab_shortcut(0, nullptr));
}

// ---- the window

struct Config {
    TempDir dir;
    ScopedEnv env{"TAVRINE_CONFIG_DIR", dir.path()};
    explicit Config(TabPosition position = TabPosition::Top) {
        Settings settings;
        settings.tab_position = position;
        install_settings(settings);
    }
    [[nodiscard]] AppState saved() const {
        auto state = read_state_file(dir / "state.json");
        EXPECT_TRUE(state) << "no readable state.json";
        return state ? *state : AppState{};
    }
};

std::string canonical(const std::string& path) { return fs::canonical(path).string(); }

struct Window {
    ManualClock clock;
    ui::Keymap keymap;
    int moves = 0;
    std::vector<Qt::Edges> resizes;
    std::vector<std::string> revealed;
    int saves = 0;
    std::unique_ptr<Workspace> workspace;

    Window(const std::vector<std::string>& repos, size_t active = 0, QSize size = {1000, 640}) {
        EXPECT_TRUE(ui::bind_keys(keymap));
        WorkspaceOptions options;
        options.clock = &clock;
        options.keymap = &keymap;
        options.start_system_move = [this] { ++moves; };
        options.start_system_resize = [this](Qt::Edges edges) { resizes.push_back(edges); };
        options.reveal_path = [this](const std::string& path) { revealed.push_back(path); };
        AppState state;
        state.repos = repos;
        state.active = active;
        workspace = std::make_unique<Workspace>(state, std::move(options));
        workspace->restore(spawn_discovery(repos), {});
        workspace->resize(size);
        workspace->show();
        QCoreApplication::processEvents();
        // The application remembers the buttons held across windows: a test before that pressed one whose
        // release went elsewhere (to a menu it opened) leaves it held, and the drags here would carry it.
        for (Qt::MouseButton held : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            if (QGuiApplication::mouseButtons() & held)
                QTest::mouseRelease(workspace->windowHandle(), held, {},
                                    QPoint(size.width() - 2, size.height() - 2));
        QObject::connect(workspace.get(), &Workspace::saved, [this] { ++saves; });
    }
    Workspace& operator*() { return *workspace; }
    Workspace* operator->() { return workspace.get(); }
    TitleBar& bar() { return *workspace->title_bar(); }
    TabRail& rail() { return *workspace->tab_rail(); }
    [[nodiscard]] QPoint in_window(QWidget* from, QPointF at) const {
        return from->mapTo(workspace.get(), at.toPoint());
    }
    std::vector<std::string> order() const {
        std::vector<std::string> out;
        for (const RepoView* view : workspace->tabs) out.push_back(view->repo.workdir);
        return out;
    }
};

// Mouse events as the window system delivers them: to the widget under the pointer, with the buttons.
void press(QWidget* top, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(top->windowHandle(), button, {}, at);
}
void release(QWidget* top, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseRelease(top->windowHandle(), button, {}, at);
}
void move(QWidget* top, QPoint at) { QTest::mouseMove(top->windowHandle(), at); }

struct Repos {
    std::vector<TempRepo> repos;
    std::vector<std::string> paths;
    explicit Repos(size_t n) : repos(n) {
        for (auto& repo : repos) paths.push_back(canonical(repo.path()));
    }
};

TEST(WindowChrome, LayoutReachesTheActiveTab) {
    Config config(TabPosition::Left);
    Repos r(1);
    Window w(r.paths, 0, {800, 500});
    w->rail_width = 240;
    w->relayout();
    RepoView& view = *w->tabs[0];
    EXPECT_EQ(view.available_width, 800 - 84) << "no room beside the sidebar: the rail narrows";
    EXPECT_TRUE(view.window_is_short);
    EXPECT_FALSE(view.sidebar_hidden);
    EXPECT_EQ(view.sidebar_width, 300);
    EXPECT_TRUE(w.rail().collapsed());

    w->sidebar_hidden = true;
    w->relayout();
    EXPECT_EQ(view.available_width, 800 - 240);
    EXPECT_TRUE(view.sidebar_hidden);
    EXPECT_EQ(view.sidebar_width, 300) << "kept while hidden";
    EXPECT_FALSE(w.rail().collapsed());
    EXPECT_FALSE(w->sidebar_handle()->isVisible());
}

TEST(WindowChrome, NoTabsNoSidebarHandle) {
    Config config(TabPosition::Left);
    Window w({});
    EXPECT_TRUE(w->tab_rail()->isVisible());
    EXPECT_TRUE(w->rail_handle()->isVisible());
    EXPECT_FALSE(w->sidebar_handle()->isVisible());
    EXPECT_FALSE(w->title_bar()->isVisible());
    EXPECT_FALSE(w.rail().element("rail-open").isEmpty());
}

TEST(WindowChrome, HandleDragSavesOnceAndDoubleClickResets) {
    Config config(TabPosition::Left);
    Repos r(1);
    Window w(r.paths, 0, {1000, 640});
    ResizeHandle* handle = w->rail_handle();
    QPoint start = handle->mapTo(w.workspace.get(), handle->rect().center());
    const int saves = w.saves;
    press(w.workspace.get(), start);
    move(w.workspace.get(), {150, start.y()});
    EXPECT_EQ(w->resizing, QString("rail-resize"));
    move(w.workspace.get(), {260, start.y()});
    EXPECT_EQ(w->rail_width, 260);
    EXPECT_EQ(w.saves, saves) << "nothing saved during the drag";
    release(w.workspace.get(), {260, start.y()});
    EXPECT_EQ(w.saves, saves + 1);
    EXPECT_FALSE(w->resizing);
    EXPECT_EQ(config.saved().rail_width, 260);

    QTest::mouseDClick(w->sidebar_handle(), Qt::LeftButton);
    EXPECT_EQ(w->sidebar_width, 300);
    QTest::mouseDClick(w->rail_handle(), Qt::LeftButton);
    EXPECT_EQ(w->rail_width, 224);
    EXPECT_EQ(config.saved().rail_width, 224);
}

TEST(WindowChrome, DraggingAStripTabReordersAndSavesEachMove) {
    Config config;
    Repos r(3);
    Window w(r.paths, 0);
    QWidget* top = w.workspace.get();
    const auto& tabs = w.bar().tabs();
    const QRectF first = tabs[0].rect, second = tabs[1].rect;
    press(top, w.in_window(&w.bar(), first.center()));
    // Far below the strip: the horizontal position alone decides.
    const int below = 400;
    move(top, {w.in_window(&w.bar(), first.center()).x() + 10, below});
    move(top, {w.in_window(&w.bar(), {second.center().x() - 1, 0}).x(), below});
    EXPECT_EQ(w.order(), r.paths) << "not past the middle yet";
    EXPECT_EQ(w->dragged_tab, w->tabs[0]);
    move(top, {w.in_window(&w.bar(), {second.center().x() + 2, 0}).x(), below});
    EXPECT_EQ(w.order(), (std::vector<std::string>{r.paths[1], r.paths[0], r.paths[2]}));
    EXPECT_EQ(w->active, 1u) << "the dragged active tab stays active";
    EXPECT_EQ(config.saved().repos, w.order()) << "saved right after the move";
    release(top, {w.in_window(&w.bar(), {second.center().x() + 2, 0}).x(), below});
    EXPECT_EQ(w->dragged_tab, nullptr);
    EXPECT_EQ(w->active, 1u) << "a drop is no click";
}

TEST(WindowChrome, RailRowsReorderByY) {
    Config config(TabPosition::Left);
    Repos r(3);
    Window w(r.paths, 1);
    QWidget* top = w.workspace.get();
    const auto& rows = w.rail().rows();
    const QRectF last = rows[2].rect, middle = rows[1].rect;
    press(top, w.in_window(&w.rail(), last.center()));
    move(top, w.in_window(&w.rail(), last.center() - QPointF(0, 10)));
    move(top, w.in_window(&w.rail(), {middle.center().x(), middle.center().y() - 2}));
    release(top, w.in_window(&w.rail(), {middle.center().x(), middle.center().y() - 2}));
    EXPECT_EQ(w.order(), (std::vector<std::string>{r.paths[0], r.paths[2], r.paths[1]}));
    EXPECT_EQ(w->active, 2u) << "the active tab moved down one";
}

TEST(WindowChrome, StripTabsShowDotCloseNumbersAndShortcuts) {
    Config config;
    Repos r(10);
    Window w(r.paths, 0, {1400, 640});
    w->tabs[1]->meta.changed_count = 3;
    w->tabs[0]->meta.current_branch = "main";
    w->relayout();
    TitleBar& bar = w.bar();
    EXPECT_TRUE(bar.close_shown(0)) << "clean active tab";
    EXPECT_FALSE(bar.dot_shown(0));
    EXPECT_TRUE(bar.dot_shown(1));
    EXPECT_FALSE(bar.close_shown(1));
    EXPECT_FALSE(bar.close_shown(2));
    EXPECT_TRUE(bar.tabs()[1].tooltip.endsWith(QString::fromUtf8(" · 3 changed")));
    EXPECT_EQ(bar.tabs()[0].shortcut, "Ctrl+1");
    EXPECT_FALSE(bar.tabs()[9].shortcut) << "the tenth tab";

    w->show_tab_numbers = true;
    w->relayout();
    EXPECT_EQ(bar.tabs()[8].number, 9);
    EXPECT_FALSE(bar.tabs()[9].number);
    EXPECT_FALSE(bar.dot_shown(1)) << "number mode replaces the slot";
}

TEST(WindowChrome, CollapsedRailShowsTheDotInTheAvatarAndTooltip) {
    Config config(TabPosition::Left);
    Repos r(2);
    Window w(r.paths, 0);
    w->rail_width = 84;
    w->tabs[1]->meta.changed_count = 3;
    w->relayout();
    ASSERT_TRUE(w.rail().collapsed());
    EXPECT_FALSE(w.rail().heading_shown());
    EXPECT_EQ(w.rail().rows()[1].count, 3u);
    EXPECT_TRUE(w.rail().rows()[1].tooltip.endsWith(QString::fromUtf8(" · 3 changed")));
}

std::vector<QString> ids(const MenuPanel& panel) {
    std::vector<QString> out;
    for (const MenuRow& row : panel.rows()) out.push_back(row.separator ? QString("—") : row.id);
    return out;
}
const MenuRow& row(const MenuPanel& panel, const char* id) {
    for (const MenuRow& r : panel.rows())
        if (r.id == id) return r;
    static MenuRow none;
    ADD_FAILURE() << "no row " << id;
    return none;
}

TEST(TabMenus, ContextMenuItemsFollowTheTab) {
    Config config;
    TempRepo main_repo;
    main_repo.commit_file("a.txt", "a\n", "root");
    TempDir worktrees;
    const std::string linked = worktrees / "linked";
    main_repo.git({"worktree", "add", "-q", "-b", "side", linked});
    Window w({canonical(main_repo.path()), canonical(linked)}, 0);
    QWidget* top = w.workspace.get();
    MenuPanel& menu = *w->context_menu();

    const QPoint on_second = w.in_window(&w.bar(), w.bar().tabs()[1].rect.center());
    press(top, on_second, Qt::RightButton);
    release(top, on_second, Qt::RightButton);
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(ids(menu), (std::vector<QString>{"tab-close", "tab-close-others", "tab-close-right", "—",
                                               "tab-reveal", "tab-copy-path", "—", "tab-remove-worktree"}));
    EXPECT_FALSE(row(menu, "tab-close").key) << "not the active tab";
    EXPECT_FALSE(row(menu, "tab-close-right").enabled) << "the last tab";
    EXPECT_FALSE(row(menu, "tab-close-right").run) << "a disabled item has no listener";

    // A right press on another tab: the outside press closes this menu, the tab's opens the next.
    const QPoint on_first = w.in_window(&w.bar(), w.bar().tabs()[0].rect.center());
    press(top, on_first, Qt::RightButton);
    release(top, on_first, Qt::RightButton);
    ASSERT_TRUE(w->tab_context_menu);
    EXPECT_EQ(w->tab_context_menu->tab, w->tabs[0]);
    EXPECT_EQ(ids(menu), (std::vector<QString>{"tab-close", "tab-close-others", "tab-close-right", "—",
                                               "tab-reveal", "tab-copy-path"}));
    EXPECT_EQ(row(menu, "tab-close").key, "Ctrl+W");
    EXPECT_TRUE(row(menu, "tab-close-right").enabled);

    w->open_tab_context_menu(w->tabs[1], {50, 30});
    // Copy path of the inactive tab: its path, the flash in the active tab.
    menu.activate(5);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), canonical(linked));
    ASSERT_TRUE(w->tabs[0]->flash);
    EXPECT_EQ(w->tabs[0]->flash->text, "Copied the repository path");
    EXPECT_FALSE(w->tab_context_menu);
    EXPECT_FALSE(menu.isVisible());

    // Reveal goes to the file manager with the tab's folder.
    w->open_tab_context_menu(w->tabs[1], {50, 30});
    menu.activate(4);
    EXPECT_EQ(w.revealed, (std::vector<std::string>{canonical(linked)}));

    // Closing the menu's tab by other means drops the menu.
    w->open_tab_context_menu(w->tabs[1], {50, 30});
    w->close_tab(1);
    EXPECT_FALSE(w->tab_context_menu);
    EXPECT_FALSE(menu.isVisible());

    w->open_tab_context_menu(w->tabs[0], {50, 30});
    EXPECT_FALSE(row(menu, "tab-close-others").enabled) << "one tab";
    EXPECT_FALSE(row(menu, "tab-close-others").run);
}

TEST(TabMenus, CloseOthersAndToTheRight) {
    Config config;
    Repos r(4);
    {
        Window w(r.paths, 3);
        w->close_tabs_right_of(1);
        EXPECT_EQ(w.order(), (std::vector<std::string>{r.paths[0], r.paths[1]}));
        EXPECT_EQ(w->active, 1u) << "the active tab was closed: the menu's tab";
        w->close_other_tabs(0);
        EXPECT_EQ(w.order(), (std::vector<std::string>{r.paths[0]}));
        EXPECT_EQ(w->active, 0u);
        EXPECT_EQ(config.saved().repos, w.order());
    }
}

TEST(TabMenus, ChevronOverflowAndToggling) {
    Config config;
    Repos r(25);
    Window w(r.paths, 0, {1000, 640});
    QWidget* top = w.workspace.get();
    ASSERT_TRUE(w.bar().tab_menu_shown()) << "25 tabs overflow the strip";
    const QPoint chevron = w.in_window(&w.bar(), w.bar().element("tab-menu").center());
    QWidget* under = top->childAt(chevron);
    ASSERT_EQ(under, &w.bar()) << (under ? under->objectName().toStdString() : "none");
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, chevron);
    ASSERT_TRUE(w->tab_menu_open);
    MenuPanel& menu = *w->tab_menu();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.rows().size(), 25u);
    EXPECT_TRUE(menu.rows()[0].selected);
    EXPECT_FALSE(menu.rows()[9].key);
    EXPECT_GT(menu.max_offset(), 0) << "25 rows scroll in 420 px";
    EXPECT_LE(menu.height(), 420 + 8 + 32);

    // Pressing the chevron while the menu is open: the press closes it, its click does not reopen it.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, chevron);
    EXPECT_FALSE(w->tab_menu_open);
    EXPECT_FALSE(menu.isVisible());
    // The keyboard always toggles.
    w->toggle_tab_menu(true, chevron);
    EXPECT_TRUE(w->tab_menu_open);
    w->toggle_tab_menu(true, chevron);
    EXPECT_FALSE(w->tab_menu_open);

    // A row activates its tab and closes the menu.
    w->toggle_tab_menu(true, {});
    menu.activate(20);
    EXPECT_EQ(w->active, 20u);
    EXPECT_FALSE(w->tab_menu_open);
    const QRectF shown = w.bar().tabs()[20].rect;
    const QRectF strip = w.bar().element("tab-strip");
    EXPECT_TRUE(strip.contains(shown.center())) << "the activated tab is brought into view";
}

TEST(WindowChrome, TitleBarPressArmsOneSystemMove) {
    Config config;
    Repos r(1);
    Window w(r.paths, 0);
    QWidget* top = w.workspace.get();
    const int empty_x = top->width() / 2;

    press(top, {empty_x, 10});
    move(top, {empty_x + 20, 12});
    move(top, {empty_x + 40, 14});
    release(top, {empty_x + 40, 14});
    EXPECT_EQ(w.moves, 1);

    press(top, {empty_x, 10});
    release(top, {empty_x, 10});
    move(top, {empty_x + 20, 12});
    EXPECT_EQ(w.moves, 1) << "no move while the button was held";

    press(top, {empty_x, 10}, Qt::RightButton);
    move(top, {empty_x + 20, 12});
    release(top, {empty_x + 20, 12}, Qt::RightButton);
    EXPECT_EQ(w.moves, 1) << "the right button";

    // At y 38 the press is below the bar.
    QMouseEvent below(QEvent::MouseButtonPress, QPointF(empty_x, 38), QPointF(empty_x, 38), Qt::LeftButton,
                      Qt::LeftButton, {});
    QCoreApplication::sendEvent(top, &below);
    QMouseEvent drag(QEvent::MouseMove, QPointF(empty_x + 20, 40), QPointF(empty_x + 20, 40), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(top, &drag);
    EXPECT_EQ(w.moves, 1) << "below the bar";

    // A press on a tab is the tab's, not the window's.
    press(top, w.in_window(&w.bar(), w.bar().tabs()[0].rect.center()));
    move(top, w.in_window(&w.bar(), w.bar().tabs()[0].rect.center() + QPointF(1, 0)));
    release(top, w.in_window(&w.bar(), w.bar().tabs()[0].rect.center() + QPointF(1, 0)));
    EXPECT_EQ(w.moves, 1);
}

TEST(WindowChrome, MiddleClickClosesStripTabsOnlyAndTheRailHasNoMenu) {
    Config config;
    Repos r(3);
    Window w(r.paths, 0);
    QWidget* top = w.workspace.get();
    const QPoint second = w.in_window(&w.bar(), w.bar().tabs()[1].rect.center());
    press(top, second, Qt::MiddleButton);
    release(top, second, Qt::MiddleButton);
    EXPECT_EQ(w.order(), (std::vector<std::string>{r.paths[0], r.paths[2]}));

    Settings settings = Settings::global();
    settings.tab_position = TabPosition::Left;
    install_settings(settings);
    w->relayout();
    const QPoint row = w.in_window(&w.rail(), w.rail().rows()[1].rect.center());
    press(top, row, Qt::MiddleButton);
    release(top, row, Qt::MiddleButton);
    press(top, row, Qt::RightButton);
    release(top, row, Qt::RightButton);
    EXPECT_EQ(w.order().size(), 2u);
    EXPECT_FALSE(w->tab_context_menu);

    // The rail's title strip moves the window like the title bar.
    const QPoint strip = w.in_window(&w.rail(), {10, 10});
    press(top, strip);
    move(top, strip + QPoint(15, 0));
    release(top, strip + QPoint(15, 0));
    EXPECT_EQ(w.moves, 1);
}

TEST(WindowChrome, DoubleClickMaximisesAndEdgesResize) {
    Config config;
    Repos r(1);
    Window w(r.paths, 0);
    QWidget* top = w.workspace.get();
    QTest::mouseDClick(&w.bar(), Qt::LeftButton, {}, {top->width() / 2, 10});
    EXPECT_TRUE(top->isMaximized());
    QTest::mouseDClick(&w.bar(), Qt::LeftButton, {}, {top->width() / 2, 10});
    EXPECT_FALSE(top->isMaximized());

    top->setWindowFlag(Qt::FramelessWindowHint);
    top->show();
    QCoreApplication::processEvents();
    press(top, {2, 300});
    release(top, {2, 300});
    press(top, {top->width() - 1, top->height() - 2});
    release(top, {top->width() - 1, top->height() - 2});
    ASSERT_EQ(w.resizes.size(), 2u);
    EXPECT_EQ(w.resizes[0], Qt::LeftEdge);
    EXPECT_EQ(w.resizes[1], Qt::RightEdge | Qt::BottomEdge);

    top->showFullScreen();
    QCoreApplication::processEvents();
    w->relayout();
    EXPECT_TRUE(w.bar().element("window-close").isEmpty()) << "full screen hides the window buttons";
}

TEST(WindowChrome, TabNumbersAfterCtrlAloneIsHeld) {
    Config config;
    Repos r(2);
    Window w(r.paths, 0);
    w->on_modifiers(Qt::ControlModifier);
    w.clock.advance(std::chrono::milliseconds(399));
    EXPECT_FALSE(w->show_tab_numbers);
    w->on_modifiers(Qt::NoModifier);
    w.clock.advance(std::chrono::milliseconds(10));
    EXPECT_FALSE(w->show_tab_numbers) << "released before 400 ms";

    w->on_modifiers(Qt::ControlModifier);
    w.clock.advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(w->show_tab_numbers);
    EXPECT_EQ(w.bar().tabs()[0].number, 1);
    w->on_modifiers(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(w->show_tab_numbers) << "gone at once";

    // Through the window's key events: Ctrl down, then up.
    w->setFocus();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    QCoreApplication::sendEvent(focus, &down);
    w.clock.advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(w->show_tab_numbers);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    QCoreApplication::sendEvent(focus, &up);
    EXPECT_FALSE(w->show_tab_numbers);
}

TEST(WindowChrome, MenuButtonListsTheApplicationMenus) {
    Config config;
    Repos r(1);
    Window w(r.paths, 0);
    QWidget* top = w.workspace.get();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                      w.in_window(&w.bar(), w.bar().element("window-menu").center()));
    MenuPanel& menu = *w->app_menu();
    ASSERT_TRUE(menu.isVisible());
    int headings = 0;
    bool open_hint = false;
    for (const MenuRow& row : menu.rows()) {
        headings += row.heading;
        open_hint |= row.key == "Ctrl+O";
    }
    EXPECT_EQ(headings, 5);
    EXPECT_TRUE(open_hint) << "items show their live keystrokes";
    // A press elsewhere closes it and still reaches its target.
    press(top, {top->width() / 2, 10});
    release(top, {top->width() / 2, 10});
    EXPECT_FALSE(menu.isVisible());
}

// ---- screenshots, for looking at

void save(QWidget* widget, const std::string& name) {
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    QCoreApplication::processEvents();
    EXPECT_TRUE(
        widget->grab().save(QString::fromStdString(std::string(TAVRINE_APP_TEST_OUTPUT) + "/" + name)));
}

TEST(WindowChromeScreenshots, TopAndLeft) {
    Config config;
    Repos r(25);
    std::vector<std::string> three(r.paths.begin(), r.paths.begin() + 3);
    {
        Window w(three, 0, {1000, 400});
        w->tabs[1]->meta.changed_count = 2;
        w->tabs[0]->meta.current_branch = "feature/strip";
        w->tabs[0]->meta.default_base = "origin/main";
        w->relayout();
        move(w.workspace.get(), w.in_window(&w.bar(), w.bar().tabs()[2].rect.center()));
        save(w.workspace.get(), "chrome_top_3.png");
    }
    {
        Window w(r.paths, 0, {1000, 600});
        w->toggle_tab_menu(true, {});
        save(w.workspace.get(), "chrome_top_25_menu.png");
    }
    Settings settings = Settings::global();
    settings.tab_position = TabPosition::Left;
    install_settings(settings);
    {
        Window w(three, 0, {1000, 500});
        w->tabs[1]->meta.changed_count = 2;
        w->relayout();
        save(w.workspace.get(), "chrome_left_wide.png");
        w->rail_width = 84;
        w->relayout();
        save(w.workspace.get(), "chrome_left_collapsed.png");
    }
}

}  // namespace
}  // namespace tavrine::app
