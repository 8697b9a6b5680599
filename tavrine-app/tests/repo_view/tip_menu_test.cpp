// The commit tip menu: its groups from the loaded refs (local, remote, worktree elsewhere, a remote
// beside its local twin), the numbering of its items across groups, the undo item on HEAD with its
// blocker, and the painted menu's clicks and the press outside that closes it without running anything.
#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

#include "repo_view_test_support.h"

namespace tavrine::app::test {
namespace {

const std::string C(40, 'c');
const std::string D(40, 'd');

BranchInfo local(std::string name, std::string tip, std::optional<std::string> worktree = {}) {
    BranchInfo b;
    b.name = std::move(name);
    b.tip = std::move(tip);
    b.worktree = std::move(worktree);
    return b;
}
BranchInfo remote(std::string name, std::string tip) {
    BranchInfo b = local(std::move(name), std::move(tip));
    b.is_remote = true;
    return b;
}

// Ends every group with "|", the last one too, so one flat comparison checks both the order of the
// labels and where the groups break. No groups give an empty list, while an empty group would
// still leave a "|".
std::vector<std::string> labels(const std::vector<TipGroup>& groups) {
    std::vector<std::string> out;
    for (const auto& group : groups) {
        for (const auto& a : group) out.push_back(a.label);
        out.push_back("|");
    }
    return out;
}

TEST(TipMenuModel, GroupsFollowTheBranchesOnTheCommit) {
    install_settings();
    BranchInfo head = local("main", C);
    head.is_head = true;
    struct Case {
        std::string name;
        std::vector<BranchInfo> branches;
        std::vector<std::string> expected;
    };
    // Each case asks about commit C as seen from the worktree "/work/tree". A branch whose
    // worktree path equals that one keeps Switch, while a different path replaces Switch and the
    // new-worktree item with a single Open. A remote whose local twin sits on the same commit
    // yields no group, but one whose twin is at D keeps Compare alone. With five branches on C, e
    // is dropped.
    const std::vector<Case> cases = {
        {"no tip here", {local("other", D)}, {}},
        {"the checked-out branch gives none", {head}, {}},
        {"local",
         {head, local("feat", C)},
         {"Compare with feat", "Switch to feat", "Open feat in a new worktree", "|"}},
        {"local in another worktree",
         {local("side", C, "/elsewhere/side")},
         {"Compare with side", "Open side's worktree", "|"}},
        {"local in this worktree",
         {local("here", C, "/work/tree")},
         {"Compare with here", "Switch to here", "Open here in a new worktree", "|"}},
        {"remote beside its local twin",
         {local("feat", C), remote("origin/feat", C)},
         {"Compare with feat", "Switch to feat", "Open feat in a new worktree", "|"}},
        {"remote ahead of its local",
         {local("feat", D), remote("origin/feat", C)},
         {"Compare with origin/feat", "|"}},
        {"remote alone",
         {remote("origin/x/y", C)},
         {"Compare with origin/x/y", "Switch to x/y", "Open x/y in a new worktree", "|"}},
        {"at most four",
         {local("a", C), local("b", C), local("c", C), local("d", C), local("e", C)},
         {"Compare with a", "Switch to a", "Open a in a new worktree", "|", "Compare with b", "Switch to b",
          "Open b in a new worktree", "|", "Compare with c", "Switch to c", "Open c in a new worktree", "|",
          "Compare with d", "Switch to d", "Open d in a new worktree", "|"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(labels(branch_tip_actions(c.branches, C, "/work/tree")), c.expected) << c.name;
    }
    // A remote branch alone switches by its full name.
    auto groups = branch_tip_actions({remote("origin/x/y", C)}, C, "/work/tree");
    // Entry 1 of the single group is the one after Compare. The table above compares labels only,
    // so this is where a target shortened to "x/y" would show up.
    EXPECT_EQ(groups[0][1], (TipAction{TipKind::Switch, "origin/x/y", "Switch to x/y"}));
}

// A separator is written as a dash whatever id it has, so the expected lists also fix where the
// dividers stand.
std::vector<std::string> ids(const std::vector<TipMenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.kind == TipItemKind::Separator ? "—" : i.id);
    return out;
}

TEST(TipMenuModel, ItemsNumberActionsAcrossGroupsAndGreyABlockedUndo) {
    install_settings();
    // With no groups and no undo item there is nothing to divide, so no separator comes before
    // graph-scope.
    TipMenu none;
    EXPECT_EQ(ids(tip_menu_items(none, std::nullopt, true)), (std::vector<std::string>{"graph-scope"}));
    EXPECT_EQ(tip_menu_items(none, std::nullopt, true).back().label, "Show only this branch");
    EXPECT_EQ(tip_menu_items(none, std::nullopt, false).back().label, "Show all branches");

    // A blocker keeps the undo item in the list but disables it and carries the reason; nullopt
    // leaves it enabled.
    TipMenu head{{}, {}, true};
    auto items = tip_menu_items(head, std::string("it is pushed"), true);
    EXPECT_EQ(ids(items), (std::vector<std::string>{"undo-commit", "—", "graph-scope"}));
    EXPECT_EQ(items[0].label, "Undo last commit");
    EXPECT_EQ(items[0].blocker.value_or(""), "it is pushed");
    EXPECT_FALSE(items[0].enabled());
    EXPECT_TRUE(tip_menu_items(head, std::nullopt, true)[0].enabled());

    // Numbers run on past the separators: a takes 1 to 3, b in another worktree has two actions
    // and takes 4 and 5, and z, a remote with no local twin, takes 6 to 8. The undo item and the
    // dividers use up no number.
    TipMenu three{
        branch_tip_actions({local("a", C), local("b", C, "/other"), remote("origin/z", C)}, C, "/w"),
        {},
        true};
    EXPECT_EQ(ids(tip_menu_items(three, std::nullopt, true)),
              (std::vector<std::string>{"undo-commit", "—", "tip-action1", "tip-action2", "tip-action3", "—",
                                        "tip-action4", "tip-action5", "—", "tip-action6", "tip-action7",
                                        "tip-action8", "—", "graph-scope"}));
}

class TipMenuWindow : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        repo.commit_file("a.txt", "a\n", "root");
        tip = repo.commit_file("a.txt", "b\n", "second");
        // Made at the second commit without being checked out, so the menu on HEAD has a branch
        // group as well as the undo item.
        repo.branch("other");
        view = std::make_unique<RepoView>(repo.repo());
        view->resize(900, 600);
        view->show();
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded; }));
    }
    // The point is local to the menu widget, which is where the clicks are sent. An unknown id
    // fails the test without stopping it and gives (0, 0).
    QPoint center(const std::string& id) const {
        const auto& items = view->tip_menu_view->items();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].id == id) return view->tip_menu_view->item_rect(i).center();
        ADD_FAILURE() << id;
        return {};
    }
    TempRepo repo;
    std::string tip;
    // Declared after repo, so it is destroyed first and the repository outlives the view.
    std::unique_ptr<RepoView> view;
};

TEST_F(TipMenuWindow, APressOutsideClosesItAndRunsNothing) {
    view->open_tip_menu(0, QPoint(100, 100));
    ASSERT_TRUE(view->tip_menu);
    ASSERT_TRUE(view->tip_menu_view);
    EXPECT_TRUE(view->tip_menu->is_head);
    EXPECT_EQ(view->tip_menu_view->items().front().id, "undo-commit");
    // Kept to compare after the press: the scope item would flip this flag, and undo would move
    // HEAD away from tip.
    bool one_branch = view->one_branch;
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(800, 500));
    EXPECT_FALSE(view->tip_menu);
    EXPECT_EQ(view->one_branch, one_branch);
    EXPECT_EQ(repo.head(), tip);
}

TEST_F(TipMenuWindow, TheBranchesItemTogglesAndCompareReviewsTheBranch) {
    // Two passes switch the flag on and back off. Each click closes the menu, so it is opened
    // anew, and the flag is waited for because it may change later than the menu closes.
    for (bool expected : {true, false}) {
        view->open_tip_menu(0, QPoint(100, 100));
        QTest::mouseClick(view->tip_menu_view, Qt::LeftButton, {}, center("graph-scope"));
        EXPECT_FALSE(view->tip_menu);
        ASSERT_TRUE(pump_until([&] { return view->one_branch == expected; }));
    }
    view->open_tip_menu(0, QPoint(100, 100));
    QPoint compare = center("tip-action1");
    // Index 2, because undo-commit and a separator come before the first branch action.
    ASSERT_EQ(view->tip_menu_view->items()[2].label, "Compare with other");
    QTest::mouseClick(view->tip_menu_view, Qt::LeftButton, {}, compare);
    EXPECT_EQ(view->scope, Scope(scope::Compare{"other"}));
}

}  // namespace
}  // namespace tavrine::app::test
