/*
 * Runs stash and worktree operations on temporary git repositories and checks both the returned
 * values and the state git is left in. Stashes are pushed, listed, popped and dropped by the id
 * that the push returned, so a change of position doesn't matter. The worktree tests add, refuse
 * and remove linked checkouts, and turn remote branches into local tracking ones. Path and name
 * proposals are checked on Repo objects built from paths alone.
 */
#include "git/worktree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "git/repo.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

using testing::TempDir;
using testing::TempRepo;

TEST(Stashes, SubjectsParse) {
    struct Case {
        const char* subject;
        std::optional<std::string> branch;
        std::string message;
    };
    // The branch is filled in only when a name stands between the prefix and the colon. Without a
    // separator the "On " prefix still goes, so "On main without separator" leaves "main without
    // separator", while "autostash" has no prefix and stays whole.
    const Case cases[] = {
        {"WIP on main: abc123 msg", "main", "abc123 msg"},
        {"On feature/x: my message", "feature/x", "my message"},
        {"On (no branch): x", std::nullopt, "x"},
        {"WIP on : x", std::nullopt, "x"},
        {"On main without separator", std::nullopt, "main without separator"},
        {"autostash", std::nullopt, "autostash"},
    };
    for (auto& c : cases) {
        Stash stash;
        worktree::parse_stash_subject(c.subject, stash);
        EXPECT_EQ(stash.branch, c.branch) << c.subject;
        EXPECT_EQ(stash.message, c.message) << c.subject;
    }
}

TEST(Stashes, PushListPopDrop) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    auto r = repo.repo();

    // A clean tree is reported as an error, so a caller can't take it for a stash that was made.
    auto clean = worktree::stash_push(r, "nothing");
    ASSERT_FALSE(clean);
    EXPECT_EQ(clean.error().message(), "there were no changes to stash");

    repo.write("a.txt", "changed\n");
    repo.write("new.txt", "untracked\n");
    auto first = worktree::stash_push(r, "first stash");
    ASSERT_TRUE(first) << first.error().full();
    // The first push put a.txt back to its committed text, so this write is a new change that can
    // be stashed.
    repo.write("a.txt", "again\n");
    auto second = worktree::stash_push(r, "second stash");
    ASSERT_TRUE(second) << second.error().full();

    auto list = worktree::stashes(r);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // The newest stash comes first: the second push holds index 0 and the first has moved to 1.
    EXPECT_EQ((*list)[0].id, *second);
    EXPECT_EQ((*list)[0].index, 0u);
    EXPECT_EQ((*list)[0].branch, "main");
    EXPECT_EQ((*list)[0].message, "second stash");
    EXPECT_GT((*list)[0].time, 0);
    EXPECT_EQ((*list)[1].id, *first);
    // The two files are a.txt and new.txt, so untracked files are stashed and counted too.
    EXPECT_EQ(worktree::stash_files(r, *first), 2u);

    // The older stash is popped by its id, whatever its position is now.
    ASSERT_TRUE(worktree::stash_pop(r, *first));
    EXPECT_EQ(repo.read("new.txt"), "untracked\n");
    // Only the second stash is left after the pop, so a plain drop removes it behind the back of
    // the id still held in `second`.
    repo.git({"stash", "drop", "-q"});
    auto gone = worktree::stash_drop(r, *second);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "that stash is gone (it may have been applied or dropped elsewhere)");
}

TEST(Worktrees, AddRemoveAndLinkedTest) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    repo.branch("side");
    TempDir dir;
    auto r = repo.repo();
    EXPECT_FALSE(worktree::is_linked_worktree(r));

    // A folder that exists is accepted as the target as long as it is empty.
    std::filesystem::create_directories(dir / "empty");
    auto added = worktree::add_worktree(r, dir / "empty", "side", Track::No);
    ASSERT_TRUE(added) << added.error().full();
    EXPECT_EQ(*added, dir / "empty");
    // Git keeps a linked worktree's own data under worktrees/<folder name> in the main git
    // directory. The two git paths therefore differ here, unlike in an ordinary repository.
    Repo linked(*added, repo.git_dir() + "/worktrees/empty", repo.git_dir());
    EXPECT_TRUE(worktree::is_linked_worktree(linked));

    ASSERT_TRUE(worktree::remove_worktree(r, *added, Force::No));
    EXPECT_FALSE(std::filesystem::exists(*added));
}

TEST(Worktrees, OccupiedTargetIsRefusedBeforeGitRuns) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    repo.branch("side");
    TempDir dir;
    // The folder's single entry is a dotfile, which must count as content.
    testing::write_file(dir / "hidden/.keep", "");
    testing::write_file(dir / "file", "x");
    for (const char* leaf : {"hidden", "file"}) {
        auto added = worktree::add_worktree(repo.repo(), dir / leaf, "side", Track::No);
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().message(), (dir / leaf) + " already exists and isn't empty");
    }
    EXPECT_EQ(repo.git({"worktree", "list", "--porcelain"}).find("hidden"), std::string::npos);
}

// A repository on main whose branch `name` exists only as origin/<name>; the bare remote is returned.
TempRepo with_remote_branch_only(const TempRepo& repo, const std::string& name) {
    repo.commit_file("a.txt", "a\n", "first");
    repo.git({"checkout", "-q", "-b", name});
    repo.commit_file("b.txt", "b\n", "second");
    repo.checkout("main");
    auto bare = repo.add_bare_remote();
    repo.git({"push", "-q", "origin", name});
    // The branch holds a commit that main lacks, so git would refuse a plain -d. It also can't
    // delete the branch that is checked out, hence the switch to main before.
    repo.git({"branch", "-q", "-D", name});
    return bare;
}

TEST(Worktrees, TrackingARemoteBranch) {
    TempRepo repo;
    auto bare = with_remote_branch_only(repo, "feature/x");
    TempDir dir;
    // Only the remote's name is cut off: origin/feature/x becomes the local branch feature/x, with
    // its own slash kept.
    auto added = worktree::add_worktree(repo.repo(), dir / "wt", "origin/feature/x", Track::Yes);
    ASSERT_TRUE(added) << added.error().full();
    EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "feature/x@{upstream}"}), "origin/feature/x\n");

    auto switched = worktree::switch_to_remote(repo.repo(), "origin/main");
    ASSERT_FALSE(switched);  // main exists already: git's own words come back
    EXPECT_NE(switched.error().message().find("already exists"), std::string::npos);
}

TEST(Worktrees, ProposedFoldersAndNames) {
    TempDir dev;
    Repo app(dev / "app", dev / "app/.git", dev / "app/.git");
    EXPECT_EQ(worktree::repo_name(app), "app");
    EXPECT_EQ(worktree::default_worktree_path(app, "feature/login"), dev / "app.worktrees/feature-login");
    std::filesystem::create_directories(dev / "app.worktrees/feature-login");
    // The first proposal now exists on disk, so a number is appended, even though that folder is
    // empty.
    EXPECT_EQ(worktree::default_worktree_path(app, "feature/login"), dev / "app.worktrees/feature-login-2");
    EXPECT_EQ(worktree::default_worktree_path(app, "a:b\\c"), dev / "app.worktrees/a-b-c");

    Repo bare(dev / "project.git", dev / "project.git", dev / "project.git");
    EXPECT_EQ(worktree::repo_name(bare), "project");
    // Removing the .git ending here would leave an empty name, so the folder name is kept whole.
    Repo dotgit("/x/.git", "/x/.git/.git", "/x/.git/.git");
    EXPECT_EQ(worktree::repo_name(dotgit), ".git");
}

TEST(Worktrees, SwitchToRemoteMakesATrackingBranch) {
    TempRepo repo;
    auto bare = with_remote_branch_only(repo, "topic");
    auto local = worktree::switch_to_remote(repo.repo(), "origin/topic");
    ASSERT_TRUE(local) << local.error().full();
    EXPECT_EQ(*local, "topic");
    // symbolic-ref fails on a detached HEAD, so this also proves that the branch itself was
    // checked out.
    EXPECT_EQ(repo.git({"symbolic-ref", "--short", "HEAD"}), "topic\n");
}

}  // namespace
}  // namespace tavrine
