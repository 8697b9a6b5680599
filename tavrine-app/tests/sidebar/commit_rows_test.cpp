// The look of history rows over a real repository: badges with "+N", the upstream folded into its
// local branch, the not-pushed mark, the no-message subject, the author giving way to badges, the
// selection band's corners, the row heights of unfolded commits and the ids of their file rows.
#include <gtest/gtest.h>

#include <set>

#include "sidebar/commit_rows.h"
#include "sidebar_history_support.h"
#include "ui/ref_badge.h"

namespace tavrine::app::test {
namespace {

// Each test gets its own repository loaded into its own view, and look() runs commit_row_look on a
// state read from that view at the moment of the call, so a selection or an unfolding made between
// two calls shows in the second.
class CommitRows : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        view = loaded_view(fixture.repo);
    }
    CommitRowLook look(const std::string& id, double width = 600) const {
        // A copy, so the width set on it reaches neither the view nor the next call.
        HistoryPaneState state = view->history_pane_state();
        state.sidebar_width = width;
        auto out = commit_row_look(state, row_of(*view, id), RowContext{1, 0});
        // EXPECT rather than ASSERT, because the ASSERT macros need a void function; the default
        // look below then stands in for an empty optional.
        EXPECT_TRUE(out);
        return out.value_or(CommitRowLook{});
    }
    static std::vector<std::string> names(const CommitRowLook& look) {
        std::vector<std::string> out;
        for (const auto& b : look.badges) out.push_back(b.name);
        return out;
    }

    // Declared before view: members are destroyed in reverse order, so the view goes while its
    // repository is still there.
    HistoryRepo fixture;
    std::unique_ptr<RepoView> view;
};

TEST_F(CommitRows, BadgesShowTwoAndCountTheRestWithTheirNamesInTheTooltip) {
    auto three = look(fixture.on_main);
    EXPECT_EQ(names(three), (std::vector<std::string>{"topic-aaaaaa", "topic-bbbbbb"}));
    EXPECT_EQ(three.more_label, "+1");
    EXPECT_EQ(three.more_tooltip, "topic-cccccc");

    // Folding comes before counting: main, origin/main and origin/work would make three names and
    // a "+1", but with origin/main folded two are left and the label stays empty.
    auto main = look(fixture.merge);
    EXPECT_EQ(names(main), (std::vector<std::string>{"main", "origin/work"}))
        << "origin/main, in step with main, has no badge";
    EXPECT_EQ(ui::ref_badge_tooltip(main.badges[0]).toStdString(), "main is at origin/main");
    EXPECT_TRUE(main.more_label.empty());

    auto root = look(fixture.root);
    EXPECT_EQ(names(root), (std::vector<std::string>{"v1"}));
    EXPECT_EQ(root.badges[0].kind, ui::RefKind::Tag);
    auto head = look(fixture.no_message);
    ASSERT_EQ(head.badges.size(), 1u);
    EXPECT_EQ(head.badges[0].kind, ui::RefKind::Current);
}

TEST_F(CommitRows, UnpushedCommitsCarryTheMarkNamingTheUpstream) {
    for (const auto& id : {fixture.work_one, fixture.no_message}) {
        auto row = look(id);
        EXPECT_TRUE(row.unpushed);
        EXPECT_EQ(row.unpushed_tooltip.toStdString(), "Not pushed to origin/work");
    }
    EXPECT_FALSE(look(fixture.merge).unpushed) << "on origin/work already";
}

TEST_F(CommitRows, AnEmptySubjectShowsNoMessageInItalicsAndStartsTheTooltip) {
    auto row = look(fixture.no_message);
    EXPECT_TRUE(row.no_message);
    EXPECT_EQ(row.subject, "(no message)");
    // A row number is also the commit's index in meta.commits, which the band test below relies on
    // too.
    const auto& commit = (*view->meta.commits)[row_of(*view, fixture.no_message)];
    EXPECT_EQ(row.subject_tooltip.toStdString(), "(no message)\n" + commit.author_name + " <" +
                                                     commit.author_email + ">\n" + commit.author_date);
    EXPECT_FALSE(look(fixture.work_one).no_message);
    EXPECT_EQ(look(fixture.work_one).short_id, fixture.work_one.substr(0, 7));
}

TEST_F(CommitRows, TheAuthorGivesWayWhenBadgeNamesOutgrowTheBudget) {
    // At the edge, 357 gives 167 / 7 = 23.86, cut to 23 and too small for 24 characters, while 358
    // gives 168 / 7 = 24: names that exactly fill the budget keep the author.
    struct Case {
        double width;
        bool author;
    } cases[] = {{330, false}, {357, false}, {358, true}, {600, true}};
    // Two badges of 12 characters: 24 against trunc((width - 190) / 7).
    for (const auto& c : cases) EXPECT_EQ(look(fixture.on_main, c.width).show_author, c.author) << c.width;
    EXPECT_TRUE(look(fixture.work_one, 330).show_author) << "no badges";
}

TEST_F(CommitRows, ThreeSelectedRowsMakeOneBandAndAnUnfoldedLastRowSquaresItsBottom) {
    auto a = row_of(*view, fixture.no_message);
    view->select_commit(a, false);
    // Passing true extends the selection from the row picked just before, so rows a, a + 1 and a +
    // 2 are selected.
    view->select_commit(a + 2, true);
    ASSERT_EQ(view->selected_range->size(), 3u);
    auto corners = [&](size_t row) {
        auto l = look((*view->meta.commits)[row].id);
        return std::tuple(l.selected, l.square_top, l.square_bottom);
    };
    // Edges where two selected rows meet are square; the top of the first row and the bottom of
    // the last stay round.
    EXPECT_EQ(corners(a), std::tuple(true, false, true));
    EXPECT_EQ(corners(a + 1), std::tuple(true, true, true));
    EXPECT_EQ(corners(a + 2), std::tuple(true, true, false));
    EXPECT_EQ(corners(a + 3), std::tuple(false, false, false));

    // The file list now continues below the last selected row, so its bottom edge turns square
    // although no selected commit follows.
    view->toggle_commit_files(a + 2);
    EXPECT_EQ(corners(a + 2), std::tuple(true, true, true));
}

TEST_F(CommitRows, RowHeightsFollowTheFileListsAndFileIdsNeverCollide) {
    HistoryPaneState state = view->history_pane_state();
    auto files = std::make_shared<CommitFilesMap>();
    // Three default entries are enough, as the height depends on how many files there are.
    auto three = std::make_shared<std::vector<CommitFile>>(3);
    (*files)[fixture.root] = commit_files::Loaded{three};
    (*files)[fixture.merge] = commit_files::Loading{};
    (*files)[fixture.on_x] = commit_files::Failed{"no"};
    state.files = files;
    EXPECT_EQ(commit_row_height(state, row_of(*view, fixture.work_one)), 44);
    // A loaded list adds 24 for each file plus 2 + 2 + 4 around them, here 44 + 80 = 124; loading
    // and failed lists add a single line of 20 instead, giving 72.
    EXPECT_EQ(commit_row_height(state, row_of(*view, fixture.root)), 44 + 2 + 3 * 24 + 2 + 4);
    EXPECT_EQ(commit_row_height(state, row_of(*view, fixture.merge)), 44 + 2 + 20 + 2 + 4);
    EXPECT_EQ(commit_row_height(state, row_of(*view, fixture.on_x)), 44 + 2 + 20 + 2 + 4);
    EXPECT_EQ(commit_row_height(state, 1000), 44) << "past the end";
    EXPECT_FALSE(commit_row_look(state, 1000, {}));

    // Row 0's file 1250 and row 1's file 0 used to share a number.
    std::set<std::string> ids = {commit_file_id(0, 1250), commit_file_id(1, 0), commit_file_id(12, 50),
                                 commit_file_id(1, 250)};
    // The set drops duplicates, so four entries mean four distinct ids. The last two pairs guard
    // against joining the numbers without a separator: 12 with 50 and 1 with 250 would both read
    // 1250.
    EXPECT_EQ(ids.size(), 4u);
}

}  // namespace
}  // namespace tavrine::app::test
