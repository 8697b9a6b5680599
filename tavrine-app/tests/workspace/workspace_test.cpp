#include "workspace/workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "process/program.h"
#include "repo_view_test_support.h"
#include "services/i18n.h"
#include "ui/key_bindings.h"
#include "ui/keymap.h"
#include "workspace/empty_state.h"
#include "workspace/resolve.h"
#include "workspace/title_bar.h"

namespace tavrine::app {
namespace {

namespace fs = std::filesystem;
using test::install_settings;
using test::pump_until;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempRepo;
using testing::write_executable_file;
using testing::write_file;

// A configuration folder of the test's own, with the settings a window needs.
struct Config {
    TempDir dir;
    ScopedEnv env{"TAVRINE_CONFIG_DIR", dir.path()};
    Config() { install_settings(); }
    [[nodiscard]] std::string state_path() const { return dir / "state.json"; }
    [[nodiscard]] AppState saved() const {
        auto state = read_state_file(state_path());
        EXPECT_TRUE(state) << "no readable state.json";
        return state ? *state : AppState{};
    }
};

std::vector<std::string> workdirs(const Workspace& workspace) {
    std::vector<std::string> out;
    for (const RepoView* view : workspace.tabs) out.push_back(view->repo.workdir);
    return out;
}

std::string canonical(const std::string& path) { return fs::canonical(path).string(); }

// A window restored from `repos` with `active` saved, as the launch restores it.
std::unique_ptr<Workspace> restored(const std::vector<std::string>& repos, uint64_t active,
                                    WorkspaceOptions options = {},
                                    const std::vector<std::string>& given = {}) {
    AppState state;
    state.repos = repos;
    state.active = active;
    auto workspace = std::make_unique<Workspace>(state, std::move(options));
    workspace->restore(spawn_discovery(repos), spawn_discovery(given));
    return workspace;
}

TEST(WorkspaceTabs, ClosingATabKeepsTheRightOneActive) {
    Config config;
    TempRepo a, b, c;
    const std::vector<std::string> abc = {canonical(a.path()), canonical(b.path()), canonical(c.path())};
    struct Case {
        const char* name;
        size_t active, closed;
        std::vector<std::string> left;
        size_t now_active;
        std::string now_active_repo;
    };
    const Case cases[] = {
        {"left of the active one", 1, 0, {abc[1], abc[2]}, 0, abc[1]},
        {"the active one", 1, 1, {abc[0], abc[2]}, 1, abc[2]},
        {"right of the active one", 1, 2, {abc[0], abc[1]}, 1, abc[1]},
        {"the active last one", 2, 2, {abc[0], abc[1]}, 1, abc[1]},
    };
    for (const Case& c : cases) {
        auto workspace = restored(abc, c.active);
        ASSERT_EQ(workspace->tabs.size(), 3u) << c.name;
        workspace->close_tab(c.closed);
        EXPECT_EQ(workdirs(*workspace), c.left) << c.name;
        EXPECT_EQ(workspace->active, c.now_active) << c.name;
        EXPECT_EQ(workspace->tabs[workspace->active]->repo.workdir, c.now_active_repo) << c.name;
        AppState saved = config.saved();
        EXPECT_EQ(saved.repos, c.left) << c.name;
        EXPECT_EQ(saved.active, c.now_active) << c.name;
        EXPECT_TRUE(workspace->title_bar()->tabs().at(c.now_active).active) << c.name;
    }
}

TEST(WorkspaceTabs, ClosingTheOnlyTabLeavesTheEmptyWindow) {
    Config config;
    TempRepo only;
    auto workspace = restored({only.path()}, 0);
    ASSERT_EQ(workspace->tabs.size(), 1u);
    EXPECT_NE(workspace->windowTitle(), "Tavrine");
    workspace->close_tab(0);
    EXPECT_TRUE(workspace->tabs.empty());
    EXPECT_EQ(workspace->active, 0u);
    EXPECT_EQ(workspace->windowTitle(), "Tavrine");
    EXPECT_TRUE(config.saved().repos.empty());
    EXPECT_NE(read_file(config.state_path()).find("\"repos\": []"), std::string::npos);
}

TEST(WorkspaceTabs, ActivatingPastTheEndChangesAndSavesNothing) {
    Config config;
    TempRepo a, b, c;
    auto workspace = restored({a.path(), b.path(), c.path()}, 1);
    fs::remove(config.state_path());
    workspace->activate_tab(5);
    EXPECT_EQ(workspace->active, 1u);
    EXPECT_FALSE(fs::exists(config.state_path())) << "nothing saved";
}

TEST(WorkspaceTabs, OnlyTheActiveTabIsInFront) {
    Config config;
    TempRepo a, b;
    auto workspace = restored({a.path(), b.path()}, 1);
    EXPECT_TRUE(workspace->tabs[0]->in_background);
    EXPECT_FALSE(workspace->tabs[1]->in_background);
    workspace->activate_tab(0);
    EXPECT_FALSE(workspace->tabs[0]->in_background);
    EXPECT_TRUE(workspace->tabs[1]->in_background);
    EXPECT_EQ(config.saved().active, 0u);
    EXPECT_TRUE(workspace->title_bar()->tabs().at(0).active);
}

// The active tab's first metadata load (which starts its diff) is asked for by the restore itself,
// before the window's event loop runs; the view's own deferred first load then adds none.
TEST(WorkspaceTabs, TheActiveTabsFirstMetadataLoadStartsWithTheRestoreOnce) {
    Config config;
    TempRepo a, b;
    auto workspace = restored({a.path(), b.path()}, 1);
    EXPECT_EQ(workspace->tabs[1]->meta_generation, 1u);
    EXPECT_EQ(workspace->tabs[0]->meta_generation, 0u) << "a background tab waits for the event loop";
    QCoreApplication::processEvents();
    EXPECT_EQ(workspace->tabs[1]->meta_generation, 1u);
    EXPECT_EQ(workspace->tabs[0]->meta_generation, 1u);
    ASSERT_TRUE(pump_until([&] { return workspace->tabs[1]->meta.meta_loaded; }));
}

TEST(WorkspaceTabs, SavedActiveIndexIsClampedToTheRestoredTabs) {
    Config config;
    TempRepo a, b;
    auto two = restored({a.path(), b.path()}, 4);
    EXPECT_EQ(two->active, 1u);
    EXPECT_EQ(config.saved().active, 1u);
    auto none = restored({}, 4);
    EXPECT_EQ(none->active, 0u);
}

TEST(WorkspaceTabs, TitleNamesTheActiveRepository) {
    Config config;
    TempDir parent;
    // A line feed in the folder's name shows as its visible symbol.
    const std::string folder = parent / "line\nfeed";
    fs::create_directory(folder);
    ASSERT_EQ(testing::run_program({"git", "init", "-q", folder}).status, 0);
    auto workspace = restored({folder}, 0);
    ASSERT_EQ(workspace->tabs.size(), 1u);
    EXPECT_EQ(workspace->windowTitle(), QString::fromUtf8("line\u2424feed — Tavrine"));
    EXPECT_EQ(workspace->title_bar()->tabs().at(0).name, QString::fromUtf8("line\u2424feed"));
}

TEST(WorkspaceOpening, DeletedSavedFolderIsToastedAndForgotten) {
    Config config;
    TempRepo kept;
    TempDir parent;
    const std::string gone = parent / "x";
    auto workspace = restored({kept.path(), gone}, 0);
    ASSERT_EQ(workspace->toasts.list().size(), 1u);
    const Toast& toast = workspace->toasts.list()[0];
    EXPECT_EQ(toast.message, "Couldn't reopen x from last time");
    EXPECT_EQ(toast.detail, "It doesn't exist or isn't a folder");
    EXPECT_EQ(toast.path, gone);
    EXPECT_EQ(config.saved().repos, std::vector<std::string>{canonical(kept.path())});
}

TEST(WorkspaceOpening, FolderInsideAnOpenWorkTreeActivatesItsTab) {
    Config config;
    TempRepo a, b;
    a.write("sub/deeper/file.txt", "x\n");
    auto workspace = restored({a.path(), b.path()}, 1);
    workspace->open_repo(a / "sub/deeper", resolve_repository(a / "sub/deeper"), Activate::Yes);
    EXPECT_EQ(workspace->tabs.size(), 2u);
    EXPECT_EQ(workspace->active, 0u);
    EXPECT_TRUE(workspace->toasts.list().empty());
    // Twice in the restore: one tab, no toast.
    auto twice = restored({b.path(), b.path()}, 0);
    EXPECT_EQ(twice->tabs.size(), 1u);
    EXPECT_TRUE(twice->toasts.list().empty());
}

TEST(WorkspaceOpening, WorktreeGoesBesideItsRepository) {
    Config config;
    TempRepo main_repo, x;
    main_repo.commit_file("a.txt", "a\n", "root");
    TempDir worktrees;
    const std::string linked = worktrees / "linked";
    main_repo.git({"worktree", "add", "-q", "-b", "side", linked});
    auto workspace = restored({main_repo.path(), x.path()}, 1);
    workspace->open_repo(linked, resolve_repository(linked), Activate::Yes);
    ASSERT_EQ(workspace->tabs.size(), 3u);
    EXPECT_EQ(workspace->tabs[1]->repo.workdir, canonical(linked));
    EXPECT_EQ(workspace->tabs[2]->repo.workdir, canonical(x.path()));
    EXPECT_EQ(workspace->active, 1u);
}

TEST(WorkspaceOpening, PickedFoldersOpenInOrderAndTheLastIsActive) {
    Config config;
    TempRepo a, b, c;
    TempDir not_a_repo;
    WorkspaceOptions options;
    options.pick_folders = [&](QWidget*, std::function<void(std::vector<std::string>)> answer) {
        answer({a.path(), not_a_repo.path(), b.path(), c.path()});
    };
    auto workspace = restored({}, 0, std::move(options));
    workspace->prompt_open_repo();
    ASSERT_TRUE(pump_until([&] { return workspace->opens_in_flight() == 0; }));
    const std::vector<std::string> expected = {canonical(a.path()), canonical(b.path()), canonical(c.path())};
    EXPECT_EQ(workdirs(*workspace), expected);
    EXPECT_EQ(workspace->active, 2u);
    EXPECT_EQ(config.saved().active, 2u);
    ASSERT_EQ(workspace->toasts.list().size(), 1u);
    EXPECT_EQ(workspace->toasts.list()[0].detail, "It isn't a git repository");
    EXPECT_EQ(workspace->toasts.list()[0].message,
              "Couldn't open " + fs::path(not_a_repo.path()).filename().string());
}

TEST(WorkspaceOpening, FolderPickerTakesSeveralFolders) {
    Config config;
    auto workspace = restored({}, 0);
    workspace->show();
    workspace->prompt_open_repo();
    auto* dialog = workspace->findChild<QFileDialog*>("open-repo-dialog");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    auto views = dialog->findChildren<QAbstractItemView*>();
    ASSERT_FALSE(views.empty());
    for (auto* view : views) EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(dialog->windowTitle(), "Open Repository");
    dialog->reject();
}

TEST(WorkspaceOpening, ForwardedPathsOpenAndNoPathsSaveNothing) {
    Config config;
    TempRepo a;
    WorkspaceOptions options;
    options.prompt = [](QWidget*, PromptRequest, PromptAnswer answer) { answer(0); };
    auto workspace = restored({}, 0, std::move(options));
    fs::remove(config.state_path());
    workspace->open_forwarded({});
    EXPECT_FALSE(fs::exists(config.state_path())) << "coming to the front writes nothing";
    workspace->open_forwarded({a.path()});
    ASSERT_TRUE(pump_until([&] { return workspace->opens_in_flight() == 0; }));
    EXPECT_EQ(config.saved().repos, std::vector<std::string>{canonical(a.path())});
}

// Any program can start a second launch, so a path it forwards is a repository the user did not open:
// an agent in an open work tree makes one whose configuration names a command for git to run there.
TEST(WorkspaceOpening, AForwardedRepositoryRunsNoGitUntilTheUserOpensIt) {
    Config config;
    TempRepo a;
    TempDir marks;
    const std::string evil = canonical(a.path()) + "/evil";
    a.git({"init", "-q", evil});
    write_executable_file(marks / "monitor", "#!/bin/sh\ntouch '" + marks / "ran" + "'\n");
    a.git({"-C", evil, "config", "core.fsmonitor", marks / "monitor"});
    write_file(evil + "/x", "x\n");
    a.git({"-C", evil, "add", "x"});
    ASSERT_TRUE(fs::exists(marks / "ran")) << "git runs the command there, which is what is at stake";
    fs::remove(marks / "ran");

    std::vector<PromptRequest> asked;
    std::vector<PromptAnswer> answers;
    WorkspaceOptions options;
    options.prompt = [&](QWidget*, PromptRequest request, PromptAnswer answer) {
        asked.push_back(std::move(request));
        answers.push_back(std::move(answer));
    };
    auto workspace = restored({a.path()}, 0, std::move(options));
    ASSERT_EQ(workspace->tabs.size(), 1u);
    // Every git from here on is logged with its folder and arguments.
    write_file(marks / "git.log", "");
    testing::ScriptGitScope git("printf '%s %s\\n' \"$PWD\" \"$*\" >> '" + marks / "git.log" +
                                "'\nexec git \"$@\"\n");
    auto ran_in_evil = [&] {
        return read_file(marks / "git.log").find(evil) != std::string::npos || fs::exists(marks / "ran");
    };

    workspace->open_forwarded({evil});
    ASSERT_EQ(asked.size(), 1u) << "opened without asking";
    EXPECT_EQ(asked[0].object_name, "open-forwarded-prompt");
    EXPECT_EQ(asked[0].message, "Open evil?");
    EXPECT_TRUE(asked[0].detail.contains(QString::fromStdString(evil))) << asked[0].detail.toStdString();
    EXPECT_TRUE(asked[0].detail.contains("It lies inside")) << asked[0].detail.toStdString();
    EXPECT_EQ(asked[0].answers, (std::vector<QString>{"Open", "Cancel"}));
    (void)test::pump_until([] { return false; }, 300);
    EXPECT_FALSE(ran_in_evil()) << read_file(marks / "git.log");
    EXPECT_EQ(workspace->tabs.size(), 1u);

    // Cancelled: nothing opens, nothing is saved, and still no git ran there.
    answers[0](1);
    (void)test::pump_until([] { return false; }, 300);
    EXPECT_EQ(workspace->tabs.size(), 1u);
    EXPECT_EQ(config.saved().repos, std::vector<std::string>{canonical(a.path())});
    EXPECT_FALSE(ran_in_evil()) << read_file(marks / "git.log");

    // A folder of an open tab's repository is the user's already: it is not asked about.
    workspace->open_forwarded({canonical(a.path())});
    EXPECT_EQ(asked.size(), 1u);
    ASSERT_TRUE(pump_until([&] { return workspace->opens_in_flight() == 0; }));

    // Two at once are asked one after the other; the one confirmed opens.
    TempRepo b;
    workspace->open_forwarded({evil, canonical(b.path())});
    ASSERT_EQ(asked.size(), 2u) << "one question at a time";
    answers[1](0);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_FALSE(asked[2].detail.contains("It lies inside"));
    answers[2](std::nullopt);
    ASSERT_TRUE(pump_until([&] { return workspace->tabs.size() == 2 && workspace->opens_in_flight() == 0; }));
    EXPECT_EQ(workdirs(*workspace), (std::vector<std::string>{canonical(a.path()), evil}));
}

TEST(WorkspaceOpening, RepoViewEvents) {
    Config config;
    TempRepo a, b;
    AppState state;
    state.sidebar_hidden = true;
    Workspace workspace(state);
    workspace.restore(spawn_discovery({a.path(), b.path()}), {});
    emit workspace.tabs[0]->raised(repo_event::WatchLimitReached{});
    emit workspace.tabs[1]->raised(repo_event::WatchLimitReached{});
    ASSERT_EQ(workspace.toasts.list().size(), 1u) << "one toast for two tabs";
    EXPECT_EQ(workspace.toasts.list()[0].message, "Some file changes may go unnoticed");
    EXPECT_NE(workspace.toasts.list()[0].detail->find(WATCH_LIMIT_COMMAND), std::string::npos);

    emit workspace.tabs[0]->raised(repo_event::ShowSidebar{});
    EXPECT_FALSE(workspace.sidebar_hidden);
    EXPECT_FALSE(config.saved().sidebar_hidden);
    fs::remove(config.state_path());
    emit workspace.tabs[0]->raised(repo_event::ShowSidebar{});
    EXPECT_FALSE(fs::exists(config.state_path())) << "a visible sidebar changes nothing";

    workspace.fetch_auth_failed.insert(workspace.tabs[1]->repo.common_dir);
    emit workspace.tabs[1]->raised(repo_event::FetchSucceeded{});
    EXPECT_TRUE(workspace.fetch_auth_failed.empty());
}

TEST(ResolveRepository, Failures) {
    Config config;
    TempDir dir;
    TempRepo bare(TempRepo::Kind::Bare);
    write_file(dir / "file", "x");
    fs::create_directory(dir / "plain");
    struct Case {
        std::string folder, expected;
    };
    const Case cases[] = {
        {dir / "missing", dir / "missing doesn't exist or isn't a folder"},
        {dir / "file", dir / "file doesn't exist or isn't a folder"},
        {bare.path(), bare.path() + " is a bare repository; open one of its worktrees instead"},
        {dir / "plain", dir / "plain isn't a git repository"},
    };
    ScopedEnv ceiling("GIT_CEILING_DIRECTORIES", dir.path());
    for (const Case& c : cases) {
        auto repo = resolve_repository(c.folder);
        ASSERT_FALSE(repo) << c.folder;
        EXPECT_EQ(repo.error().full(), c.expected);
    }
    write_file(dir / "not-executable", "#!/bin/sh\n");
    program::set_program(dir / "not-executable");
    auto no_git = resolve_repository(dir / "plain");
    program::set_program(std::nullopt);
    ASSERT_FALSE(no_git);
    EXPECT_TRUE(no_git.error().full().starts_with("failed to run git (is it installed and on PATH?)"))
        << no_git.error().full();
}

TEST(ResolveRepository, FolderNamedWithLineFeedsOpens) {
    TempDir parent;
    // Each name makes rev-parse's answer split into more lines, the first of which names a folder that
    // exists (the one before the line feed).
    fs::create_directory(parent / "a");
    fs::create_directory(parent / "trailing");
    for (const std::string name : {"a\nb", "trailing\n"}) {
        const std::string folder = parent / name;
        fs::create_directory(folder);
        ASSERT_EQ(testing::run_program({"git", "init", "-q", folder}).status, 0);
        fs::create_directory(folder + "/sub");
        auto repo = resolve_repository(folder + "/sub");
        ASSERT_TRUE(repo) << repo.error().full();
        EXPECT_EQ(repo->workdir, canonical(folder));
        EXPECT_EQ(repo->git_dir, canonical(folder + "/.git"));
        EXPECT_EQ(repo->common_dir, canonical(folder + "/.git"));
    }
}

TEST(Discovery, AFolderThatDoesNotAnswerCountsAsFailed) {
    std::promise<Result<Repo>> never;
    PendingOpen pending{"/net/slow", never.get_future().share()};
    auto outcome = pending.wait(std::chrono::milliseconds(20));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(open_failure_detail(pending.path, outcome.error()), "It didn't answer in time");

    // The restore's wait is one for all: two hung folders, then one that answers.
    Config config;
    TempRepo answers;
    std::promise<Result<Repo>> also_never;
    std::vector<PendingOpen> saved = {pending, {"/net/slower", also_never.get_future().share()}};
    saved.push_back(spawn_discovery({answers.path()})[0]);
    saved.back().outcome.wait();
    Workspace workspace(AppState{});
    workspace.restore(saved, {}, std::chrono::milliseconds(50));
    ASSERT_EQ(workspace.toasts.list().size(), 2u);
    EXPECT_EQ(workspace.toasts.list()[0].message, "Couldn't reopen slow from last time");
    EXPECT_EQ(workspace.toasts.list()[1].message, "Couldn't reopen slower from last time");
    EXPECT_EQ(workdirs(workspace), std::vector<std::string>{canonical(answers.path())});
}

TEST(Toasts, EachLeavesEightSecondsAfterItCame) {
    ManualClock clock;
    Toasts toasts(nullptr, &clock);
    toasts.show("first");
    clock.advance(std::chrono::seconds(2));
    toasts.show("second");
    clock.advance(std::chrono::seconds(6));
    ASSERT_EQ(toasts.list().size(), 1u);
    EXPECT_EQ(toasts.list()[0].message, "second");
    clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(toasts.list().empty());
}

TEST(Toasts, ALateTimerLeavesANewerToastAlone) {
    ManualClock clock;
    Toasts toasts(nullptr, &clock);
    for (int i = 0; i < 5; ++i) toasts.close(toasts.show("old " + std::to_string(i)).id);
    uint64_t early = toasts.show("early").id;
    clock.advance(std::chrono::seconds(3));
    toasts.close(early);
    uint64_t later = toasts.show("later").id;
    EXPECT_EQ(later, 6u) << "numbers are never reused";
    clock.advance(std::chrono::seconds(5));  // the first timer fires
    ASSERT_EQ(toasts.list().size(), 1u);
    EXPECT_EQ(toasts.list()[0].id, later);
    clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(toasts.list().empty());
    toasts.push("stays");
    clock.advance(std::chrono::seconds(100));
    EXPECT_EQ(toasts.list().size(), 1u);
}

TEST(Toasts, UrlsLoseTheirCredentials) {
    Toasts toasts;
    toasts.push("Couldn't fetch https://me:token@example.com/repo.git",
                "git fetch failed: https://me:token@example.com/repo.git: denied");
    const Toast& toast = toasts.list()[0];
    EXPECT_EQ(toast.message.find("token"), std::string::npos) << toast.message;
    EXPECT_EQ(toast.detail->find("token"), std::string::npos) << *toast.detail;
    EXPECT_NE(toast.detail->find("example.com/repo.git"), std::string::npos);
}

// The visible parts of the empty state, by element id.
struct EmptyParts {
    bool open, get_git, terminal;
    QString message, open_label;
};
EmptyParts parts(EmptyState* empty) {
    auto visible = [&](const char* id) {
        auto* widget = empty->findChild<QWidget*>(id);
        return widget && widget->isVisibleTo(empty);
    };
    return {visible("open-empty"), visible("get-git"), visible("empty-terminal"),
            empty->findChild<QLabel*>("empty-message")->text(),
            empty->findChild<QPushButton*>("open-empty")->text()};
}

void save_screenshot(QWidget* widget, const std::string& name) {
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    widget->resize(900, 560);
    EXPECT_TRUE(
        widget->grab().save(QString::fromStdString(std::string(TAVRINE_APP_TEST_OUTPUT) + "/" + name)));
}

void change_git_path(std::optional<std::string> path) {
    Settings settings = Settings::global();
    settings.git_path = std::move(path);
    Global<Settings>::set(settings);
}

TEST(GitProbe, EmptyStateFollowsWhetherGitRuns) {
    Config config;
    TempDir dir;
    write_file(dir / "not-executable", "#!/bin/sh\nexit 0\n");
    ui::Keymap keymap;
    ASSERT_TRUE(ui::bind_keys(keymap));
    WorkspaceOptions options;
    options.keymap = &keymap;
    Workspace workspace(AppState{}, std::move(options));
    workspace.restore({}, {});
    workspace.show();

    EmptyParts working = parts(workspace.empty_state());
    EXPECT_TRUE(working.open && working.terminal && !working.get_git);
    EXPECT_EQ(working.open_label, QString::fromUtf8("Open a repository…  Ctrl+O"));
    EXPECT_EQ(working.message, tq("empty-tagline"));
    save_screenshot(&workspace, "empty_state.png");

    change_git_path(dir / "not-executable");
    ASSERT_TRUE(pump_until([&] { return workspace.git_missing; }));
    EmptyParts missing = parts(workspace.empty_state());
    EXPECT_TRUE(!missing.open && !missing.terminal && missing.get_git);
    EXPECT_EQ(missing.message, QString::fromUtf8("Tavrine uses Git, which isn't installed. Install it, then "
                                                 "restart Tavrine."));
    save_screenshot(&workspace, "empty_state_git_missing.png");

    change_git_path("/usr/bin/git");
    ASSERT_TRUE(pump_until([&] { return !workspace.git_missing; })) << "no restart needed";
    EXPECT_TRUE(parts(workspace.empty_state()).open);
    change_git_path(std::nullopt);
    program::set_program(std::nullopt);
}

TEST(GitProbe, OnlyTheLastChangeAnswersAndOtherSettingsStartNone) {
    Config config;
    TempDir dir;
    const std::string log = dir / "probes";
    // Fails slowly, so that its answer would come after the next program's.
    write_executable_file(dir / "slow-broken",
                          "#!/bin/sh\n[ \"$1\" = --exec-path ] && exit 1\nsleep 1\nexit 1\n");
    write_executable_file(dir / "counting",
                          "#!/bin/sh\n[ \"$1\" = --exec-path ] && exit 1\n"
                          "case \" $* \" in *\" --version \"*) echo probe >> '" +
                              log + "';; esac\nexit 0\n");
    Workspace workspace(AppState{});
    workspace.restore({}, {});
    change_git_path(dir / "slow-broken");
    change_git_path("/usr/bin/git");
    pump_until([] { return false; }, 1500);  // past the slow program's end
    EXPECT_FALSE(workspace.git_missing) << "the first program's late answer was dropped";

    change_git_path(dir / "counting");
    ASSERT_TRUE(pump_until([&] { return fs::exists(log); }));

    Settings settings = Settings::global();
    settings.theme = Theme::Light;
    Global<Settings>::set(settings);
    settings.git_path = dir.path() + "/./counting";  // the same program, written otherwise
    Global<Settings>::set(settings);
    pump_until([] { return false; }, 500);
    EXPECT_EQ(read_file(log), "probe\n") << "one probe, for the one change of program";
    change_git_path(std::nullopt);
    program::set_program(std::nullopt);
    install_settings();
}

TEST(GitPrograms, CompareAsPaths) {
    EXPECT_TRUE(same_git_program(std::nullopt, std::nullopt));
    EXPECT_FALSE(same_git_program(std::nullopt, "/usr/bin/git"));
    EXPECT_TRUE(same_git_program("/usr/bin/git", "/usr/bin//git"));
    EXPECT_TRUE(same_git_program("/opt/git/", "/opt/git"));
    EXPECT_FALSE(same_git_program("/usr/bin/git", "/usr/local/bin/git"));
}

TEST(FolderNames, LastComponentOrTheWholePath) {
    EXPECT_EQ(folder_name("/tmp/x"), "x");
    EXPECT_EQ(folder_name("/tmp/x/"), "x");
    EXPECT_EQ(folder_name("/"), "/");
    EXPECT_EQ(folder_name("/tmp/.."), "/tmp/..");
    EXPECT_EQ(open_failure_detail("/tmp/x", Error("/tmp/x isn't a git repository")),
              "It isn't a git repository");
}

}  // namespace
}  // namespace tavrine::app
