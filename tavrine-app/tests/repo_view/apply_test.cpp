/*
 * Checks what a repository view does when new repository metadata is applied to it: which scope it
 * shows, whether it reloads in place or anew, and what happens to the history list and the
 * conflict state. Most tests build records by hand and pass them to apply_meta with a rising
 * generation number. They then read the view's fields and scope_loads, the list of loads it asked
 * for, which has to be cleared before a step whose loads are counted. The last test instead runs
 * the real metadata jobs of two views and examines their git calls.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "diff_view/diff_view.h"
#include "repo_view_test_support.h"

namespace tavrine::app::test {
namespace {

// Sets just the id and the parents; the tests chain commits through these, newest first.
CommitSummary commit(std::string id, std::vector<std::string> parents = {}) {
    CommitSummary c;
    c.id = std::move(id);
    c.parents = std::move(parents);
    return c;
}

// Builds metadata that counts as loaded, with main as the base. A head of nullopt stands for a
// repository without commits.
RepoMeta record(std::optional<std::string> branch, std::optional<std::string> head,
                std::vector<CommitSummary> commits = {}) {
    RepoMeta meta;
    meta.meta_loaded = true;
    meta.current_branch = std::move(branch);
    meta.head_id = std::move(head);
    meta.default_base = "main";
    meta.commits = std::make_shared<const std::vector<CommitSummary>>(std::move(commits));
    return meta;
}

// Each test starts from a view that has already applied branch feature at h1 as generation 1, so a
// later record is judged as a change from that. The view is declared after the repository and is
// therefore destroyed before it.
class RepoViewApply : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        view = std::make_unique<RepoView>(repo.repo());
        view->apply_meta(record("feature", "h1"), 1, {});
        // Drops whatever the first record asked for, so that the tests count only their own loads.
        view->scope_loads.clear();
    }
    TempRepo repo;
    std::unique_ptr<RepoView> view;
};

TEST_F(RepoViewApply, ABranchSwitchLeavesSinceSendForAllAndLoadsAnew) {
    // The shown scope and the remembered choice are separate fields, so a test sets both and
    // checks that both move.
    view->scope = scope::Branch{Changes::SinceSend};
    view->last_changes = Changes::SinceSend;
    view->apply_meta(record("main", "h2"), 2, {});
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::All}));
    EXPECT_EQ(view->last_changes, Changes::All);
    ASSERT_EQ(view->scope_loads.size(), 1u);
    // The scope itself changed from SinceSend to All, so the new content is loaded anew and not in
    // place.
    EXPECT_EQ(view->scope_loads[0].in_place, InPlace::No);
    EXPECT_EQ(view->meta_applied_generation, 2u);
}

TEST_F(RepoViewApply, ABranchSwitchKeepsCommittedAndReloadsInPlace) {
    view->scope = scope::Branch{Changes::Committed};
    view->last_changes = Changes::Committed;
    // An in-place reload must keep the expanded files, unlike a change to another scope; this
    // entry shows whether they survive.
    view->load_options.expanded = {"a.txt"};
    view->apply_meta(record("main", "h2"), 2, {});
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::Committed}));
    EXPECT_EQ(view->last_changes, Changes::Committed);
    ASSERT_EQ(view->scope_loads.size(), 1u);
    EXPECT_EQ(view->scope_loads[0].in_place, InPlace::Yes);
    EXPECT_EQ(view->load_options.expanded, (std::set<std::string>{"a.txt"}));
}

TEST_F(RepoViewApply, TheFirstCommitOfAnEmptyRepositoryReloadsTheBranch) {
    view->apply_meta(record("feature", std::nullopt), 2, {});
    // Going from h1 to no head may ask for a load of its own, so the list is emptied before the
    // step under test.
    view->scope_loads.clear();
    view->apply_meta(record("feature", "first"), 3, {});
    ASSERT_EQ(view->scope_loads.size(), 1u);
    EXPECT_EQ(view->scope_loads[0].scope, Scope(scope::Branch{Changes::All}));
}

TEST_F(RepoViewApply, ARangeRebasedAwayFallsBackToTheBranch) {
    view->apply_meta(record("feature", "c", {commit("c", {"b"}), commit("b", {"a"}), commit("a")}), 2, {});
    // Committed differs from the default choice, All, so the fallback below shows that the
    // remembered choice is used.
    view->last_changes = Changes::Committed;
    view->scope = scope::Commits{"c", "b"};
    view->scope_loads.clear();
    // The same commits arrive again: the range is found in them and nothing is reloaded.
    view->apply_meta(record("feature", "c", {commit("c", {"b"}), commit("b", {"a"}), commit("a")}), 3, {});
    EXPECT_EQ(*view->selected_range, (Ids{"b", "c"}));
    EXPECT_TRUE(view->scope_loads.empty());
    // After the rebase c2 sits directly on a, and neither c nor b is listed, so the range cannot
    // be resolved and the view returns to the branch.
    view->apply_meta(record("feature", "c2", {commit("c2", {"a"}), commit("a")}), 4, {});
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::Committed}));
    ASSERT_EQ(view->scope_loads.size(), 1u);
    EXPECT_EQ(view->scope_loads[0].in_place, InPlace::No);
}

TEST_F(RepoViewApply, NewCommitsAboveTheTopRowKeepItsCommitInPlace) {
    view->apply_meta(record("feature", "c", {commit("c", {"b"}), commit("b", {"a"}), commit("a")}), 2, {});
    view->expanded_commits = {{"b", true}, {"gone", true}};
    // Row 1 is b, below c. With n2 and n1 added above, b becomes row 3, so the top row has to move
    // by two while the 12.5 offset stays.
    view->history_list.scroll_to(1, 12.5);
    view->apply_meta(record("feature", "n2",
                            {commit("n2", {"n1"}), commit("n1", {"c"}), commit("c", {"b"}),
                             commit("b", {"a"}), commit("a")}),
                     3, {});
    EXPECT_EQ(view->history_list.rows, 5u);
    EXPECT_EQ(view->history_list.top_row, 3u);
    EXPECT_EQ(view->history_list.top_offset, 12.5);
    // The entry for a commit that is no longer listed is dropped, so the map does not collect ids
    // that have gone.
    EXPECT_EQ(view->expanded_commits, (std::map<std::string, bool>{{"b", true}}));
}

// With no base there is nothing to compare the branch with, so the shown scope becomes
// Uncommitted. Only the scope changes; last_changes keeps All, ready for when a base is known.
TEST_F(RepoViewApply, ReloadingTheScopeWithoutABaseShowsTheUncommittedChanges) {
    auto no_base = record("feature", "h1");
    no_base.default_base.reset();
    view->apply_meta(no_base, 2, MetaFlags{.reload_scope = true});
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::Uncommitted}));
    EXPECT_EQ(view->last_changes, Changes::All) << "the choice is kept for later";
    ASSERT_EQ(view->scope_loads.size(), 1u);
    EXPECT_TRUE(view->scope_loads[0].after_meta);
    EXPECT_FALSE(view->load_after_meta);
}

TEST_F(RepoViewApply, TheConflictStateReachesTheDiffView) {
    auto conflicted = record("main", "h1");
    OperationState merge;
    merge.ours = "main";
    merge.theirs = "feature";
    merge.resolved = {"done.txt"};
    conflicted.operation = merge;
    conflicted.conflicted = std::make_shared<const Ids>(Ids{"a.txt", "b.txt"});
    view->apply_meta(conflicted, 2, {});
    view->diff_view->set_resolve_path("b.txt");
    EXPECT_EQ(view->diff_view->keep_ours_label(), "Keep the version from main");
    EXPECT_EQ(view->diff_view->keep_theirs_label(), "Keep the version from feature");
    EXPECT_EQ(*view->diff_view->resolved(), (PathSet{"done.txt"}));
    // The same state is applied again under a new generation, and the count must not move: a new
    // generation alone is no reason to redraw.
    auto redraws = view->diff_view->redraws();
    view->apply_meta(conflicted, 3, {});
    EXPECT_EQ(view->diff_view->redraws(), redraws) << "equal sets and labels are left alone";
    // The new set lacks b.txt, the path being resolved, so the diff view has to let go of it.
    conflicted.conflicted = std::make_shared<const Ids>(Ids{"a.txt"});
    view->apply_meta(conflicted, 4, {});
    EXPECT_FALSE(view->diff_view->resolve_path()) << "b.txt was resolved";
}

TEST(RepoViewMetaTask, TheFirstLoadAppliesAndTwoBackgroundTabsNeverOverlap) {
    install_settings();
    RepoFixture one, two;
    // Each git start logs its folder, its start and end times and its arguments.
    TempDir log;
    // Stands in for git and runs the real one between two clock readings, so each logged span
    // covers the whole call. It returns git's own exit code, so the callers see the usual outcome.
    tavrine::testing::ScriptGitScope git(
        "s=$(date +%s%N); /usr/bin/git \"$@\"; rc=$?; printf '%s %s %s %s\\n' \"$PWD\" "
        "$s $(date +%s%N) \"$*\" >> " +
        log.path() + "/calls; exit $rc\n");
    // Created after the script is in place, so that the git calls of their first loads are logged
    // too.
    RepoView a(one.repo.repo()), b(two.repo.repo());
    a.in_background = b.in_background = true;
    ASSERT_TRUE(pump_until([&] { return a.meta_applied_generation == 1 && b.meta_applied_generation == 1; }));
    EXPECT_EQ(a.meta.current_branch, "feature");
    EXPECT_EQ(a.scope_loads.size(), 1u) << "the first load reloads the scope";
    EXPECT_FALSE(a.meta_reload_pending);

    a.refresh_meta(false);
    // Each request takes a generation number, so these two are 2 and 3. The cancelled one is not
    // applied, and the applied generation goes from 1 straight to 3.
    a.refresh_meta(false);  // cancels the first request
    EXPECT_EQ(a.meta_reload_pending, false);
    ASSERT_TRUE(pump_until([&] { return a.meta_applied_generation == 3; }));
    EXPECT_EQ(a.meta_generation, 3u);

    std::ifstream in(log.path() + "/calls");
    std::vector<std::tuple<std::string, int64_t, int64_t>> calls;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string dir, rest;
        int64_t start = 0, end = 0;
        // Extraction splits at whitespace, so the folder names must contain none.
        fields >> dir >> start >> end;
        std::getline(fields, rest);
        // Only the metadata job runs these (the comment counts after each apply read the branch only).
        for (const char* word : {" status ", " for-each-ref ", " log ", " rev-list ", " stash "})
            if ((rest + " ").find(word) != std::string::npos) {
                calls.emplace_back(dir, start, end);
                break;
            }
    }
    // No git of one tab's job runs while a git of the other's does.
    for (const auto& [d1, s1, e1] : calls) {
        for (const auto& [d2, s2, e2] : calls) {
            if (d1 != d2) {
                // Two spans are apart when one ends no later than the other starts: 10–20 and
                // 20–30 pass, 10–20 and 15–30 fail. Calls from the same folder are not compared,
                // since one job may run several at once.
                EXPECT_TRUE(e1 <= s2 || e2 <= s1) << d1 << " / " << d2;
            }
        }
    }
}

}  // namespace
}  // namespace tavrine::app::test
