/*
 * Runs stash and worktree operations against temporary repositories, along with the subject
 * parsing and path naming that need no git data. Each test builds its state through the TempRepo
 * helper, calls Repo, and then checks the result by reading files or asking git directly. Several
 * tests depend on their order of steps, because a stash, a branch or a folder made earlier decides
 * what a later call may do. Refusals are checked by their message.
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
    // A branch is taken only when the text after "on" has a separator and a real name before it.
    // Without the separator the "On " is still dropped from the message, whereas a subject with no
    // such prefix is kept whole.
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

    // Everything is committed at this point, so there is nothing to stash and the call must report
    // an error instead of an id.
    auto clean = r.stash_push("nothing");
    ASSERT_FALSE(clean);
    EXPECT_EQ(clean.error().message(), "there were no changes to stash");

    repo.write("a.txt", "changed\n");
    repo.write("new.txt", "untracked\n");
    auto first = r.stash_push("first stash");
    ASSERT_TRUE(first) << first.error().full();
    repo.write("a.txt", "again\n");
    auto second = r.stash_push("second stash");
    ASSERT_TRUE(second) << second.error().full();

    auto list = r.stashes();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // The newest stash comes first, so the second push holds index 0 and has moved the first to
    // index 1.
    EXPECT_EQ((*list)[0].id, *second);
    EXPECT_EQ((*list)[0].index, 0u);
    EXPECT_EQ((*list)[0].branch, "main");
    EXPECT_EQ((*list)[0].message, "second stash");
    EXPECT_GT((*list)[0].time, 0);
    EXPECT_EQ((*list)[1].id, *first);
    // The count covers the changed a.txt and also new.txt, which git had never tracked.
    EXPECT_EQ(r.stash_files(*first), 2u);

    // The older stash is popped by its id, whatever its position is now.
    ASSERT_TRUE(r.stash_pop(*first));
    EXPECT_EQ(repo.read("new.txt"), "untracked\n");
    // With the first stash popped, only the second is left, so a plain drop removes exactly that
    // one. The stash_drop by id that follows then meets a stash which vanished behind its back.
    repo.git({"stash", "drop", "-q"});
    auto gone = r.stash_drop(*second);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "that stash is gone (it may have been applied or dropped elsewhere)");
}

TEST(Worktrees, AddRemoveAndLinkedTest) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    repo.branch("side");
    TempDir dir;
    auto r = repo.repo();
    EXPECT_FALSE(r.is_linked_worktree());

    // An existing folder is an acceptable target as long as it is empty.
    std::filesystem::create_directories(dir / "empty");
    auto added = r.add_worktree(dir / "empty", "side", Track::No);
    ASSERT_TRUE(added) << added.error().full();
    EXPECT_EQ(*added, dir / "empty");
    // Git keeps the data of a linked worktree in worktrees/<name> under the main git directory.
    // The second and third arguments therefore differ here.
    Repo linked(*added, repo.git_dir() + "/worktrees/empty", repo.git_dir());
    EXPECT_TRUE(linked.is_linked_worktree());

    ASSERT_TRUE(r.remove_worktree(*added, Force::No));
    EXPECT_FALSE(std::filesystem::exists(*added));
}

TEST(Worktrees, OccupiedTargetIsRefusedBeforeGitRuns) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    repo.branch("side");
    TempDir dir;
    // The folder's single entry is a dotfile, which has to count as content; a check that skips
    // hidden names would take the folder for empty.
    testing::write_file(dir / "hidden/.keep", "");
    // A plain file at the target path is refused with the same message as a filled folder.
    testing::write_file(dir / "file", "x");
    for (const char* leaf : {"hidden", "file"}) {
        auto added = repo.repo().add_worktree(dir / leaf, "side", Track::No);
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().message(), (dir / leaf) + " already exists and isn't empty");
    }
    // The refusal must also leave no worktree entry behind in the repository.
    EXPECT_EQ(repo.git({"worktree", "list", "--porcelain"}).find("hidden"), std::string::npos);
}

// A repository on main whose branch `name` exists only as origin/<name>; the bare remote is returned.
TempRepo with_remote_branch_only(const TempRepo& repo, const std::string& name) {
    repo.commit_file("a.txt", "a\n", "first");
    repo.git({"checkout", "-q", "-b", name});
    repo.commit_file("b.txt", "b\n", "second");
    // Git won't delete the branch that is checked out, so main has to be current before the
    // deletion below.
    repo.checkout("main");
    auto bare = repo.add_bare_remote();
    repo.git({"push", "-q", "origin", name});
    // The push has to come first, as it leaves origin/<name> behind as the remaining name for the
    // commit. The capital D forces the deletion, although that commit isn't part of main.
    repo.git({"branch", "-q", "-D", name});
    return bare;
}

TEST(Worktrees, TrackingARemoteBranch) {
    TempRepo repo;
    // The returned remote is held in a variable so that it lives until the end of the test; a
    // discarded result would be destroyed at once.
    auto bare = with_remote_branch_only(repo, "feature/x");
    TempDir dir;
    auto added = repo.repo().add_worktree(dir / "wt", "origin/feature/x", Track::Yes);
    ASSERT_TRUE(added) << added.error().full();
    // The local branch takes its name from the remote one without "origin/", and its own slash
    // stays.
    EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "feature/x@{upstream}"}), "origin/feature/x\n");

    auto switched = repo.repo().switch_to_remote("origin/main");
    ASSERT_FALSE(switched);  // main exists already: git's own words come back
    EXPECT_NE(switched.error().message().find("already exists"), std::string::npos);
}

TEST(Worktrees, ProposedFoldersAndNames) {
    TempDir dev;
    // No repository is created under these paths: the name and the proposed folder are worked out
    // from the path strings and from which folders exist.
    Repo app(dev / "app", dev / "app/.git", dev / "app/.git");
    EXPECT_EQ(app.repo_name(), "app");
    EXPECT_EQ(app.default_worktree_path("feature/login"), dev / "app.worktrees/feature-login");
    // Once the proposed folder exists, the same call has to move on to a name with -2 appended.
    std::filesystem::create_directories(dev / "app.worktrees/feature-login");
    EXPECT_EQ(app.default_worktree_path("feature/login"), dev / "app.worktrees/feature-login-2");
    // Colons and backslashes become dashes just as slashes do, so a branch name always yields a
    // single folder level here.
    EXPECT_EQ(app.default_worktree_path("a:b\\c"), dev / "app.worktrees/a-b-c");

    Repo bare(dev / "project.git", dev / "project.git", dev / "project.git");
    EXPECT_EQ(bare.repo_name(), "project");
    // The .git ending is dropped from "project.git", but here it is the whole folder name, and
    // dropping it would leave an empty one.
    Repo dotgit("/x/.git", "/x/.git/.git", "/x/.git/.git");
    EXPECT_EQ(dotgit.repo_name(), ".git");
}

TEST(Worktrees, SwitchToRemoteMakesATrackingBranch) {
    TempRepo repo;
    auto bare = with_remote_branch_only(repo, "topic");
    auto local = repo.repo().switch_to_remote("origin/topic");
    ASSERT_TRUE(local) << local.error().full();
    EXPECT_EQ(*local, "topic");
    // Reading HEAD shows that the new branch was checked out, not merely created.
    EXPECT_EQ(repo.git({"symbolic-ref", "--short", "HEAD"}), "topic\n");
}

}  // namespace
}  // namespace tavrine
