// The program's start on the real window: the tab's first diff is loaded once, however the metadata,
// the watcher and the window's first frames come in.
#include "screen_support.h"

#include "diff_view/diff_view.h"
#include "repo_view/repo_view.h"

namespace tavrine::app::screen {
namespace {

class StartUpScreen : public ScreenTest {};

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

}  // namespace
}  // namespace tavrine::app::screen
