// The program's start on the real window: the tab's first diff is loaded once, however the metadata,
// the watcher and the window's first frames come in, and whatever git itself writes while it is read.
#include "screen_support.h"

#include <unistd.h>

#include "diff_view/diff_view.h"
#include "repo_view/repo_view.h"

namespace tavrine::app::screen {
namespace {

class StartUpScreen : public ScreenTest {
protected:
    // Waits for the first load to be applied, then as long as a late report would take to come.
    RepoView* loaded_tab() {
        RepoView* tab = nullptr;
        EXPECT_TRUE(wait_until([&] {
            tab = active_tab();
            return tab && tab->meta.meta_loaded && !tab->loading && tab->diff_view->shown_model();
        }));
        settle(1500);
        return tab;
    }
};

TEST_F(StartUpScreen, TheUncommittedDiffIsLoadedOnce) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\ntwo\n", "first");
    repo.write("a.txt", "one\nthree\n");
    repo.write("new.txt", "new\n");
    launch(repo);
    RepoView* tab = active_tab();
    ASSERT_TRUE(wait_until([&] { return tab->meta.meta_loaded && !tab->loading; }));
    // What the watcher's start or a late record would load again comes within this.
    settle(1500);
    EXPECT_TRUE(is_branch(tab->scope, Changes::Uncommitted) || is_branch(tab->scope, Changes::All));
    EXPECT_EQ(tab->diff_view->shown_model()->shared->files.size(), 2u);
    EXPECT_EQ(tab->diff_loads_started, 1u);
}

TEST_F(StartUpScreen, ABranchWithItsBaseAndUncommittedWorkIsLoadedOnce) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\ntwo\n", "first");
    TempRepo origin = repo.add_bare_remote("origin");
    repo.git({"remote", "set-head", "origin", "main"});
    repo.branch("feature");
    repo.checkout("feature");
    repo.commit_file("b.txt", "b\n", "feature");
    repo.write("a.txt", "one\nthree\n");
    launch(repo);
    RepoView* tab = active_tab();
    ASSERT_TRUE(wait_until([&] { return tab->meta.meta_loaded && !tab->loading; }));
    settle(1500);
    EXPECT_EQ(tab->diff_loads_started, 1u);
}

// Files written again after `git add` with the same content: git's diff finds their stat data changed,
// refreshes it and writes the index, which the watcher reports. That write is the load's own.
TEST_F(StartUpScreen, AnIndexThatGitsDiffRefreshesIsLoadedOnce) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\ntwo\n", "first");
    for (int i = 0; i < 8; ++i) repo.write("f" + std::to_string(i) + ".txt", "x\n");
    repo.git({"add", "."});
    ::sleep(1);  // the index's time stamp and the files' fall in different seconds
    for (int i = 0; i < 8; ++i) repo.write("f" + std::to_string(i) + ".txt", "x\n");
    repo.write("a.txt", "one\nthree\n");
    launch(repo);
    RepoView* tab = loaded_tab();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->diff_view->shown_model()->shared->files.size(), 9u);
    EXPECT_EQ(tab->diff_loads_started, 1u);

    // Another program's write of the index is no refresh of the tab's: it still reloads.
    repo.git({"add", "a.txt"});
    EXPECT_TRUE(wait_until([&] { return tab->diff_loads_started == 2u && !tab->loading; }, 5000))
        << "loads: " << tab->diff_loads_started;
}

// The second launch restores the tab from the state file and loads its diff once as well.
TEST_F(StartUpScreen, ATabRestoredByTheNextLaunchIsLoadedOnce) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\ntwo\n", "first");
    repo.write("a.txt", "one\nthree\n");
    repo.write("new.txt", "new\n");
    launch(repo);
    ASSERT_NE(loaded_tab(), nullptr);
    relaunch();
    RepoView* tab = loaded_tab();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->repo.workdir, repo.path());
    EXPECT_EQ(tab->diff_view->shown_model()->shared->files.size(), 2u);
    EXPECT_EQ(tab->diff_loads_started, 1u);
}

}  // namespace
}  // namespace tavrine::app::screen
