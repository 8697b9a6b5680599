/*
 * Checks the functions that turn paths into safe joins and pathspecs, and those that ask git which
 * paths are conflicted, resolved, untracked, ignored, tracked or renamed. Tests set up a
 * repository in a given state and compare whole lists, so order and duplicates count as much as
 * content. Where a function has a checked variant, the plain one turns a failure into an empty
 * list and the checked one reports it. FakeGitScope is used to count runs, showing that questions
 * with a known empty answer start no git, and to make git fail.
 */
#include "git/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "git/repo.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

using testing::TempRepo;
using Strings = std::vector<std::string>;

TEST(CheckedJoin, RefusesPathsThatLeaveTheWorkTree) {
    TempRepo repo;
    testing::TempDir outside;
    repo.write("inside/f", "x");
    repo.symlink("out", outside.path());
    repo.symlink("in", "inside");
    repo.symlink("dangling", "nowhere");
    // The link points outside, but as the last component it is only named, not followed, so the
    // join is allowed. The same kind of link used as a folder, as in "out/secret", is refused.
    repo.symlink("file-link", outside / "secret");
    struct Case {
        const char* name;
        std::string path;
        bool ok;
        std::string want;  // relative to the work tree
    };
    // An accepted path keeps its links unresolved ("in/f" stays "in/f") and loses only dots and
    // doubled slashes. Parents may be missing, but not be a dangling link. The length given with
    // the NUL case matters: without it the string would end at "a", a valid path.
    const Case cases[] = {
        {"plain", "inside/f", true, "inside/f"},
        {"missing_parents_may_be_created", "new/deeper/f", true, "new/deeper/f"},
        {"dot_and_double_slashes_dropped", "./inside//f", true, "inside/f"},
        {"link_to_a_folder_inside", "in/f", true, "in/f"},
        {"last_component_is_not_followed", "file-link", true, "file-link"},
        {"absolute", outside / "secret", false, ""},
        {"dot_dot", "../secret", false, ""},
        {"dot_dot_inside", "inside/../../secret", false, ""},
        {"link_leading_outside", "out/secret", false, ""},
        {"link_outside_deeper", "out/a/b", false, ""},
        {"dangling_link_parent", "dangling/x", false, ""},
        {"empty", "", false, ""},
        {"only_dots", "./", false, ""},
        {"nul_byte", std::string("a\0b", 3), false, ""},
    };
    for (auto& c : cases) {
        auto got = repo.repo().checked_worktree_path(c.path);
        ASSERT_EQ(got.has_value(), c.ok) << c.name << ": " << (got ? *got : got.error().full());
        if (c.ok) {
            EXPECT_EQ(*got, repo / c.want) << c.name;
        }
    }
    auto refused = repo.repo().checked_worktree_path("out/secret");
    EXPECT_EQ(
        refused.error().message(),
        "refusing the path \"out/secret\": a folder on its way is a link that leads out of the work tree");
}

TEST(PathHelpers, PathspecsAndJoins) {
    // Backslashes become slashes in the pathspec. The work tree itself, a path that is not valid
    // UTF-8, and "/wx/a", which shares only the letters of "/w", have none.
    EXPECT_EQ(literal_pathspec("/w", "/w/a\\b/c"), ":(literal)a/b/c");
    EXPECT_EQ(literal_pathspec("/w", "/w"), std::nullopt);
    EXPECT_EQ(literal_pathspec("/w", "/wx/a"), std::nullopt);
    EXPECT_EQ(literal_pathspec("/w", "/w/\xff"), std::nullopt);
    EXPECT_EQ(worktree_path("/w", "a//b/"), "/w/a/b");
    ComponentLess less;
    // Components are compared one by one, so "a" against "a-b" decides and a/b comes first. Plain
    // byte order would give the opposite, as '-' sorts before '/'.
    EXPECT_TRUE(less("a/b", "a-b"));
    EXPECT_TRUE(less("a", "a/b"));
    EXPECT_FALSE(less("a-b", "a/b"));
}

// A merge that leaves `f` (and `g` when asked) in conflict.
void conflicted_merge(const TempRepo& repo, bool two = false) {
    repo.write("f", "base\n");
    repo.write("g", "base\n");
    repo.commit("base");
    repo.branch("other");
    repo.write("f", "main\n");
    // When g is left alone on both branches it merges without a conflict, so f is the only
    // conflicted path.
    if (two) repo.write("g", "main\n");
    repo.commit("main");
    repo.checkout("other");
    repo.write("f", "other\n");
    if (two) repo.write("g", "other\n");
    repo.commit("other");
    repo.checkout("main");
    // ASSERT macros return from the function they are in, so this helper must return void. A
    // failure here ends the helper but not the test that called it.
    ASSERT_FALSE(repo.merge("other"));
}

TEST(ConflictedPaths, OncePerPathAndTheCheckedVariantReportsFailure) {
    TempRepo repo;
    conflicted_merge(repo, true);
    auto r = repo.repo();
    // A conflicted file has several entries in the index, one for each side, but its path must be
    // given once.
    EXPECT_EQ(paths::conflicted_paths(r), (Strings{"f", "g"}));
    EXPECT_EQ(paths::checked_conflicted_paths(r).value(), (Strings{"f", "g"}));
    EXPECT_EQ(paths::tracked_files(r).value(), (Strings{"f", "g"}));

    Repo gone("/nonexistent/tavrine", "/nonexistent/tavrine/.git", "/nonexistent/tavrine/.git");
    EXPECT_TRUE(paths::conflicted_paths(gone).empty());
    EXPECT_FALSE(paths::checked_conflicted_paths(gone));
    EXPECT_FALSE(paths::tracked_files(gone));
}

TEST(ResolvedPaths, ResolvedButNotStillConflicted) {
    TempRepo repo;
    conflicted_merge(repo, true);
    repo.write("f", "settled\n");
    // Adding f replaces its conflict entries with one settled entry, while g keeps its own. The
    // merge is still in progress, which the resolved list depends on.
    repo.git({"add", "f"});
    auto r = repo.repo();
    EXPECT_EQ(paths::resolved_paths(r), Strings{"f"});
    EXPECT_EQ(paths::checked_resolved_paths(r).value(), Strings{"f"});
    EXPECT_EQ(paths::conflicted_paths(r), Strings{"g"});
}

TEST(ResolvedPaths, OursDifferentFromHeadIsNotGiven) {
    TempRepo repo;
    conflicted_merge(repo);
    repo.write("f", "settled\n");
    repo.git({"add", "f"});
    // Move HEAD's blob of f away from the recorded "ours" side (as a rebase moving on would).
    repo.write("f", "moved on\n");
    // The tree is made from the index, so the new HEAD holds the staged "settled\n" where the ours
    // side was "main\n". write-tree refuses an index with conflicts; it works here because g was
    // left out of the merge conflict.
    std::string tree = repo.git({"write-tree"});
    tree.pop_back();
    std::string commit = repo.git({"commit-tree", tree, "-p", "HEAD", "-m", "moved"});
    commit.pop_back();
    repo.git({"update-ref", "HEAD", commit});
    // f is resolved, but HEAD no longer holds the version that was merged, so it is left out.
    EXPECT_EQ(paths::resolved_paths(repo.repo()), Strings{});
}

TEST(ResolvedPaths, NoOperationRunsNoGit) {
    testing::TempDir work;
    Repo repo(work.path(), work / ".git", work / ".git");
    // The work folder has no .git content and so no merge in progress; both variants must answer
    // from that alone.
    testing::FakeGitScope fake;
    EXPECT_TRUE(paths::resolved_paths(repo).empty());
    EXPECT_TRUE(paths::checked_resolved_paths(repo).value().empty());
    EXPECT_EQ(fake.runs(), 0u);
}

TEST(ResolvedPaths, CheckedVariantReportsAFailedGit) {
    testing::TempDir work;
    std::filesystem::create_directories(work / ".git");
    // The marker file makes the folder look like a merge in progress. Without it the functions
    // would return early and the failing git would not be reached.
    testing::write_file(work / ".git/MERGE_HEAD", "x\n");
    Repo repo(work.path(), work / ".git", work / ".git");
    testing::FakeGitScope fake("", 128);
    EXPECT_TRUE(paths::resolved_paths(repo).empty());
    EXPECT_FALSE(paths::checked_resolved_paths(repo));
}

TEST(UntrackedPaths, SkipsRenameSourcesAndBatchesLongLists) {
    TempRepo repo;
    repo.commit_file("?? x", "renamed away\n", "odd name");
    repo.git({"mv", "?? x", "y"});
    repo.write("new.txt", "n\n");
    repo.write("sub/deep.txt", "d\n");
    auto r = repo.repo();
    EXPECT_EQ(paths::untracked_paths(r, {}).value(), (Strings{"new.txt", "sub/deep.txt"}));

    // Far more pathspecs than one command line holds; a path matched in several batches is given once.
    Strings specs = {"new.txt"};
    // These pathspecs match nothing and add up to about 2.4 million bytes. They keep "new.txt" and
    // "*.txt" far apart, so that new.txt is found in two batches.
    for (int i = 0; i < 60000; ++i)
        specs.push_back(":(literal)no/such/long/path/number-" + std::to_string(i));
    specs.push_back("*.txt");
    EXPECT_EQ(paths::untracked_paths(r, specs).value(), (Strings{"new.txt", "sub/deep.txt"}));
}

TEST(IgnoredPaths, FoldersFirstAndOnlyInsideTheWorkTree) {
    TempRepo repo;
    repo.write(".gitignore", "build/\n*.log\n");
    repo.write("build/out.o", "o");
    repo.write("a.log", "l");
    repo.write("src/b.log", "l");
    repo.write("src/keep.c", "c");
    repo.commit("ignore rules");
    repo.write("build/out.o", "o");
    repo.write("a.log", "l");
    auto r = repo.repo();
    Strings whole = {repo.path()};
    // The ignored folder stands for its contents, so build/out.o is not listed. Folders come
    // before files, and results are absolute paths.
    EXPECT_EQ(paths::ignored_paths(r, whole), (Strings{repo / "build", repo / "a.log", repo / "src/b.log"}));
    // An empty list asks about the whole work tree.
    EXPECT_EQ(paths::ignored_paths(r, {}), paths::ignored_paths(r, whole));
    Strings some = {repo / "src", "/elsewhere/x"};
    EXPECT_EQ(paths::ignored_paths(r, some), Strings{repo / "src/b.log"});

    testing::FakeGitScope fake;
    Strings outside = {"/elsewhere/x"};
    // Once paths outside the work tree are dropped nothing is left to ask. That must not turn into
    // the empty list, which would mean everything.
    EXPECT_TRUE(paths::ignored_paths(r, outside).empty());
    EXPECT_EQ(fake.runs(), 0u);
}

TEST(IgnoredPaths, FolderKeptOnlyWhenTheFolderCheckNamesIt) {
    // git lists logs/ (everything in it is ignored) beside its files, but the folder itself is not
    // ignored: only the files are given.
    TempRepo repo;
    repo.commit_file(".gitignore", "*.log\n", "rules");
    repo.write("logs/a.log", "a");
    repo.write("logs/b.log", "b");
    EXPECT_EQ(paths::ignored_paths(repo.repo(), {}), (Strings{repo / "logs/a.log", repo / "logs/b.log"}));
}

TEST(UnignoredDirs, ScansUntrackedFoldersButNeverRepositories) {
    TempRepo repo;
    repo.write(".gitignore", "ignored/\n");
    repo.commit_file("tracked/t.txt", "t", "tracked");
    repo.write("ignored/x/y.txt", "i");
    repo.write("fresh/a/b/c.txt", "u");
    std::filesystem::create_directories(repo / "fresh/empty");
    repo.write("fresh/a/ignored/z", "i");
    TempRepo nested;  // its own repository, placed inside
    // Moves a whole repository, its .git included, into an untracked folder. A rename works only
    // within one file system.
    std::filesystem::rename(nested.path(), repo / "fresh/nested");
    std::filesystem::create_directories(nested.path());  // so its TempDir can clean up
    std::filesystem::create_directories(repo / "fresh/nested/inner");
    auto r = repo.repo();
    // The empty folder is listed although git does not track folders. The rule "ignored/" has no
    // leading slash and so applies at any depth, which keeps out fresh/a/ignored too; the nested
    // repository is left out with all it contains.
    Strings want = {repo.path(),        repo / "fresh",       repo / "fresh/a",
                    repo / "fresh/a/b", repo / "fresh/empty", repo / "tracked"};
    EXPECT_EQ(paths::unignored_dirs(r, {}), want);

    Strings seeds = {repo / "fresh"};
    EXPECT_EQ(paths::unignored_dirs(r, seeds),
              (Strings{repo / "fresh", repo / "fresh/a", repo / "fresh/a/b", repo / "fresh/empty"}));
    Strings ignored = {repo / "ignored"};
    EXPECT_TRUE(paths::unignored_dirs(r, ignored).empty());
    // The root given as a seed yields nothing, unlike an empty list, which scans the whole work
    // tree.
    Strings root = {repo.path()};
    EXPECT_TRUE(paths::unignored_dirs(r, root).empty());
}

TEST(UnignoredDirs, ComponentOrder) {
    TempRepo repo;
    repo.write("a-b/f", "x");
    repo.write("a/b/f", "x");
    auto got = paths::unignored_dirs(repo.repo(), {});
    // Parents come directly before their children: a/b stays next to a, and a-b follows.
    EXPECT_EQ(got, (Strings{repo.path(), repo / "a", repo / "a/b", repo / "a-b"}));
}

TEST(TextconvPaths, OnlyDriversWithATextconvCommand) {
    TempRepo repo;
    // Only the pdf driver has a usable command. The blank driver's command is just spaces, "-diff"
    // and a bare "diff" name no driver, and the none driver has no setting.
    repo.write(".gitattributes",
               "*.pdf diff=pdf\n*.blank diff=blank\n*.bin -diff\n*.set diff\n*.none diff=none\n");
    repo.git({"config", "diff.pdf.textconv", "pdftotext"});
    repo.git({"config", "diff.blank.textconv", "  "});
    Strings paths = {"a.pdf", "b.blank", "c.bin", "d.set", "e.txt", "f.none", "dir/g.pdf"};
    // One answer for each path, in the order asked. A pattern without a slash matches in
    // subfolders too, so dir/g.pdf counts.
    EXPECT_EQ(paths::textconv_paths(repo.repo(), paths),
              (std::vector<bool>{true, false, false, false, false, false, true}));
    EXPECT_TRUE(paths::textconv_paths(repo.repo(), {}).empty());
}

TEST(StagedRenameSource, OnlyForTheDestinationOfAStagedRename) {
    TempRepo repo;
    repo.commit_file("old.txt", "some content that stays the same\n", "one");
    // A file with this name can be taken for the revision when git is given it as a bare argument.
    // It is not renamed, so it must have no source.
    repo.commit_file("HEAD", "a file named like the revision\n", "two");
    repo.git({"mv", "old.txt", "new.txt"});
    auto r = repo.repo();
    EXPECT_EQ(paths::staged_rename_source(r, "new.txt"), "old.txt");
    EXPECT_EQ(paths::staged_rename_source(r, "old.txt"), std::nullopt);
    EXPECT_EQ(paths::staged_rename_source(r, "HEAD"), std::nullopt);
}

TEST(TrackedFiles, EmptyRepository) {
    TempRepo repo;
    // With no commit and nothing staged, the answer is a successful empty list, not an error.
    EXPECT_EQ(paths::tracked_files(repo.repo()).value(), Strings{});
}

}  // namespace
}  // namespace tavrine
