// Where the program finds its repository and branch: the answers git gives one question at a time
// (`rev-parse` of each folder, `symbolic-ref --short HEAD` of the branch), whatever the repository's
// shape.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "cli.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using testing::TempRepo;

// git's own answer to one question in `dir`, without its line break; nothing when git refuses.
std::optional<std::string> ask_git(const std::string& dir, std::vector<std::string> args) {
    // The list is taken by value, so putting "git" in front leaves the caller's arguments as they
    // were.
    args.insert(args.begin(), "git");
    auto out = testing::run_program(args, dir);
    if (!out.success()) return std::nullopt;
    // Just one line feed comes off, the one git adds, so a path that holds one keeps it:
    // "/t/two\nlines\n" becomes "/t/two\nlines".
    if (out.out.ends_with('\n')) out.out.pop_back();
    return out.out;
}

struct Shape {
    // Ends up in the test's name, so gtest needs it unique and without spaces or punctuation.
    const char* name;
    // Builds the case in the repository (one commit on main, a folder src/) and gives the folder asked.
    std::function<std::string(const TempRepo&, const testing::TempDir&)> build;
};

const Shape SHAPES[] = {
    {"TopFolder", [](const TempRepo& repo, auto&) { return repo.path(); }},
    {"Subfolder", [](const TempRepo& repo, auto&) { return repo / "src"; }},
    {"LinkedWorktree",
     [](const TempRepo& repo, const testing::TempDir& outside) {
         // A linked worktree has a git folder of its own under the main repository's
         // .git/worktrees, so here the git folder and the common folder differ.
         repo.git({"worktree", "add", "-q", "-b", "feature/x", outside / "wt"});
         return outside / "wt/src";
     }},
    {"DetachedHead",
     [](const TempRepo& repo, auto&) {
         // With HEAD detached, `symbolic-ref` refuses and the expected branch is empty.
         repo.git({"checkout", "-q", "--detach"});
         return repo.path();
     }},
    {"UnbornBranchWithAFileNamedHead",
     [](const TempRepo&, const testing::TempDir& outside) {
         std::string root = outside / "fresh";
         fs::create_directory(root);
         EXPECT_TRUE(ask_git(root, {"init", "-q", "-b", "new-work"}));
         // A file of this name makes a bare HEAD argument ambiguous between revision and path, and
         // the branch has no commit for HEAD to resolve to.
         testing::write_file(root + "/HEAD", "not a ref\n");
         return root;
     }},
    {"TagOfTheBranchName",
     [](const TempRepo& repo, auto&) {
         // A tag and a branch now share the name, so git's short form of the branch becomes
         // "heads/main" rather than "main".
         repo.git({"tag", "main"});
         return repo.path();
     }},
    {"BranchNamedHead",
     [](const TempRepo& repo, auto&) {
         // The branch is made through `update-ref` because `git branch` refuses this name. It has
         // to exist before HEAD points to it, or HEAD would be unborn.
         repo.git({"update-ref", "refs/heads/HEAD", "main"});
         repo.git({"symbolic-ref", "HEAD", "refs/heads/HEAD"});
         return repo.path();
     }},
    {"FolderWithALineFeed",
     [](const TempRepo&, const testing::TempDir& outside) {
         // An answer holding this path spans two lines, so output can't be cut into answers at
         // line feeds.
         std::string root = outside / "two\nlines";
         fs::create_directory(root);
         EXPECT_TRUE(ask_git(root, {"init", "-q", "-b", "main"}));
         return root;
     }},
};

class Discover : public ::testing::TestWithParam<Shape> {};

INSTANTIATE_TEST_SUITE_P(Shapes, Discover, ::testing::ValuesIn(SHAPES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Discover, GivesWhatGitAnswersQuestionByQuestion) {
    TempRepo repo;
    testing::TempDir outside;
    // The commit comes before build(), whose cases need src/ and something to check out, tag or
    // detach from.
    repo.commit_file("src/a.txt", "a\n", "first");
    std::string dir = GetParam().build(repo, outside);

    auto top = ask_git(dir, {"rev-parse", "--show-toplevel"});
    auto git_dir = ask_git(dir, {"rev-parse", "--absolute-git-dir"});
    auto common = ask_git(dir, {"rev-parse", "--git-common-dir"});
    // The branch is left out of this check, as having none is a valid answer.
    ASSERT_TRUE(top && git_dir && common);
    // git may give the common folder relative to the folder asked: "../.git" asked in /r/src
    // becomes /r/src/../.git, then /r/.git.
    if (!common->starts_with('/')) *common = (fs::path(dir) / *common).lexically_normal().string();
    auto branch = ask_git(dir, {"symbolic-ref", "--quiet", "--short", "HEAD"});

    // Without the branch asked for, the field must stay empty even where git would name one.
    for (bool with_branch : {true, false}) {
        auto found = cli::discover(dir, with_branch);
        ASSERT_TRUE(found) << found.error().full();
        EXPECT_EQ(found->repo.workdir, git::normalize(*top));
        EXPECT_EQ(found->repo.git_dir, git::normalize(*git_dir));
        EXPECT_EQ(found->repo.common_dir, git::normalize(*common));
        EXPECT_EQ(found->branch, with_branch ? branch : std::nullopt);
    }
}

TEST(DiscoverRefuses, FoldersOutsideAWorkTreeWithTheirOwnMessage) {
    TempRepo bare(TempRepo::Kind::Bare);
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    testing::TempDir plain;
    // The .git folder belongs to a repository, yet it lies outside the work tree just as the bare
    // one does.
    for (const std::string& dir : {bare.path(), repo / ".git", plain.path()}) {
        for (bool with_branch : {true, false}) {
            auto found = cli::discover(dir, with_branch);
            ASSERT_FALSE(found) << dir;
            EXPECT_EQ(found.error().full(), dir + " isn't inside a git work tree");
        }
    }
    // A folder that isn't there gets a different message from one that is merely outside a work
    // tree.
    auto missing = cli::discover(plain / "gone", true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().full(), plain / "gone" + " doesn't exist or isn't a folder");
}

}  // namespace
}  // namespace tavrine
