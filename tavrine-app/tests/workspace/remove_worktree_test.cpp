// Removing a linked worktree's tab: what the warning says, what git is asked to do, and what the
// window shows when git refuses.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include <filesystem>
#include <string>

#include "repo_view_test_support.h"
#include "services/i18n.h"
#include "workspace/remove_worktree.h"
#include "workspace/workspace.h"

namespace tavrine::app {
namespace {

namespace fs = std::filesystem;
using test::install_settings;
using test::pump_until;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScriptGitScope;
using testing::TempDir;
using testing::TempRepo;
using testing::write_file;

TEST(WorktreeRemoval, PromptFollowsTheBranchAndTheUncommittedFiles) {
    install_settings();
    struct Case {
        const char* name;
        uint64_t uncommitted;
        std::optional<std::string> branch;
        std::string detail, confirm;
        bool force;
    };
    const Case cases[] = {
        {"clean, on a branch", 0, "side", "The folder /w/side is deleted. side stays, with its commits.",
         "Remove worktree", false},
        {"clean, detached", 0, std::nullopt,
         "The folder /w/side is deleted. The branch stays, with its commits.", "Remove worktree", false},
        {"one uncommitted file", 1, "side",
         "The folder /w/side is deleted, and its 1 uncommitted file with it.", "Remove and lose changes",
         true},
        {"three uncommitted files", 3, "side",
         "The folder /w/side is deleted, and its 3 uncommitted files with it.", "Remove and lose changes",
         true},
    };
    for (const Case& c : cases) {
        WorktreeRemoval removal = worktree_removal("/w/side", c.uncommitted, c.branch);
        EXPECT_EQ(removal.prompt.message.toStdString(), "Remove this worktree?") << c.name;
        EXPECT_EQ(removal.prompt.detail.toStdString(), c.detail) << c.name;
        ASSERT_EQ(removal.prompt.answers.size(), 2u) << c.name;
        EXPECT_EQ(removal.prompt.answers[0].toStdString(), c.confirm) << c.name;
        EXPECT_EQ(removal.prompt.answers[1].toStdString(), "Cancel") << c.name;
        EXPECT_EQ(removal.prompt.level, PromptLevel::Warning) << c.name;
        EXPECT_EQ(removal.force, c.force) << c.name;
    }
}

// The window's own prompt: the answers in order, the index of the one chosen, none when it closes.
TEST(WorktreeRemoval, WindowPromptAnswersWithTheChosenIndex) {
    install_settings();
    QWidget window;
    window.resize(700, 400);
    window.show();
    for (std::optional<int> chosen : {std::optional<int>(0), std::optional<int>(1), std::optional<int>()}) {
        std::optional<std::optional<int>> answered;
        show_prompt(&window, worktree_removal("/w/side", 3, "side").prompt,
                    [&](std::optional<int> a) { answered = a; });
        auto* box = window.findChild<QMessageBox*>("worktree-remove-prompt");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        auto* first = box->findChild<QPushButton*>("prompt-answer-0");
        auto* second = box->findChild<QPushButton*>("prompt-answer-1");
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->text().toStdString(), "Remove and lose changes");
        EXPECT_EQ(second->text().toStdString(), "Cancel");
        if (!chosen) {
            const fs::path out = TAVRINE_APP_TEST_OUTPUT;
            fs::create_directories(out);
            box->grab().save(QString::fromStdString((out / "worktree_remove_prompt.png").string()));
            delete box;
        } else {
            (*chosen == 0 ? first : second)->click();
        }
        ASSERT_TRUE(pump_until([&] { return answered.has_value(); }));
        EXPECT_EQ(*answered, chosen);
        pump_until([&] { return !window.findChild<QMessageBox*>("worktree-remove-prompt"); }, 2000);
    }
}

// A repository with a linked worktree on branch "side", both open as tabs, git's arguments logged.
struct Fixture {
    TempDir config;
    ScopedEnv config_env{"TAVRINE_CONFIG_DIR", config.path()};
    TempRepo repo;
    TempDir worktrees;
    std::string side;
    TempDir logs;
    std::unique_ptr<ScriptGitScope> git;
    std::optional<PromptRequest> asked;
    PromptAnswer answer;
    std::unique_ptr<Workspace> workspace;

    Fixture() {
        install_settings();
        repo.commit_file("a.txt", "a\n", "root");
        side = fs::path(worktrees.path()) / "side";
        repo.git({"worktree", "add", "-q", "-b", "side", side});
        side = fs::canonical(side).string();
        // One file per run: the tabs' own git commands run at the same time and would interleave lines.
        git =
            std::make_unique<ScriptGitScope>("f=$(mktemp '" + logs.path() +
                                             "/call.XXXXXX')\nfor a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; "
                                             "done > \"$f\"\nexec git \"$@\"\n");
        WorkspaceOptions options;
        options.prompt = [this](QWidget*, PromptRequest request, PromptAnswer a) {
            asked = std::move(request);
            answer = std::move(a);
        };
        AppState state;
        state.repos = {repo.path(), side};
        workspace = std::make_unique<Workspace>(state, std::move(options));
        workspace->restore(spawn_discovery(state.repos), {});
    }

    RepoView& side_tab() {
        for (RepoView* view : workspace->tabs)
            if (view->repo.workdir == side) return *view;
        ADD_FAILURE() << "no tab for the worktree";
        return *workspace->tabs.back();
    }
    // The arguments of every `worktree remove` git was asked to run.
    std::vector<std::vector<std::string>> removals() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& entry : fs::directory_iterator(logs.path())) {
            std::vector<std::string> call;
            std::string text = read_file(entry.path());
            for (size_t at = 0; at < text.size();) {
                size_t end = text.find('\n', at);
                if (end == std::string::npos) end = text.size();
                if (text.compare(at, 4, "arg=") == 0) call.push_back(text.substr(at + 4, end - at - 4));
                at = end + 1;
            }
            for (size_t i = 0; i + 1 < call.size(); ++i)
                if (call[i] == "worktree" && call[i + 1] == "remove") out.push_back(call);
        }
        return out;
    }
    static bool has(const std::vector<std::string>& args, const std::string& arg) {
        return std::find(args.begin(), args.end(), arg) != args.end();
    }
    void loaded() {
        ASSERT_TRUE(pump_until([&] {
            for (RepoView* view : workspace->tabs)
                if (!view->meta.meta_loaded) return false;
            return true;
        }));
    }
};

TEST(WorktreeRemoval, CleanWorktreeIsRemovedWithoutForceAndItsBranchStays) {
    Fixture f;
    ASSERT_EQ(f.workspace->tabs.size(), 2u);
    f.loaded();
    f.workspace->confirm_remove_worktree(f.side_tab());
    ASSERT_TRUE(f.asked);
    EXPECT_EQ(f.asked->detail.toStdString(),
              "The folder " + f.side + " is deleted. side stays, with its commits.");
    f.answer(0);
    ASSERT_TRUE(pump_until([&] { return f.workspace->tabs.size() == 1; }));
    EXPECT_EQ(f.workspace->tabs[0]->repo.workdir, fs::canonical(f.repo.path()).string());
    EXPECT_FALSE(fs::exists(f.side));
    auto removals = f.removals();
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_FALSE(Fixture::has(removals[0], "--force"));
    EXPECT_EQ(f.repo.git({"branch", "--list", "side"}).find("side") != std::string::npos, true);
    EXPECT_TRUE(f.workspace->toasts.list().empty());
}

TEST(WorktreeRemoval, UncommittedFilesAreRemovedWithForce) {
    Fixture f;
    write_file(fs::path(f.side) / "new.txt", "n\n");
    f.side_tab().refresh_meta(false);
    ASSERT_TRUE(pump_until([&] { return f.side_tab().meta.changed_count == 1; }));
    f.workspace->confirm_remove_worktree(f.side_tab());
    ASSERT_TRUE(f.asked);
    EXPECT_EQ(f.asked->answers[0].toStdString(), "Remove and lose changes");
    f.answer(0);
    ASSERT_TRUE(pump_until([&] { return f.workspace->tabs.size() == 1; }));
    EXPECT_FALSE(fs::exists(f.side));
    auto removals = f.removals();
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_TRUE(Fixture::has(removals[0], "--force"));
}

TEST(WorktreeRemoval, TabClosedWhileGitRunsStillLosesItsWorktreeAndNoOtherTab) {
    Fixture f;
    f.loaded();
    f.workspace->confirm_remove_worktree(f.side_tab());
    f.answer(0);
    for (size_t i = 0; i < f.workspace->tabs.size(); ++i)
        if (f.workspace->tabs[i]->repo.workdir == f.side) f.workspace->close_tab(i);
    ASSERT_EQ(f.workspace->tabs.size(), 1u);
    ASSERT_TRUE(pump_until([&] { return !fs::exists(f.side); }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(f.workspace->tabs.size(), 1u);
    EXPECT_EQ(f.workspace->tabs[0]->repo.workdir, fs::canonical(f.repo.path()).string());
    EXPECT_TRUE(f.workspace->toasts.list().empty());
}

TEST(WorktreeRemoval, CancellingOrClosingThePromptRemovesNothing) {
    for (std::optional<int> answer : {std::optional<int>(1), std::optional<int>()}) {
        Fixture f;
        f.loaded();
        f.workspace->confirm_remove_worktree(f.side_tab());
        ASSERT_TRUE(f.asked);
        f.answer(answer);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.workspace->tabs.size(), 2u);
        EXPECT_TRUE(fs::exists(f.side));
        EXPECT_TRUE(f.removals().empty());
    }
}

TEST(WorktreeRemoval, ChangesMadeAfterACleanPromptAreKeptAndGitsRefusalToasted) {
    Fixture f;
    f.loaded();
    f.workspace->confirm_remove_worktree(f.side_tab());
    write_file(fs::path(f.side) / "late.txt", "keep me\n");
    f.answer(0);
    ASSERT_TRUE(pump_until([&] { return !f.workspace->toasts.list().empty(); }));
    const Toast& toast = f.workspace->toasts.list().back();
    EXPECT_EQ(toast.message, "Couldn't remove the worktree");
    ASSERT_TRUE(toast.detail);
    EXPECT_NE(toast.detail->find("untracked"), std::string::npos) << *toast.detail;
    EXPECT_EQ(f.workspace->tabs.size(), 2u);
    EXPECT_EQ(read_file(fs::path(f.side) / "late.txt"), "keep me\n");
}

}  // namespace
}  // namespace tavrine::app
