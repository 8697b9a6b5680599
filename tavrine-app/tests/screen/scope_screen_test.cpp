// The scope bar as a person uses it: reviewing another branch, its "Check out" switches to it.
#include "screen_support.h"

#include "repo_view/repo_view.h"

namespace tavrine::app::screen {
namespace {

class ScopeScreen : public ScreenTest {};

TEST_F(ScopeScreen, CheckOutOnACompareSwitchesToTheBranchWithoutAnEnter) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.branch("feature");
    repo.checkout("feature");
    repo.commit_file("b.txt", "two\n", "second");
    repo.checkout("main");
    launch(repo);
    RepoView* tab = active_tab();
    ASSERT_NE(tab, nullptr);
    // The branch list arrives while events run, so the test waits until both main and feature are
    // in it before asking to review one by name.
    ASSERT_TRUE(wait_until([&] { return tab->meta.branches && tab->meta.branches->size() >= 2; }));
    tab->review_branch("feature");
    QWidget* button = wait_for("check-out-compared", 4000);
    ASSERT_NE(button, nullptr);
    click(center_of(button));
    // The outcome is read from the repository, not from the window: HEAD must name the branch
    // itself. The comparison includes the newline that git prints after the name. Nothing presses
    // Enter in these five seconds, so the click alone has to cause the switch.
    const bool switched = wait_until(
        [&] {
            return repo.git({"rev-parse", "--abbrev-ref", "HEAD"}) == "feature\n";
        },
        5000);
    save_grab("compare-check-out");
    EXPECT_TRUE(switched) << "the picker opened and waits for Enter";
}

}  // namespace
}  // namespace tavrine::app::screen
