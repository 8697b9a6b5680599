/*
 * Checks how a chosen scope becomes a git target, using small hand-built commit lists and no
 * repository. One test feeds scopes through scope_target and compares the printed argument, which
 * covers the fallback from chosen base to default base to none. The other checks
 * resolve_listed_commits, which answers from the listed commits alone and gives no result when the
 * list lacks what it needs.
 */
#include <gtest/gtest.h>

#include "loading/scope_target.h"

namespace tavrine::app {
namespace {

CommitSummary commit(std::string id, std::vector<std::string> parents, std::string subject = "s") {
    CommitSummary c;
    c.id = std::move(id);
    c.parents = std::move(parents);
    c.subject = std::move(subject);
    return c;
}

RepoMeta meta_with(std::vector<CommitSummary> commits, std::optional<std::string> default_base) {
    RepoMeta meta;
    meta.commits = std::make_shared<const std::vector<CommitSummary>>(std::move(commits));
    meta.default_base = std::move(default_base);
    return meta;
}

TEST(ScopeTarget, EveryScopeBecomesItsTarget) {
    // c3 -> c2 -> c1 (root)
    auto listed = meta_with({commit("c3", {"c2"}), commit("c2", {"c1"}), commit("c1", {})}, "main");
    // An empty list held by a non-null pointer, with no default base, so the last fallbacks can be
    // reached.
    auto bare = meta_with({}, std::nullopt);
    struct Case {
        const char* name;
        Scope scope;
        std::optional<std::string> chosen;
        const RepoMeta* meta;
        std::string arg;
    };
    // Commits takes the newest id first and the oldest second, and the range must include the
    // oldest, so it starts at that commit's parent: c3 and c2 give c1..c3. The root c1 has no
    // parent, so git's empty tree id stands in. An unlisted oldest has no known parent, so "old^"
    // leaves the lookup to git.
    const Case cases[] = {
        {"chosen base wins", scope::Branch{Changes::Committed}, "develop", &listed,
         "branch-committed:develop"},
        {"default base", scope::Branch{Changes::All}, std::nullopt, &listed, "branch:main"},
        {"empty chosen base counts as set", scope::Branch{Changes::All}, "", &listed, "branch:"},
        {"no base at all", scope::Branch{Changes::All}, std::nullopt, &bare, "branch"},
        {"uncommitted", scope::Branch{Changes::Uncommitted}, std::nullopt, &listed, "worktree"},
        {"since send", scope::Branch{Changes::SinceSend}, std::nullopt, &listed, "since-send"},
        {"compare without base", scope::Compare{"feature"}, std::nullopt, &bare, "HEAD...feature"},
        {"compare with base", scope::Compare{"feature"}, std::nullopt, &listed, "main...feature"},
        {"one listed commit", scope::Commits{"c2", "c2"}, std::nullopt, &listed, "commit:c2"},
        {"one unlisted commit", scope::Commits{"zz", "zz"}, std::nullopt, &listed, "commit:zz"},
        {"range", scope::Commits{"c3", "c2"}, std::nullopt, &listed, "c1..c3"},
        {"range from a root", scope::Commits{"c3", "c1"}, std::nullopt, &listed,
         "4b825dc642cb6eb9a060e54bf8d69288fbee4904..c3"},
        {"range from an unlisted oldest", scope::Commits{"c3", "old"}, std::nullopt, &listed, "old^..c3"},
        {"file history", scope::FileHistory{"a.txt", "c2"}, std::nullopt, &listed, "worktree"},
    };
    for (const auto& c : cases) EXPECT_EQ(scope_target(c.scope, c.chosen, *c.meta).to_arg(), c.arg) << c.name;
}

TEST(ScopeTarget, ListedCommitsResolveWithoutGit) {
    auto meta =
        meta_with({commit("c3", {"c2"}, "three"), commit("c2", {"c1"}), commit("c1", {}, "root")}, "main");
    // The same id at both ends means a single commit, so the result is a commit carrying its
    // subject rather than a range.
    auto one = resolve_listed_commits(scope::Commits{"c1", "c1"}, meta, {});
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, Resolved::commit("c1", std::nullopt, "root"));
    EXPECT_EQ(one->from.id, target::EMPTY_TREE);

    // The third argument names the range's members; "elsewhere" is not in the list and must not
    // reach the result.
    auto range = resolve_listed_commits(scope::Commits{"c3", "c2"}, meta, Ids{"c3", "c2", "elsewhere"});
    ASSERT_TRUE(range);
    EXPECT_EQ(*range, Resolved::range("c1", "c3", {"c3", "c2"})) << "members in list order, unlisted dropped";

    EXPECT_FALSE(resolve_listed_commits(scope::Commits{"c3", "old"}, meta, {})) << "oldest unlisted";
    // Here the oldest, c2, is listed with its parent, so the missing newest end alone must be
    // enough to refuse.
    EXPECT_FALSE(resolve_listed_commits(scope::Commits{"new", "c2"}, meta, {}));
    EXPECT_FALSE(resolve_listed_commits(scope::Branch{Changes::All}, meta, {}));
    // No member ids still resolves: the end points come from the list, and only the members stay
    // empty.
    auto empty_members = resolve_listed_commits(scope::Commits{"c3", "c2"}, meta, {});
    ASSERT_TRUE(empty_members);
    EXPECT_TRUE(empty_members->commits.empty());
}

}  // namespace
}  // namespace tavrine::app
