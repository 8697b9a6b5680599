/*
 * Checks the view's own state: short messages that expire, settings that do or don't reload the
 * diff, the starting scope and the labels for HEAD and commits. Time comes from a manual clock
 * that SetUp installs, and settings arrive through a global object that the view follows, so a
 * test moves either one and reads the view's fields straight afterwards.
 */
#include "diff_view/diff_view.h"
#include "repo_view_test_support.h"
#include "ui/text_input.h"

namespace tavrine::app::test {
namespace {

CommitSummary commit(std::string id, std::vector<std::string> parents, std::string subject = "s") {
    CommitSummary c;
    c.id = std::move(id);
    c.parents = std::move(parents);
    c.subject = std::move(subject);
    return c;
}

class RepoViewState : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        set_view_clock(&clock);
    }
    // Each test builds its view as a local, so the view is gone before the clock is taken away.
    void TearDown() override { set_view_clock(nullptr); }
    ManualClock clock;
    TempRepo repo;
};

TEST_F(RepoViewState, FlashesEverySecondKeepOneShownAndTheLastClearsFourSecondsLater) {
    RepoView view(repo.repo());
    // The first flash would end at 4 s, during the fourth round, so its expiry mustn't clear the
    // newer text. The last starts at 9 s and the loop leaves the clock at 10 s; 2.9 s more makes
    // it 3.9 s old.
    for (int i = 0; i < 10; ++i) {
        view.flash_message("flash " + std::to_string(i));
        view.flash_offers_undo_commit = true;
        clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(view.flash) << "second " << i;
        EXPECT_EQ(view.flash->text, "flash " + std::to_string(i));
    }
    clock.advance(std::chrono::milliseconds(2900));
    ASSERT_TRUE(view.flash) << "3.9 s after the last one";
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(view.flash) << "4 s after the last one";
    view.flash_message("offers cleared");
    EXPECT_FALSE(view.flash_offers_undo_commit);
}

TEST_F(RepoViewState, OnlyLoadOptionChangesReloadAndThenInPlaceKeepingExpansions) {
    RepoView view(repo.repo());
    view.load_options.expanded = {"a.txt"};
    Settings s;
    s.theme = Theme::Light;
    s.font_size = 15;
    Global<Settings>::set(s);
    EXPECT_TRUE(view.scope_loads.empty()) << "theme and font size";
    EXPECT_EQ(view.diff_view->font_size(), 15);
    s.context = 10;
    Global<Settings>::set(s);
    ASSERT_EQ(view.scope_loads.size(), 1u);
    EXPECT_EQ(view.scope_loads.back().in_place, InPlace::Yes);
    EXPECT_EQ(view.load_options.context_lines, 10u);
    // The context is still 10 in s, so the tab width alone causes this second load.
    s.tab_width = 8;
    Global<Settings>::set(s);
    ASSERT_EQ(view.scope_loads.size(), 2u);
    EXPECT_EQ(view.load_options.expanded, (std::set<std::string>{"a.txt"}));
    // The settings are global and outlive the view, so the test ones are put back.
    install_settings();
}

TEST_F(RepoViewState, ANewViewStartsOnAllChangesWithItsFieldsNamed) {
    RepoView view(repo.repo());
    EXPECT_EQ(view.scope, Scope(scope::Branch{Changes::All}));
    EXPECT_GE(view.generation, 1u);
    EXPECT_EQ(view.diff_view->objectName(), "diff-view");
    EXPECT_EQ(view.diff_view->empty_message(), "Loading…");
    EXPECT_EQ(view.files_filter->objectName(), "files-filter");
    EXPECT_TRUE(view.findChild<QWidget*>("commit-summary"));
    view.set_changes(Changes::All);
    EXPECT_TRUE(view.scope_loads.empty()) << "the scope it already shows";
    view.set_changes(Changes::Committed);
    ASSERT_EQ(view.scope_loads.size(), 1u);
    EXPECT_EQ(view.last_changes, Changes::Committed);
    EXPECT_EQ(changes_label(Changes::SinceSend), "Since last send");
    EXPECT_EQ(debug_name(Changes::SinceSend), "SinceSend");
}

TEST_F(RepoViewState, HeadAndCommitLabels) {
    RepoView view(repo.repo());
    EXPECT_EQ(view.head_label(), "detached HEAD");
    view.meta.head_id = "c1";
    // v1 and v2 tie at 5, and v0 with 1 loses although it is listed last, so time is compared
    // before position.
    view.meta.tags = std::make_shared<const std::vector<TagInfo>>(std::vector<TagInfo>{
        {"v1", "c1", std::nullopt, 5}, {"v2", "c1", std::nullopt, 5}, {"v0", "c1", std::nullopt, 1}});
    EXPECT_EQ(view.head_label(), "v2 (detached)") << "equal times: the later one";
    // The tags still point at HEAD here, so a branch name wins over them.
    view.meta.current_branch = "main";
    EXPECT_EQ(view.head_label(), "main");

    std::vector<CommitSummary> commits = {commit("abcdef0123", {}, ""), commit("c2", {}, "Subject")};
    EXPECT_EQ(commit_label(commits, "abcdef0123"), "(no message)");
    EXPECT_EQ(commit_label(commits, "c2"), "Subject");
    // An id that isn't in the list is cut to 8 characters, and a shorter one stays whole.
    EXPECT_EQ(commit_label(commits, "0123456789ab"), "01234567");
    EXPECT_EQ(commit_label(commits, "abc"), "abc");
}

}  // namespace
}  // namespace tavrine::app::test
