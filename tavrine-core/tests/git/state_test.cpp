/*
 * Runs real git in throwaway repositories and checks what the state functions read back: HEAD, an
 * operation in progress with the names of its two sides, the default base, looked-up revisions and
 * a submodule commit's subject. The conflict tests share the history made by diverged, start their
 * own operation on it and then ask for the state. Where no operation is run, marker files are
 * written into the git directory by hand. A FakeGitScope counts git runs where the answer has to
 * come without one.
 */
#include "git/repo_state.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "git/repo.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

using testing::TempRepo;
using Strings = std::vector<std::string>;

// main and topic both change f from a common base; main is checked out.
void diverged(const TempRepo& repo) {
    // Both sides rewrite the same single line, so a merge, cherry-pick or rebase between them has
    // to stop with a conflict in f. The branch is made before main moves on, which leaves "base"
    // as the common commit.
    repo.commit_file("f", "base\n", "base");
    repo.branch("topic");
    repo.commit_file("f", "main\n", "on main");
    repo.checkout("topic");
    repo.commit_file("f", "topic\n", "on topic");
    repo.checkout("main");
}

TEST(HeadState, UnbornAndDetached) {
    TempRepo repo;
    auto r = repo.repo();
    // Before the first commit HEAD already names a branch, so only the id is missing.
    EXPECT_EQ(state::head_state(r), (HeadState{std::nullopt, "main"}));
    EXPECT_EQ(state::current_branch(r), "main");

    std::string id = repo.commit_file("a", "a\n", "one");
    EXPECT_EQ(state::head_state(r), (HeadState{id, "main"}));
    // Detaching stays on the same commit: the id is kept and only the branch name goes.
    repo.git({"checkout", "-q", "--detach"});
    EXPECT_EQ(state::head_state(r), (HeadState{id, std::nullopt}));
    EXPECT_EQ(state::current_branch(r), std::nullopt);
}

TEST(RepoState, NothingInProgressRunsNoGit) {
    TempRepo repo;
    auto r = repo.repo();
    // The scope opens after the Repo is made, so the count covers operation_state alone.
    testing::FakeGitScope fake;
    EXPECT_EQ(state::operation_state(r), std::nullopt);
    EXPECT_EQ(fake.runs(), 0u);
}

TEST(RepoState, MergeConflictOtherIsTheirs) {
    TempRepo repo;
    diverged(repo);
    // A merge that went through would leave nothing in progress to look at.
    ASSERT_FALSE(repo.merge("topic"));
    auto state = state::operation_state(repo.repo());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->operation, Operation::Merge);
    EXPECT_EQ(state->other, "topic");
    EXPECT_EQ(state->theirs, "topic");
    EXPECT_EQ(state->ours, "main");
    EXPECT_EQ(state->conflicted, Strings{"f"});
    EXPECT_TRUE(state->resolved.empty());

    // Staging the file settles its conflict without ending the merge, so f moves from conflicted
    // to resolved while the state is still there.
    repo.write("f", "settled\n");
    repo.git({"add", "f"});
    state = state::operation_state(repo.repo());
    EXPECT_TRUE(state->conflicted.empty());
    EXPECT_EQ(state->resolved, Strings{"f"});
}

TEST(RepoState, MergeOnDetachedHeadOfAnUnnamedCommit) {
    TempRepo repo;
    diverged(repo);
    // The id has to be read while the branch still names it; rev-parse ends its output with a line
    // feed, which can't be part of a revision argument.
    std::string topic = testing::without_newlines(repo.git({"rev-parse", "topic"}));
    repo.git({"checkout", "-q", "--detach"});
    repo.git({"branch", "-D", "topic"});
    ASSERT_FALSE(repo.merge(topic));
    auto state = state::operation_state(repo.repo());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->other, std::nullopt);
    EXPECT_EQ(state->theirs, std::nullopt);
    // With no branch to name, ours falls back to the first eight characters of HEAD's id, while
    // the merged side stays empty.
    EXPECT_EQ(state->ours, repo.head().substr(0, 8));
}

TEST(RepoState, CherryPickConflict) {
    TempRepo repo;
    diverged(repo);
    ASSERT_FALSE(repo.git_raw({"cherry-pick", "topic"}).success());
    auto state = state::operation_state(repo.repo());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->operation, Operation::CherryPick);
    EXPECT_EQ(state->other, "topic");
    EXPECT_EQ(state->ours, "main");
}

TEST(RepoState, RebaseConflictSwapsTheSides) {
    TempRepo repo;
    diverged(repo);
    repo.checkout("topic");
    // A rebase replays topic's commit on top of main, so HEAD is on main's side when it stops.
    // That makes main "ours" and the branch being rebased "theirs", the reverse of a merge run
    // from topic.
    ASSERT_FALSE(repo.git_raw({"rebase", "main"}).success());
    auto state = state::operation_state(repo.repo());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->operation, Operation::Rebase);
    EXPECT_EQ(state->other, "main");
    EXPECT_EQ(state->ours, "main");
    EXPECT_EQ(state->theirs, "topic");
    EXPECT_EQ(state->conflicted, Strings{"f"});
}

TEST(RepoState, RebaseOntoAnUnnamedCommit) {
    TempRepo repo;
    diverged(repo);
    std::string onto = testing::without_newlines(repo.git({"rev-parse", "main"}));
    // HEAD has to leave main first, as git won't delete the branch that is checked out.
    repo.git({"checkout", "-q", "--detach", "main"});
    repo.git({"branch", "-D", "main"});
    repo.checkout("topic");
    ASSERT_FALSE(repo.git_raw({"rebase", onto}).success());
    auto state = state::operation_state(repo.repo());
    ASSERT_TRUE(state);
    // Unlike an unnamed commit in a merge, the commit rebased onto is given by its short id, both
    // as the other side and as ours.
    EXPECT_EQ(state->other, onto.substr(0, 8));
    EXPECT_EQ(state->ours, onto.substr(0, 8));
    EXPECT_EQ(state->theirs, "topic");
}

TEST(RepoState, MarkerFiles) {
    TempRepo repo;
    repo.commit_file("a", "a\n", "one");
    auto r = repo.repo();
    std::filesystem::create_directories(repo.git_dir() + "/rebase-apply");
    testing::write_file(repo.git_dir() + "/rebase-apply/head-name", "detached HEAD\n");
    // Both markers are present at once, which is what makes the order of the lookup matter.
    testing::write_file(repo.git_dir() + "/MERGE_HEAD", repo.head() + "\n");
    auto state = state::operation_state(r);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->operation, Operation::Rebase);  // a rebase is looked for first
    EXPECT_EQ(state->other, std::nullopt);           // no onto file
    EXPECT_EQ(state->theirs, std::nullopt);          // detached, and no REBASE_HEAD

    // The prefix is taken off as often as it occurs: two of them still leave "feature".
    testing::write_file(repo.git_dir() + "/rebase-apply/head-name", "refs/heads/refs/heads/feature\n");
    EXPECT_EQ(state::operation_state(r)->theirs, "feature");
    testing::write_file(repo.git_dir() + "/rebase-apply/head-name", "\xff\n");
    EXPECT_EQ(state::operation_state(r)->theirs, std::nullopt);  // not UTF-8: unreadable
}

TEST(DefaultBase, Candidates) {
    {
        TempRepo repo;
        repo.commit_file("a", "a\n", "one");
        repo.branch("master");
        EXPECT_EQ(state::default_base(repo.repo()), "master");  // main is the current branch, so skipped
    }
    {
        TempRepo repo;
        repo.commit_file("a", "a\n", "one");
        repo.git({"checkout", "-q", "-b", "develop"});
        repo.git({"branch", "-D", "main"});
        // "HEAD^{tree}" turns the commit into its tree, so the tag below names an object that is
        // no commit.
        std::string tree = testing::without_newlines(repo.git({"rev-parse", "HEAD^{tree}"}));
        repo.git({"tag", "trunk", tree});  // exists, but leads to no commit
        EXPECT_EQ(state::default_base(repo.repo()), std::nullopt);
    }
    {
        TempRepo repo;
        repo.commit_file("a", "a\n", "one");
        auto remote = repo.add_bare_remote();
        // This points origin/HEAD at origin/main; the answer is the branch it leads to, not the
        // name "origin/HEAD".
        repo.git({"remote", "set-head", "origin", "main"});
        EXPECT_EQ(state::default_base(repo.repo()), "origin/main");
    }
}

TEST(RevParse, CommitsTagsAndErrors) {
    TempRepo repo;
    std::string first = repo.commit_file("a", "a\n", "one");
    // An annotated tag is an object with an id of its own, so getting first back shows that the
    // tag was followed to its commit.
    repo.git({"tag", "-a", "-m", "annotated", "v1"});
    std::string second = repo.commit_file("a", "b\n", "two");
    repo.git({"checkout", "-q", "-b", "side", first});
    std::string side = repo.commit_file("s", "s\n", "side");
    auto r = repo.repo();
    EXPECT_EQ(state::rev_parse(r, "v1").value(), first);
    EXPECT_EQ(state::merge_base(r, "main", "side").value(), first);
    auto unknown = state::rev_parse(r, "nope");
    ASSERT_FALSE(unknown);
    ASSERT_NE(unknown.error().find<GitError>(), nullptr);
    // An unknown name is still a GitError, but one whose error text is empty.
    EXPECT_EQ(unknown.error().find<GitError>()->stderr_text, "");
    // To git rev-parse this is an option that lists every ref and succeeds, so it must not be
    // taken for a revision.
    EXPECT_FALSE(state::rev_parse(r, "--all"));
    EXPECT_FALSE(state::merge_base(r, "main", "nope"));
    (void)second;
    (void)side;
}

TEST(SubmoduleSubject, CheckedOutOrNot) {
    TempRepo repo;
    repo.commit_file("a", "a\n", "one");
    TempRepo inner;
    std::string id = inner.commit_file("x", "x\n", "inner subject");
    // An empty folder stands for a submodule that isn't checked out. Git started inside it would
    // find the outer repository, so the answer must come before any git runs.
    std::filesystem::create_directories(repo / "uninit");
    auto r = repo.repo();
    std::filesystem::create_symlink(inner.path(), repo / "sub");
    {
        testing::FakeGitScope fake;
        EXPECT_EQ(state::submodule_subject(r, "uninit", id), std::nullopt);
        EXPECT_EQ(fake.runs(), 0u);
    }
    // A folder on the way that leads outside the work tree is refused like any other work-tree read.
    EXPECT_EQ(state::submodule_subject(r, "sub", id), std::nullopt);
    std::filesystem::remove(repo / "sub");
    std::filesystem::rename(inner.path(), repo / "sub");
    // inner still refers to its old path until the test ends, so an empty folder is put back
    // there.
    std::filesystem::create_directories(inner.path());
    EXPECT_EQ(state::submodule_subject(r, "sub", id), "inner subject");
    // A well-formed id with no such object gives no subject.
    EXPECT_EQ(state::submodule_subject(r, "sub", "0000000000000000000000000000000000000001"), std::nullopt);
}

}  // namespace
}  // namespace tavrine
