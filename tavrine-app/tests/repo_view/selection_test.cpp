/*
 * Checks how picking commits in the history list turns into the scope that gets loaded, and how
 * comment counts are gathered per commit. Picks by row and keyboard moves share one state, an
 * anchor and a moving end; the tests read the resulting scope and count the entries in
 * scope_loads. SetUp loads the metadata directly and assigns it to the view before a test starts.
 */
#include "repo_view_test_support.h"

namespace tavrine::app::test {
namespace {

// main: 8 commits in a line (row 0 the newest); "side" branches off the third and has one of its own.
class RepoViewSelection : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        for (int i = 0; i < 8; ++i) {
            // Inserting at the front keeps the newest first: ids[0] is c7 and ids[7] is c0. The
            // fork, c2, therefore ends up at ids[5].
            ids.insert(ids.begin(),
                       repo.commit_file("a.txt", std::to_string(i) + "\n", "c" + std::to_string(i)));
            if (i == 2) fork = ids.front();
        }
        repo.git({"branch", "side", fork});
        repo.checkout("side");
        side = repo.commit_file("s.txt", "s\n", "side");
        repo.checkout("main");
        view = std::make_unique<RepoView>(repo.repo());
        view->meta = load_meta(full_input(repo.repo()));
        view->scope_loads.clear();
    }
    // The list also holds the side commit, so a row can differ from the index in ids.
    size_t row_of(const std::string& id) const {
        const auto& commits = *view->meta.commits;
        for (size_t i = 0; i < commits.size(); ++i)
            if (commits[i].id == id) return i;
        return SIZE_MAX;
    }
    TempRepo repo;
    std::vector<std::string> ids;  // newest first
    std::string fork, side;
    std::unique_ptr<RepoView> view;
};

TEST_F(RepoViewSelection, ShiftPickingExtendsFromTheAnchor) {
    size_t five = row_of(ids[5]), two = row_of(ids[2]);
    view->select_commit(five, false);
    EXPECT_EQ(view->scope, Scope(scope::Commits{ids[5], ids[5]}));
    view->select_commit(two, true);
    EXPECT_EQ(view->scope, Scope(scope::Commits{ids[2], ids[5]}));
    EXPECT_EQ(view->selected_commit, ids[5]) << "the anchor stays";
    EXPECT_EQ(view->range_end, ids[2]);
    EXPECT_EQ(*view->selected_range, (Ids{ids[2], ids[3], ids[4], ids[5]}));
    EXPECT_EQ(view->scope_loads.size(), 2u);
    // The range starts at the parent of the oldest picked commit because git's a..b leaves out a:
    // ids[6]..ids[2] covers ids[5] to ids[2].
    EXPECT_EQ(view->scope_target().to_arg(), ids[6] + ".." + ids[2]);
    auto resolved = view->resolve_listed_commits();
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->commits, (std::vector<std::string>{ids[2], ids[3], ids[4], ids[5]}));

    auto redraws = view->redraws();
    view->select_commit(two, true);
    EXPECT_EQ(view->scope_loads.size(), 2u) << "the same range: no reload";
    EXPECT_EQ(view->redraws(), redraws) << "and no redraw";
    view->select_commit(100, false);
    EXPECT_EQ(view->scope, Scope(scope::Commits{ids[2], ids[5]})) << "a row past the list is ignored";
}

TEST_F(RepoViewSelection, ExtendingOntoAnotherLineFlashesAndKeepsTheScope) {
    view->select_commit(row_of(ids[1]), false);
    Scope before = view->scope;
    // c6 and the side commit part at c2, so neither is an ancestor of the other and no range joins
    // them.
    view->select_commit(row_of(side), true);
    EXPECT_EQ(view->scope, before);
    ASSERT_TRUE(view->flash);
    // The side commit is newer (nearer the top) than ids[1] or older, whichever the graph gives.
    size_t a = row_of(ids[1]), b = row_of(side);
    std::string newest = a < b ? ids[1] : side, oldest = a < b ? side : ids[1];
    EXPECT_EQ(view->flash->text, oldest.substr(0, 7) + " isn't an ancestor of " + newest.substr(0, 7));
    EXPECT_EQ(view->range_end, ids[1]);
}

TEST_F(RepoViewSelection, KeyboardMovesFromTheMovingEnd) {
    view->move_commit_selection(+1, false);
    EXPECT_EQ(view->scope, Scope(scope::Commits{ids[0], ids[0]})) << "nothing selected: the newest";
    size_t loads = view->scope_loads.size();
    view->move_commit_selection(-1, false);
    EXPECT_EQ(view->scope_loads.size(), loads) << "PrevCommit on the top row does nothing";
    view->move_commit_selection(+1, false);
    // +1 goes down to an older commit. From row 0 the plain move puts the anchor on row 1, and
    // this one takes the moving end to row 2, the row that must be revealed.
    view->move_commit_selection(+1, true);
    EXPECT_EQ(view->scope, Scope(scope::Commits{ids[1], ids[2]}));
    EXPECT_EQ(view->history_list.reveal_row, 2u);
}

TEST_F(RepoViewSelection, CommentCountsWidenPrefixesAndDropOlderReloads) {
    std::vector<review::Comment> comments(5);
    comments[0].target = "commit:" + ids[3].substr(0, 7);
    comments[1].target = "commit:" + ids[3];
    comments[2].target = "commit:" + ids[4];
    comments[2].status = review::CommentStatus::Resolved;
    comments[3].target = "commit:abcdef1";
    comments[4].target = "branch";
    // ids[3] counts 2, one comment by its seven-character prefix and one by full id. The resolved
    // comment and the branch one drop out, and abcdef1 matches no listed commit, so it keeps its
    // short key.
    auto counts = open_commit_comment_counts(comments);
    auto widened = widen_counts(counts, *view->meta.commits);
    EXPECT_EQ(widened, (std::map<std::string, uint64_t>{{ids[3], 2}, {"abcdef1", 1}}));

    view->apply_comment_counts(2, widened);
    EXPECT_EQ(view->comment_counts->size(), 2u);
    // 1 is lower than the 2 already applied, so this empty map mustn't wipe the counts.
    view->apply_comment_counts(1, {});
    EXPECT_EQ(view->comment_counts->size(), 2u) << "an older reload landing late is dropped";
}

}  // namespace
}  // namespace tavrine::app::test
