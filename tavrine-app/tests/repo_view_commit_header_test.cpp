/*
 * Builds small histories with git and checks what the header of a commit's card says about its
 * parents and badges. A test makes its commits first, then opens a RepoView on them, then shows
 * one commit at a time, waiting for pending loads before it reads the card. Parent subjects come
 * from the view's loaded commit list, which is why a test can swap that list and see them change.
 */
#include <gtest/gtest.h>

#include "diff_view/diff_view.h"
#include "repo_view/load_cache.h"
#include "repo_view_test_support.h"

namespace tavrine::app::test {
namespace {

// Git ends its output with a newline, which would otherwise become part of the id passed to the
// next command.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class RepoViewCard : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        // The cache is global, so entries left by an earlier test could otherwise be served here.
        LoadCache::global().clear();
    }
    void TearDown() override {
        view.reset();
        LoadCache::global().clear();
    }
    void open() {
        view = std::make_unique<RepoView>(repo.repo());
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && settled(); }));
    }
    bool settled() const { return !view->loading && !view->prefetch_key; }
    // Shows one commit and waits until its card has its signature check.
    const CommitCard& show(const std::string& id) {
        view->scope = scope::Commits{id, id};
        view->load_scope(InPlace::No);
        EXPECT_TRUE(pump_until([&] { return settled() && view->signatures.contains(id); })) << id;
        // The caller gets a reference, so each test finishes reading it before calling show again,
        // which loads another commit.
        return view->diff_view->commit_card();
    }

    TempRepo repo;
    std::unique_ptr<RepoView> view;
};

// root (tag v1, light) ← one ← merge (HEAD main, tag v2, annotated) → side (an empty message) ← root.
TEST_F(RepoViewCard, ParentsCarryTheirListedSubjectsAndTheCommitItsBadges) {
    std::string root = repo.commit_file("a.txt", "a\n", "root");
    repo.branch("side");
    std::string one = repo.commit_file("b.txt", "b\n", "one");
    repo.checkout("side");
    repo.write("c.txt", "c\n");
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "--allow-empty-message", "-m", ""});
    std::string side = repo.head();
    repo.checkout("main");
    repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
    std::string merge = repo.head();
    repo.git({"tag", "v1", root});
    // An annotated tag is an object of its own, so its badge has to be placed by the commit it
    // points to, whereas v1 names its commit directly.
    repo.git({"tag", "-a", "v2", "-m", "two", merge});
    open();

    const auto& card = show(merge);
    ASSERT_TRUE(card.header);
    EXPECT_EQ(card.header->details.id, merge);
    EXPECT_EQ(card.header->details.subject, "merge side");
    // Git's order; a listed parent with no message has an empty subject, which is not an absent one.
    EXPECT_EQ(card.header->parents, (std::vector<CommitRef>{{one, "one"}, {side, ""}}));
    EXPECT_EQ(card.header->labels, (std::vector<CommitLabel>{{"main", std::nullopt, LabelKind::Head},
                                                             {"v2", std::nullopt, LabelKind::Tag}}));

    const auto& root_card = show(root);
    ASSERT_TRUE(root_card.header);
    EXPECT_TRUE(root_card.header->parents.empty());
    EXPECT_EQ(root_card.header->labels, (std::vector<CommitLabel>{{"v1", std::nullopt, LabelKind::Tag}}));

    const auto& side_card = show(side);
    ASSERT_TRUE(side_card.header);
    EXPECT_EQ(side_card.header->parents, (std::vector<CommitRef>{{root, "root"}}));
    EXPECT_EQ(side_card.header->labels, (std::vector<CommitLabel>{{"side", std::nullopt, LabelKind::Local}}));

    // A parent the history does not list has no subject at all.
    auto listed = std::make_shared<std::vector<CommitSummary>>();
    for (const auto& c : *view->meta.commits)
        if (c.id != side) listed->push_back(c);
    // The merge still names side as a parent, but the subject is looked up in this list, so it
    // turns from "" to nullopt.
    view->meta.commits = listed;
    const auto& unlisted = show(merge);
    ASSERT_TRUE(unlisted.header);
    EXPECT_EQ(unlisted.header->parents, (std::vector<CommitRef>{{one, "one"}, {side, std::nullopt}}));
}

TEST_F(RepoViewCard, ACommitOutsideTheHistoryHasNoBadges) {
    repo.commit_file("a.txt", "a\n", "root");
    std::string tree = trimmed(repo.git({"rev-parse", "HEAD^{tree}"}));
    // Writes a commit object with HEAD as its parent and moves no ref, so no branch or tag reaches
    // it, while its parent is still listed.
    std::string loose = trimmed(repo.git({"commit-tree", tree, "-p", "HEAD", "-m", "loose"}));
    open();
    const auto& card = show(loose);
    ASSERT_TRUE(card.header);
    EXPECT_EQ(card.header->details.subject, "loose");
    EXPECT_EQ(card.header->parents, (std::vector<CommitRef>{{repo.head(), "root"}}));
    EXPECT_TRUE(card.header->labels.empty());
}

}  // namespace
}  // namespace tavrine::app::test
