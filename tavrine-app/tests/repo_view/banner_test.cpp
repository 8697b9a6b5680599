/*
 * Checks the operation banner first as plain data and then as a widget. The text tests pass an
 * OperationState, read from a real conflicted repository or filled in by hand, to banner_text and
 * compare the wording, the count and the colour roles. The widget tests put an operation into
 * view.meta, or let the view load one from a real merge, and call request_redraw before looking at
 * the banner. The text and widget tests start from a repository whose two branches cannot merge
 * without a conflict, apart from the table of cases, which needs no repository.
 */
#include <QDir>
#include <QTest>

#include "git/repo_state.h"
#include "repo_view/banner.h"
#include "repo_view/layout.h"
#include "repo_view_test_support.h"
#include "services/theme.h"

namespace tavrine::app::test {
namespace {

// main and feature both change the one line of a.txt: merging either into the other conflicts.
struct ConflictRepo {
    TempRepo repo;
    // The branch is made before main gets its second commit, so the two histories part at "root".
    // HEAD ends on main, which the merge tests need for "into main".
    ConflictRepo() {
        repo.commit_file("a.txt", "base\n", "root");
        repo.branch("feature");
        repo.checkout("feature");
        repo.commit_file("a.txt", "feature\n", "feature side");
        repo.checkout("main");
        repo.commit_file("a.txt", "main\n", "main side");
    }
    // EXPECT_TRUE records a failed read but does not stop the test, so the caller then goes on
    // with an empty state.
    [[nodiscard]] OperationState operation() const {
        auto op = state::operation_state(repo.repo());
        EXPECT_TRUE(op);
        return op.value_or(OperationState{});
    }
};

TEST(OperationBannerText, AMergeCountsItsConflictsUntilNoneAreLeft) {
    ConflictRepo fixture;
    EXPECT_FALSE(fixture.repo.merge("feature"));
    BannerText banner = banner_text(fixture.operation(), "main");
    EXPECT_EQ(banner.text, "Merging feature into main");
    EXPECT_EQ(banner.count, "1 conflicted file");
    EXPECT_EQ(banner.tone, Role::Danger);
    EXPECT_EQ(banner.count_color, Role::Danger);

    fixture.repo.write("a.txt", "both\n");
    // Staging the file clears its conflict in the index, but nothing is committed, so the merge is
    // still in progress. The count drops from one file to none and the tone from Danger to
    // Warning.
    fixture.repo.git({"add", "a.txt"});
    banner = banner_text(fixture.operation(), "main");
    EXPECT_EQ(banner.count, "no conflicts left");
    EXPECT_EQ(banner.tone, Role::Warning);
    EXPECT_EQ(banner.count_color, Role::TextSecondary);
}

TEST(OperationBannerText, ADetachedRebaseNamesHeadAndItsOnto) {
    ConflictRepo fixture;
    fixture.repo.git({"checkout", "-q", "--detach", "feature"});
    // Replaying the feature commit onto main hits the same line and stops, so the exit result is
    // needed here as a value to check.
    auto rebase = fixture.repo.git_raw({"rebase", "main"});
    EXPECT_FALSE(rebase.success());
    OperationState op = fixture.operation();
    EXPECT_EQ(op.operation, Operation::Rebase);
    // HEAD is detached and there is no branch name to pass, so the text falls back to "HEAD".
    BannerText banner = banner_text(op, std::nullopt);
    EXPECT_EQ(banner.text, "Rebasing HEAD onto main");
    EXPECT_EQ(banner.count, "1 conflicted file");
}

TEST(OperationBannerText, EachKindWithAndWithoutItsOtherSide) {
    struct Case {
        Operation kind;
        std::optional<std::string> other;
        std::optional<std::string> branch;
        size_t conflicts;
        const char* text;
        const char* count;
    };
    // A newline in the other side's name is shown as the visible symbol U+2424, and markup such as
    // <b> stays literal text. Cherry-picks and reverts leave the branch out even when one is
    // given.
    const Case cases[] = {
        {Operation::Merge, std::nullopt, "main", 2, "Merging into main", "2 conflicted files"},
        {Operation::Merge, "feat\nure", "main", 0, "Merging feat\u2424ure into main", "no conflicts left"},
        {Operation::Rebase, std::nullopt, std::nullopt, 0, "Rebasing HEAD", "no conflicts left"},
        {Operation::Rebase, "main", "topic", 1, "Rebasing topic onto main", "1 conflicted file"},
        {Operation::CherryPick, std::nullopt, "main", 1, "Cherry-picking", "1 conflicted file"},
        {Operation::CherryPick, "Fix <b>it</b>", "main", 0, "Cherry-picking Fix <b>it</b>",
         "no conflicts left"},
        {Operation::Revert, std::nullopt, "main", 0, "Reverting", "no conflicts left"},
        {Operation::Revert, "abc1234", "main", 3, "Reverting abc1234", "3 conflicted files"},
    };
    for (const Case& c : cases) {
        OperationState op;
        op.operation = c.kind;
        op.other = c.other;
        // Only the number of entries matters to the count, so the same name is repeated: 2 gives
        // "2 conflicted files" and 1 gives the singular.
        op.conflicted.assign(c.conflicts, "x");
        BannerText banner = banner_text(op, c.branch);
        EXPECT_EQ(banner.text, c.text);
        EXPECT_EQ(banner.count, c.count) << c.text;
    }
}

class OperationBannerView : public ::testing::Test {
protected:
    void SetUp() override { install_settings(); }
    ConflictRepo fixture;
};

TEST_F(OperationBannerView, ShownOnlyDuringAnOperationAndALongTextGivesWayToTheCount) {
    RepoView view(fixture.repo.repo());
    view.resize(900, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.request_redraw();
    OperationBanner* banner = view.frame->banner();
    EXPECT_FALSE(banner->isVisible());

    OperationState op;
    op.operation = Operation::Merge;
    // Far too long for a window 900 wide, so the text has to be cut while the count beside it
    // stays complete.
    op.other = std::string(200, 'x');
    op.conflicted = {"a.txt", "b.txt"};
    view.meta.current_branch = "main";
    view.meta.operation = op;
    view.request_redraw();
    QTest::qWait(10);
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->height(), BANNER_HEIGHT);
    // QRect::bottom() is the last row inside the rectangle, so one more is the first row below the
    // top bar.
    EXPECT_EQ(banner->y(), view.frame->top_bar()->geometry().bottom() + 1);
    std::string shown = banner->shown_text();
    EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
    QRectF count = banner->count_rect();
    EXPECT_LE(count.right(), banner->width() - 16 + 0.5) << "the count stays whole inside the padding";
    EXPECT_EQ(banner->shown()->count, "2 conflicted files");

    op.other = "feature";
    view.meta.operation = op;
    view.request_redraw();
    EXPECT_EQ(banner->shown_text(), "Merging feature into main");

    view.meta.operation.reset();
    view.request_redraw();
    // The event loop runs briefly so that the layout can close the gap; the content row must then
    // sit directly under the top bar.
    QTest::qWait(10);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(view.findChild<QWidget*>("content-row")->y(), view.frame->top_bar()->geometry().bottom() + 1);
}

// A picture of the frame during a real merge, in both palettes, for a person to look at.
TEST_F(OperationBannerView, ScreenshotsOfAMergeInProgress) {
    EXPECT_FALSE(fixture.repo.merge("feature"));
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    // The palette is shared by the whole process, so the value found here is put back after both
    // pictures.
    uint8_t before = ACTIVE_PALETTE.load();
    for (auto [palette_index, name] : {std::pair{DARK_PALETTE, "dark"}, std::pair{LIGHT_PALETTE, "light"}}) {
        ACTIVE_PALETTE = palette_index;
        RepoView view(fixture.repo.repo());
        view.resize(1000, 400);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The operation comes from the repository this time, so it exists only once the metadata
        // has loaded.
        ASSERT_TRUE(pump_until([&] { return view.meta.meta_loaded; }));
        ASSERT_TRUE(view.meta.operation);
        view.request_redraw();
        QTest::qWait(20);
        auto path = QString("%1/banner_merge_%2.png").arg(TAVRINE_APP_TEST_OUTPUT, name);
        EXPECT_TRUE(view.grab().save(path)) << path.toStdString();
    }
    ACTIVE_PALETTE = before;
}

}  // namespace
}  // namespace tavrine::app::test
