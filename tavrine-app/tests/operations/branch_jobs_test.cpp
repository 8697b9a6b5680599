// Switching branches, making worktrees and restoring or dropping stashes from a tab, on real temporary
// repositories: what lands in the repository, the flash or error line afterwards, the stash popped back
// when a switch fails after stashing, one writing job at a time through the repository's gate, and the
// activity text left alone by an operation that did not set it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "git/mutation_gate.h"
#include "repo_view/layout.h"
#include "repo_view_test_support.h"

namespace tavrine::app::test {
namespace {

using tavrine::testing::ScopedEnv;

// The branches differ in shared.txt alone, while a.txt is the same on both; that decides which
// edits git can carry across a switch. Tests first shape the repository, then call open, start an
// operation, settle, and compare the view with what git reports.
class RepoViewBranchJobs : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        repo.commit_file("a.txt", "a\n", "root");
        repo.commit_file("shared.txt", "main\n", "shared on main");
        repo.branch("b");
        repo.checkout("b");
        repo.commit_file("shared.txt", "b\n", "shared on b");
        repo.checkout("main");
    }
    // Members are destroyed in reverse order, which would free asked and events before the view
    // whose callbacks write to them. Resetting the view here destroys it while both still exist.
    void TearDown() override { view.reset(); }
    // Builds a new view, replacing an earlier one, so repository changes made beforehand are in
    // its first load. The prompt is answered at once from next_answer, with no dialog, and its
    // text is kept in asked.
    void open() {
        view = std::make_unique<RepoView>(repo.repo());
        view->prompt = [this](QWidget*, PromptRequest request, PromptAnswer answer) {
            asked.push_back(request.message.toStdString() + " | " + request.detail.toStdString());
            answer(next_answer);
        };
        QObject::connect(view.get(), &RepoView::raised,
                         [this](const RepoViewEvent& e) { events.push_back(e); });
        settle();
    }
    // Waits for the job and the metadata refresh after it.
    void settle() {
        // A job can end before its refresh has been applied, hence the generation comparison;
        // stash drops are tracked apart from sync_task. A timeout is recorded as a failure but
        // returns from settle alone, so the test body goes on.
        ASSERT_TRUE(pump_until([&] {
            return view->meta.meta_loaded && !view->sync_task.is_live() && view->stash_drops.empty() &&
                   view->meta_applied_generation == view->meta_generation;
        }));
    }
    std::string flash() const { return view->flash ? view->flash->text : ""; }
    std::string current() const { return without_newlines(repo.git({"branch", "--show-current"})); }
    std::string stash_list() const { return repo.git({"stash", "list"}); }
    // n counts from the newest stash. The id stays right when later pushes renumber the positions.
    std::string stash_id(int n) const {
        return without_newlines(repo.git({"rev-parse", "stash@{" + std::to_string(n) + "}"}));
    }
    static std::string without_newlines(std::string s) {
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }

    TempRepo repo;
    std::unique_ptr<RepoView> view;
    std::vector<std::string> asked;
    std::vector<RepoViewEvent> events;
    // The index handed back for a prompt: 0 confirms a discard, while 1 and nullopt leave the
    // stash alone. The default therefore declines.
    std::optional<int> next_answer = 1;
};

TEST_F(RepoViewBranchJobs, BringingWorkSwitchesOnlyWhenGitCanCarryIt) {
    struct Case {
        std::string file;
        bool switches;
    };
    // main and b hold the same a.txt, so an edit to it survives the switch; shared.txt differs
    // between them, so git refuses to overwrite the edit.
    for (const Case& c : {Case{"a.txt", true}, Case{"shared.txt", false}}) {
        SCOPED_TRACE(c.file);
        repo.checkout("main");
        repo.write(c.file, "edited\n");
        open();
        view->open_branch_picker(false, PickerAnchor::Branch);
        view->switch_branch("b", false, false);
        settle();
        EXPECT_EQ(repo.read(c.file), "edited\n");
        if (c.switches) {
            EXPECT_EQ(current(), "b");
            EXPECT_EQ(flash(), "Switched to b");
            EXPECT_FALSE(view->branch_picker);
            EXPECT_FALSE(view->activity);
            // The edit was carried to b, so it is thrown away before returning to main; the next
            // round needs a clean tree.
            repo.git({"checkout", "-q", "--", c.file});
            repo.git({"checkout", "-q", "main"});
        } else {
            EXPECT_EQ(current(), "main");
            ASSERT_TRUE(view->branch_error);
            EXPECT_NE(view->branch_error->find("would be overwritten"), std::string::npos)
                << *view->branch_error;
            EXPECT_TRUE(view->branch_picker);
            // The open picker shows it in its notice box.
            view->request_redraw();
            ASSERT_TRUE(view->frame->picker());
            EXPECT_EQ(view->frame->picker()->picker()->notice(), view->branch_error);
            EXPECT_FALSE(view->frame->picker()->picker()->busy());
            EXPECT_FALSE(view->activity);
            repo.git({"checkout", "-q", "--", c.file});
        }
    }
}

TEST_F(RepoViewBranchJobs, StashAndSwitchLeavesTheChangesOnTheBranchAndRestoreBringsThemBack) {
    repo.write("shared.txt", "mine\n");
    open();
    // The second argument marks a remote branch name, the third asks for a stash before the
    // switch.
    view->switch_branch("b", false, true);
    settle();
    EXPECT_EQ(current(), "b");
    EXPECT_EQ(flash(), "Switched to b. Your changes are stashed on main.");
    EXPECT_NE(stash_list().find("Left here by Tavrine when switching branches"), std::string::npos);

    view->switch_branch("main", false, false);
    settle();
    ASSERT_EQ(view->meta.stashes->size(), 1u);
    const StashEntry stash = view->meta.stashes->front();
    EXPECT_EQ(stash.files, 1u);
    view->restore_stash(stash.id);
    // Checked before settle: the text is set during the call itself and is gone once the job ends.
    EXPECT_EQ(view->activity.value_or(""), "Restoring stashed changes…");
    settle();
    EXPECT_EQ(flash(), "Restored the stashed changes");
    EXPECT_EQ(repo.read("shared.txt"), "mine\n");
    EXPECT_EQ(stash_list(), "");
    EXPECT_TRUE(view->meta.stashes->empty());
    EXPECT_FALSE(view->activity);
}

TEST_F(RepoViewBranchJobs, AConflictingRestoreKeepsTheStash) {
    repo.write("shared.txt", "stashed\n");
    repo.git({"stash", "push", "-q", "-m", "kept"});
    // This edit touches the file the stash changes, so git refuses to apply the stash over it. The
    // refusal shows in sync_notice, and neither the file nor the stash is altered.
    repo.write("shared.txt", "in the way\n");
    open();
    ASSERT_EQ(view->meta.stashes->size(), 1u);
    view->restore_stash(view->meta.stashes->front().id);
    settle();
    ASSERT_TRUE(view->sync_notice);
    EXPECT_TRUE(view->sync_notice->starts_with("The stash is kept: ")) << *view->sync_notice;
    EXPECT_EQ(view->meta.stashes->size(), 1u);
    EXPECT_NE(stash_list().find("kept"), std::string::npos);
    EXPECT_EQ(repo.read("shared.txt"), "in the way\n");
}

TEST_F(RepoViewBranchJobs, StashAndSwitchFromADetachedHeadNamesHead) {
    repo.git({"checkout", "-q", "--detach", "main"});
    repo.write("shared.txt", "mine\n");
    open();
    view->switch_branch("b", false, true);
    settle();
    EXPECT_EQ(current(), "b");
    EXPECT_EQ(flash(), "Switched to b. Your changes are stashed on HEAD.");
}

TEST_F(RepoViewBranchJobs, ASwitchThatFailsAfterStashingPutsTheChangesBack) {
    TempDir trees;
    // c is checked out in another worktree, and git refuses to check out one branch twice. The
    // stash therefore succeeds and the switch after it fails.
    repo.git({"worktree", "add", "-q", "-b", "c", trees / "c", "main"});
    repo.write("shared.txt", "mine\n");
    open();
    view->open_branch_picker(false, PickerAnchor::Branch);
    view->switch_branch("c", false, true);
    settle();
    EXPECT_EQ(current(), "main");
    EXPECT_EQ(stash_list(), "");
    EXPECT_EQ(repo.read("shared.txt"), "mine\n");
    ASSERT_TRUE(view->branch_error);
    EXPECT_NE(view->branch_error->find("c"), std::string::npos);
    EXPECT_FALSE(view->activity);
}

TEST_F(RepoViewBranchJobs, StashAndSwitchWithNothingToStashStillSwitches) {
    // The changes the picker saw were committed meanwhile.
    open();
    view->switch_branch("b", false, true);
    settle();
    EXPECT_EQ(current(), "b");
    EXPECT_EQ(flash(), "Switched to b");
    EXPECT_EQ(stash_list(), "");
}

TEST_F(RepoViewBranchJobs, SwitchingToARemoteBranchMakesATrackingLocal) {
    TempRepo origin = repo.add_bare_remote("origin");
    repo.branch("feature");
    repo.git({"push", "-q", "origin", "feature"});
    // With the local branch deleted, only origin/feature is left, so the switch has to create
    // feature and set its upstream.
    repo.git({"branch", "-D", "feature"});
    repo.git({"fetch", "-q", "origin"});
    open();
    view->switch_branch("origin/feature", true, false);
    EXPECT_EQ(view->activity.value_or(""), "Switching to feature…");
    settle();
    EXPECT_EQ(current(), "feature");
    EXPECT_EQ(flash(), "Switched to feature");
    EXPECT_EQ(without_newlines(repo.git({"rev-parse", "--abbrev-ref", "feature@{upstream}"})),
              "origin/feature");
}

TEST_F(RepoViewBranchJobs, ASwitchShowsTheNewBranchWithAllChangesWhenItShowedTheLastSend) {
    open();
    // The state is set by hand as if the last send were on show. The switch must reset all three:
    // the scope and last_changes to All, and the chosen base to none.
    view->last_changes = Changes::SinceSend;
    view->scope = scope::Branch{Changes::SinceSend};
    view->chosen_base = "main";
    view->switch_branch("b", false, false);
    settle();
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::All}));
    EXPECT_EQ(view->last_changes, Changes::All);
    EXPECT_FALSE(view->chosen_base);
}

TEST_F(RepoViewBranchJobs, AJobIsRefusedWhileAnotherHoldsTheRepository) {
    repo.write("a.txt", "edited\n");
    open();
    // The gate is keyed by the common git directory and stays held to the end of the test. The
    // edit to a.txt is there so that a stash made before the gate was checked would show up in the
    // list.
    auto hold = mutation::try_hold(repo.repo().common_dir);
    ASSERT_TRUE(hold);
    view->open_branch_picker(false, PickerAnchor::Branch);
    view->switch_branch("b", false, true);
    settle();
    EXPECT_EQ(current(), "main");
    EXPECT_EQ(stash_list(), "");
    EXPECT_EQ(view->branch_error.value_or(""), "Another operation is running; try again soon");
}

TEST_F(RepoViewBranchJobs, AWorktreeOpensAsATabAndANonEmptyFolderIsRefused) {
    TempDir home;
    // The ~ in the path below resolves through HOME, so the worktree lands in the temporary
    // folder.
    ScopedEnv env("HOME", home.path());
    repo.branch("c");
    open();
    view->open_branch_picker(false, PickerAnchor::Branch);
    view->create_worktree("~/trees/wt-c", "c", false);
    EXPECT_EQ(view->activity.value_or(""), "Creating a worktree for c…");
    settle();
    // The event's path is compared as text, so symlinks in the temporary path are resolved first;
    // canonical also throws if the folder was not made.
    std::string folder = std::filesystem::canonical(home / "trees/wt-c").string();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<repo_event::OpenRepository>(events[0]));
    EXPECT_EQ(std::get<repo_event::OpenRepository>(events[0]).path, folder);
    EXPECT_FALSE(view->flash);
    EXPECT_FALSE(view->branch_picker);
    EXPECT_EQ(without_newlines(repo.git({"-C", folder, "branch", "--show-current"})), "c");

    tavrine::testing::write_file(home / "full/note.txt", "keep\n");
    view->open_branch_picker(false, PickerAnchor::Branch);
    view->create_worktree(home / "full", "b", false);
    settle();
    ASSERT_TRUE(view->branch_error);
    EXPECT_NE(view->branch_error->find("isn't empty"), std::string::npos) << *view->branch_error;
    EXPECT_EQ(events.size(), 1u);

    // The tip menu on c's tip now opens c's worktree.
    view->refresh_meta(false);
    settle();
    const auto& commits = *view->meta.commits;
    // c was branched from main with no commits of its own, so main's head is c's tip too. The menu
    // is opened by position in the commit list, so the id is looked up first.
    auto at =
        std::find_if(commits.begin(), commits.end(), [&](const auto& c) { return c.id == repo.head(); });
    ASSERT_NE(at, commits.end());
    view->open_tip_menu(size_t(at - commits.begin()), QPoint(10, 10));
    ASSERT_TRUE(view->tip_menu);
    std::vector<TipAction> actions;
    for (const auto& group : view->tip_menu->groups)
        actions.insert(actions.end(), group.begin(), group.end());
    EXPECT_NE(std::find(actions.begin(), actions.end(),
                        TipAction{TipKind::OpenWorktree, folder, "Open c's worktree"}),
              actions.end());
}

TEST_F(RepoViewBranchJobs, DiscardAsksAndOnlyTheFirstAnswerDrops) {
    repo.write("a.txt", "stashed\n");
    repo.git({"stash", "push", "-q", "-m", "one"});
    open();
    ASSERT_EQ(view->meta.stashes->size(), 1u);
    const StashEntry stash = view->meta.stashes->front();
    for (std::optional<int> answer : {std::optional<int>(1), std::optional<int>()}) {
        next_answer = answer;
        view->discard_stash(stash);
        settle();
        EXPECT_NE(stash_list(), "");
        EXPECT_FALSE(view->flash);
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0],
              "Discard these stashed changes? | Its 1 file of changes can't be got back afterwards.");
    next_answer = 0;
    view->discard_stash(stash);
    settle();
    EXPECT_EQ(flash(), "Discarded the stashed changes");
    EXPECT_EQ(stash_list(), "");
    EXPECT_TRUE(view->meta.stashes->empty());
}

TEST_F(RepoViewBranchJobs, ADropWhileAStashingJobRunsRemovesExactlyTheChosenStash) {
    repo.write("a.txt", "chosen\n");
    repo.git({"stash", "push", "-q", "-m", "chosen"});
    open();
    const StashEntry chosen = view->meta.stashes->front();
    // A stashing pull holds the repository and pushes its own stash on top while the drop waits.
    auto hold = mutation::try_hold(repo.repo().common_dir);
    ASSERT_TRUE(hold);
    next_answer = 0;
    // Confirmed at once, but the drop waits for the gate, where a switch would be refused.
    view->discard_stash(chosen);
    repo.write("shared.txt", "pulled over\n");
    // This push moves the chosen stash from stash@{0} to stash@{1}. A drop by the old position
    // would remove the pull's stash.
    repo.git({"stash", "push", "-q", "-m", "the pull's"});
    std::string pulls = stash_id(0);
    QCoreApplication::processEvents();
    hold->release();
    settle();
    // Walks the stash reflog, one id per entry; a single line equal to pulls means the chosen one
    // went and the other stayed.
    EXPECT_EQ(without_newlines(repo.git({"rev-list", "-g", "refs/stash"})), pulls);
    EXPECT_EQ(flash(), "Discarded the stashed changes");
}

TEST_F(RepoViewBranchJobs, AFailedDropLeavesAnotherOperationsActivity) {
    repo.write("a.txt", "stashed\n");
    repo.git({"stash", "push", "-q", "-m", "one"});
    open();
    const StashEntry stash = view->meta.stashes->front();
    // Drops the stash behind the view's back, leaving its copy of the entry stale.
    repo.git({"stash", "drop", "-q"});
    // The returned token ties the text to its claimant: the failing drop must not clear a text it
    // did not claim, and releasing with the token does clear it.
    uint64_t fetch = view->claim_activity("Fetching…");
    next_answer = 0;
    view->discard_stash(stash);
    settle();
    ASSERT_TRUE(view->sync_notice);
    EXPECT_NE(view->sync_notice->find("that stash is gone"), std::string::npos) << *view->sync_notice;
    EXPECT_EQ(view->activity.value_or(""), "Fetching…");
    view->release_activity(fetch);
    EXPECT_FALSE(view->activity);
}

TEST_F(RepoViewBranchJobs, ReviewAndBaseChangeTheScopeAsAsked) {
    open();
    size_t loads = view->scope_loads.size();
    // main is the current branch, so no load starts; b is another branch and starts exactly one.
    view->review_branch("main");
    EXPECT_EQ(view->scope_loads.size(), loads);
    view->review_branch("b");
    EXPECT_EQ(view->scope, Scope(scope::Compare{"b"}));
    EXPECT_EQ(view->scope_loads.size(), loads + 1);

    Scope commit = scope::Commits{repo.head(), repo.head()};
    view->scope = commit;
    view->choose_base("b");
    // A chosen base is remembered without leaving the commit on show, yet it still triggers a
    // fresh load, not in place.
    EXPECT_EQ(view->scope, commit);
    EXPECT_EQ(view->chosen_base.value_or(""), "b");
    ASSERT_GT(view->scope_loads.size(), loads + 1);
    EXPECT_EQ(view->scope_loads.back().scope, commit);
    EXPECT_EQ(view->scope_loads.back().in_place, InPlace::No);
    settle();
}

TEST(RepoViewShowInGraph, ScrollsTheCommitMidViewOrSaysItIsNotShown) {
    install_settings();
    TempRepo repo;
    for (int i = 0; i < 45; ++i) repo.commit_file("n.txt", std::to_string(i) + "\n", "c" + std::to_string(i));
    RepoView view(repo.repo());
    ASSERT_TRUE(pump_until([&] { return view.meta.meta_loaded && view.meta.commits->size() == 45; }));
    view.history_list.viewport_height = 440;
    struct Case {
        size_t index, top;
    };
    // Row 40 lands with five rows above it, so the top is 35. Rows 3 and 0 have fewer than five
    // above and stop at 0; the last case also has to scroll back up from 35.
    for (const Case& c : {Case{3, 0}, Case{40, 35}, Case{0, 0}}) {
        view.show_in_graph("x", (*view.meta.commits)[c.index].id);
        EXPECT_EQ(view.history_list.top_row, c.top) << c.index;
        EXPECT_EQ(view.selected_commit.value_or(""), (*view.meta.commits)[c.index].id);
        EXPECT_EQ(view.sidebar_pane, SidebarPane::History);
    }
    // Well formed as an id but matching no commit of this repository, so the lookup fails and the
    // flash uses the label passed in.
    view.show_in_graph("old", std::string(40, 'f'));
    ASSERT_TRUE(view.flash);
    EXPECT_EQ(view.flash->text, "old points at a commit older than the ones shown");
}

}  // namespace
}  // namespace tavrine::app::test
