// The window's actions as keys and menus reach them: tab switching and cycling, the undo key inside and
// outside a diff, refresh, the one-branch toggle, the settings toggle and the update check.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <filesystem>
#include <string>

#include "diff_view/diff_view.h"
#include "repo_view_test_support.h"
#include "services/i18n.h"
#include "settings/settings_slot.h"
#include "ui/dispatch.h"
#include "ui/key_bindings.h"
#include "ui/keymap.h"
#include "updater/updater.h"
#include "workspace/title_bar.h"
#include "workspace/window_actions.h"
#include "workspace/workspace.h"

namespace tavrine::app {
namespace {

namespace act = ui::actions::tavrine;
using test::install_settings;
using test::pump_until;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempRepo;

struct Config {
    TempDir dir;
    ScopedEnv env{"TAVRINE_CONFIG_DIR", dir.path()};
    Config() { install_settings(); }
    [[nodiscard]] std::string state() const { return read_file(dir / "state.json"); }
};

std::unique_ptr<Workspace> restored(const std::vector<std::string>& repos, uint64_t active,
                                    WorkspaceOptions options = {}) {
    AppState state;
    state.repos = repos;
    state.active = active;
    auto workspace = std::make_unique<Workspace>(state, std::move(options));
    workspace->restore(spawn_discovery(repos), {});
    return workspace;
}

bool fire(Workspace& workspace, ui::ActionId action) { return ui::dispatch_action(&workspace, action); }

TEST(WindowActions, TabCyclingWrapsAndIgnoresMissingTabs) {
    struct Case {
        const char* name;
        size_t active, count;
        std::optional<size_t> next, previous;
    };
    const Case cases[] = {
        {"no tabs", 0, 0, std::nullopt, std::nullopt},
        {"one tab activates itself again", 0, 1, 0, 0},
        {"last wraps to first", 2, 3, 0, 1},
        {"first wraps to last", 0, 3, 1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(next_tab(c.active, c.count), c.next) << c.name;
        EXPECT_EQ(previous_tab(c.active, c.count), c.previous) << c.name;
    }
}

TEST(WindowActions, TabKeysSwitchCycleAndStopAtTheTabCount) {
    Config config;
    TempRepo a, b, c;
    auto workspace = restored({a.path(), b.path(), c.path()}, 2);
    ASSERT_EQ(workspace->tabs.size(), 3u);

    EXPECT_TRUE(fire(*workspace, act::Tab5));
    EXPECT_EQ(workspace->active, 2u) << "Tab5 with three tabs changes nothing";
    EXPECT_TRUE(fire(*workspace, act::NextTab));
    EXPECT_EQ(workspace->active, 0u) << "Next on the last tab goes to the first";
    EXPECT_TRUE(fire(*workspace, act::PrevTab));
    EXPECT_EQ(workspace->active, 2u) << "Prev on the first tab goes to the last";
    EXPECT_TRUE(fire(*workspace, act::Tab2));
    EXPECT_EQ(workspace->active, 1u);
    EXPECT_TRUE(workspace->title_bar()->tabs().at(1).active);

    EXPECT_TRUE(fire(*workspace, act::CloseTab));
    EXPECT_EQ(workspace->tabs.size(), 2u);
}

TEST(WindowActions, WithoutTabsTheTabActionsDoNothing) {
    Config config;
    auto workspace = restored({}, 0);
    for (ui::ActionId action : {act::NextTab, act::PrevTab, act::Tab1, act::CloseTab, act::Refresh,
                                act::UndoDiscard, act::ToggleAllBranches, act::Fetch, act::StageAll}) {
        EXPECT_TRUE(fire(*workspace, action)) << action.name();
        EXPECT_TRUE(workspace->tabs.empty());
        EXPECT_EQ(workspace->active, 0u);
    }
    // The sidebar flag still flips and is saved without a tab; the finder has no tab to open in.
    workspace->sidebar_hidden = true;
    EXPECT_TRUE(fire(*workspace, act::FileHistory));
    EXPECT_FALSE(workspace->sidebar_hidden);
    EXPECT_NE(config.state().find("\"sidebar_hidden\": false"), std::string::npos);
    EXPECT_TRUE(fire(*workspace, act::ToggleSidebar));
    EXPECT_TRUE(workspace->sidebar_hidden);
    EXPECT_NE(config.state().find("\"sidebar_hidden\": true"), std::string::npos);
}

TEST(WindowActions, UndoKeyReachesOnlyADiffView) {
    Config config;
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "root");
    ui::Keymap keymap;
    ASSERT_TRUE(ui::bind_keys(keymap));
    ui::KeyDispatcher dispatcher(keymap);
    auto workspace = restored({repo.path()}, 0);
    ASSERT_EQ(workspace->tabs.size(), 1u);
    RepoView& tab = *workspace->tabs[0];
    auto ctrl_z = ui::Keystroke::parse("ctrl-z");
    ASSERT_TRUE(ctrl_z);

    EXPECT_EQ(dispatcher.press(workspace.get(), *ctrl_z), ui::KeyDispatcher::Outcome::PassThrough);
    EXPECT_FALSE(tab.flash);

    ASSERT_NE(tab.diff_view, nullptr);
    EXPECT_EQ(dispatcher.press(tab.diff_view, *ctrl_z), ui::KeyDispatcher::Outcome::Handled);
    ASSERT_TRUE(tab.flash);
    EXPECT_EQ(tab.flash->text, "There's no discard to undo");
}

TEST(WindowActions, RefreshReloadsMetadataThenTheScopeInPlace) {
    Config config;
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "root");
    auto workspace = restored({repo.path()}, 0);
    RepoView& tab = *workspace->tabs[0];
    ASSERT_TRUE(pump_until([&] { return tab.meta.meta_loaded && !tab.loading; }));
    const uint64_t meta_before = tab.meta_generation;
    const size_t loads_before = tab.scope_loads.size();

    EXPECT_TRUE(fire(*workspace, act::Refresh));
    EXPECT_EQ(tab.meta_generation, meta_before + 1) << "a metadata reload started";
    ASSERT_EQ(tab.scope_loads.size(), loads_before + 1);
    EXPECT_EQ(tab.scope_loads.back().in_place, InPlace::Yes);
    ASSERT_TRUE(tab.flash);
    EXPECT_EQ(tab.flash->text, "Refreshed");
}

TEST(WindowActions, AllBranchesTogglesBackAndTheStateFollowsEachPress) {
    Config config;
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "root");
    auto workspace = restored({repo.path()}, 0);
    RepoView& tab = *workspace->tabs[0];
    const bool started = tab.one_branch;
    const std::string key = "\"one_branch\": [";

    EXPECT_TRUE(fire(*workspace, act::ToggleAllBranches));
    EXPECT_NE(tab.one_branch, started);
    EXPECT_EQ(is_one_branch(tab.repo.common_dir), !started);
    EXPECT_EQ(config.state().find(tab.repo.common_dir) != std::string::npos, !started) << config.state();

    EXPECT_TRUE(fire(*workspace, act::ToggleAllBranches));
    EXPECT_EQ(tab.one_branch, started);
    EXPECT_EQ(config.state().find(tab.repo.common_dir) != std::string::npos, started) << config.state();
}

TEST(WindowActions, SettingsToggleOpensThenClosesAndFocusReturns) {
    Config config;
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "root");
    auto workspace = restored({repo.path()}, 0);
    workspace->resize(1000, 700);
    workspace->show();
    EXPECT_TRUE(fire(*workspace, act::OpenSettings));
    EXPECT_TRUE(workspace->settings_slot()->is_open());
    QCoreApplication::processEvents();
    const QString out = QStringLiteral(TAVRINE_APP_TEST_OUTPUT);
    QDir().mkpath(out);
    workspace->grab().save(out + "/window_settings_open.png");
    EXPECT_TRUE(fire(*workspace, act::OpenSettings));
    EXPECT_FALSE(workspace->settings_slot()->is_open());
    EXPECT_TRUE(
        pump_until([&] { return workspace->tabs[0]->diff_view->hasFocus() || !qApp->focusWidget(); }));
}

TEST(WindowActions, CheckForUpdatesWithoutAnUpdaterDoesNothing) {
    Config config;
    auto workspace = restored({}, 0);
    updater::GlobalUpdater::set(QPointer<updater::Updater>());
    EXPECT_TRUE(fire(*workspace, act::CheckForUpdates));
    EXPECT_TRUE(workspace->toasts.list().empty());
}

TEST(WindowActions, RepositoryCommandsRunOnTheActiveTab) {
    Config config;
    TempRepo a, b;
    std::vector<std::string> ran;
    WorkspaceOptions options;
    auto record = [&](const char* what) {
        return [&ran, what](RepoView& view) { ran.push_back(std::string(what) + " " + view.repo.workdir); };
    };
    options.commands.fetch = record("fetch");
    options.commands.pull = record("pull");
    options.commands.push = record("push");
    options.commands.open_branch_picker = record("switch");
    auto workspace = restored({a.path(), b.path()}, 1, std::move(options));
    const std::string active = workspace->tabs[1]->repo.workdir;
    for (ui::ActionId action : {act::Fetch, act::Pull, act::Push, act::SwitchBranch})
        EXPECT_TRUE(fire(*workspace, action));
    EXPECT_EQ(ran, (std::vector<std::string>{"fetch " + active, "pull " + active, "push " + active,
                                             "switch " + active}));
}

TEST(WindowActions, WithoutHooksFetchPullAndPushAreTheTabsOwn) {
    Config config;
    TempRepo a;
    a.commit_file("a.txt", "a\n", "root");
    auto workspace = restored({a.path()}, 0);
    ASSERT_TRUE(
        pump_until([&] { return workspace->tabs.size() == 1 && workspace->tabs[0]->meta.meta_loaded; }));
    RepoView& view = *workspace->tabs[0];
    const std::pair<ui::ActionId, const char*> cases[] = {
        {act::Fetch, "This repository has no remotes to fetch from"},
        {act::Pull, "main has no upstream to pull from. Push it to publish it first."},
        {act::Push, "This repository has no remotes to push to"},
    };
    for (const auto& [action, flash] : cases) {
        EXPECT_TRUE(fire(*workspace, action));
        ASSERT_TRUE(view.flash);
        EXPECT_EQ(view.flash->text, flash);
    }
}

}  // namespace
}  // namespace tavrine::app
