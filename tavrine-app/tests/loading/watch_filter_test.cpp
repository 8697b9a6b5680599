/*
 * Checks the two pure steps behind a view's watching: sorting one file system event into a batch
 * of changes, and keeping the set of ignored paths up to date. The table tests hand rows of path
 * and expected result to one helper, which filters each path alone and compares the whole batch,
 * so a flag set by mistake fails as surely as a missing one. Roots there are made-up absolute
 * paths and nothing is read from disk. The last test uses a real temporary repository, because the
 * ignored set comes from git.
 */
#include "loading/watch_filter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_repo.h"

namespace tavrine::app {
namespace {

using testing::TempRepo;

// Every field defaults to empty or false, so a row names just what its path should change and the
// comparison still covers the rest.
struct Expect {
    std::vector<std::string> worktree = {}, refs = {}, ignore_dirs = {};
    bool status = false, index = false, refs_changed = false, review = false, attributes = false;
};

// The values are passed by position, so their order has to follow the members of WatchBatch. Two
// neighbouring flags swapped here would still compile and would make the rows test the wrong
// thing.
WatchBatch batch_of(const Expect& e) {
    return {e.worktree, e.refs, e.ignore_dirs, e.status, e.index, e.refs_changed, e.review, e.attributes};
}

struct Case {
    const char* name;
    std::string path;
    std::optional<Expect> expect;  // nothing: the event is dropped
};

// Each path goes in as its own event with the lost-events flag off, so nothing merges between
// rows. Expectations rather than assertions let the remaining rows run after a failure, and the
// name tells which row it was.
void check(const WatchRoots& roots, const IgnoredSet& ignored, const std::vector<Case>& cases) {
    for (auto& c : cases) {
        auto got = filter_watch_event(roots, ignored, FsEvent{FsEventKind::Modified, {c.path}, false});
        if (!c.expect) {
            EXPECT_FALSE(got) << c.name;
            continue;
        }
        EXPECT_TRUE(got) << c.name;
        // The expectation above does not end the function, so an empty result must not be
        // dereferenced here.
        if (got) {
            EXPECT_EQ(*got, batch_of(*c.expect)) << c.name;
        }
    }
}

// Paths go in absolute and without a trailing slash, the same form the events carry.
void ignore(IgnoredSet& set, const std::vector<std::string>& paths) {
    for (auto& p : paths) set.paths.insert(p);
}

// An ignored entry covers itself and what lies below it, by whole path components: /r/build drops
// /r/build but not /r/build2/x. A .gitignore is the exception and passes even below an ignored
// folder, with its parent named for relisting: /r/build/sub/.gitignore gives /r/build/sub.
TEST(WatchFilter, SortsWorkTreePathsByWhatTheyChange) {
    WatchRoots roots{"/r", "/r/.git", "/r/.git"};
    IgnoredSet ignored;
    ignore(ignored, {"/r/build", "/r/target", "/r/notes.tmp"});
    check(roots, ignored,
          {
              {"a saved file", "/r/src/a.rs", Expect{.worktree = {"/r/src/a.rs"}, .status = true}},
              {"a folder beside an ignored one", "/r/build2/x",
               Expect{.worktree = {"/r/build2/x"}, .status = true}},
              {"under an ignored folder", "/r/target/debug/x", std::nullopt},
              {"an ignored folder itself", "/r/build", std::nullopt},
              {"an ignored file", "/r/notes.tmp", std::nullopt},
              {"ignore rules inside an ignored folder", "/r/build/sub/.gitignore",
               Expect{
                   .worktree = {"/r/build/sub/.gitignore"}, .ignore_dirs = {"/r/build/sub"}, .status = true}},
              {"the top ignore rules", "/r/.gitignore",
               Expect{.worktree = {"/r/.gitignore"}, .ignore_dirs = {"/r"}, .status = true}},
              {"attributes", "/r/docs/.gitattributes",
               Expect{.worktree = {"/r/docs/.gitattributes"}, .status = true, .attributes = true}},
              {"the review folder", "/r/.tavrine/reviews/main.jsonl", Expect{.review = true}},
              {"a review-like folder deeper down", "/r/a/.tavrine/x",
               Expect{.worktree = {"/r/a/.tavrine/x"}, .status = true}},
              {"a nested repository's git directory", "/r/a/.git/config", std::nullopt},
              {"a Finder file", "/r/a/.DS_Store", std::nullopt},
              {"outside every root", "/elsewhere/x", std::nullopt},
              {"a sibling sharing the prefix", "/rx/a", std::nullopt},
          });
}

// Inside the git directory most rows list the path as a ref path, while the index, excludes,
// attributes and review entries set flags alone. Names are compared as text prefixes in places:
// refsx counts like refs, and tavrine-spool/1 like tavrine, but tavrin is one letter short and is
// dropped. The exclude file applies to the whole work tree, so its ignore folder is /r and not
// /r/.git/info.
TEST(WatchFilter, SortsGitDirectoryPathsByWhatTheyChange) {
    WatchRoots roots{"/r", "/r/.git", "/r/.git"};
    IgnoredSet ignored;
    check(roots, ignored,
          {
              {"FETCH_HEAD", "/r/.git/FETCH_HEAD", std::nullopt},
              {"ORIG_HEAD", "/r/.git/ORIG_HEAD", Expect{.refs = {"/r/.git/ORIG_HEAD"}, .refs_changed = true}},
              {"HEAD", "/r/.git/HEAD", Expect{.refs = {"/r/.git/HEAD"}, .refs_changed = true}},
              {"a branch", "/r/.git/refs/heads/main",
               Expect{.refs = {"/r/.git/refs/heads/main"}, .refs_changed = true}},
              {"a ref-like name", "/r/.git/refsx", Expect{.refs = {"/r/.git/refsx"}, .refs_changed = true}},
              {"packed refs", "/r/.git/packed-refs",
               Expect{.refs = {"/r/.git/packed-refs"}, .refs_changed = true}},
              {"reftable", "/r/.git/reftable/tables.list",
               Expect{.refs = {"/r/.git/reftable/tables.list"}, .refs_changed = true}},
              {"a rebase", "/r/.git/rebase-merge/done",
               Expect{.refs = {"/r/.git/rebase-merge/done"}, .refs_changed = true}},
              {"a merge", "/r/.git/MERGE_HEAD", Expect{.refs = {"/r/.git/MERGE_HEAD"}, .refs_changed = true}},
              {"the index", "/r/.git/index", Expect{.status = true, .index = true}},
              {"the index lock", "/r/.git/index.lock", std::nullopt},
              {"an object", "/r/.git/objects/ab/cdef", std::nullopt},
              {"a log", "/r/.git/logs/HEAD", std::nullopt},
              {"excludes", "/r/.git/info/exclude", Expect{.ignore_dirs = {"/r"}, .status = true}},
              {"attributes", "/r/.git/info/attributes", Expect{.status = true, .attributes = true}},
              {"the review spool", "/r/.git/tavrine-spool/1", Expect{.review = true}},
              {"exactly tavrine", "/r/.git/tavrine", Expect{.review = true}},
              {"too short for the review", "/r/.git/tavrin", std::nullopt},
              {"the git directory itself", "/r/.git", std::nullopt},
          });
}

TEST(WatchFilter, ALinkedWorktreeReadsItsOwnAndTheCommonGitDirectory) {
    // The order is work tree, own git directory, common git directory. Here the second lies inside
    // the third, so /m/.git/worktrees/w/HEAD has to be read as HEAD of the own directory and not
    // as worktrees/w/HEAD of the common one.
    WatchRoots roots{"/w", "/m/.git/worktrees/w", "/m/.git"};
    IgnoredSet ignored;
    check(roots, ignored,
          {
              {"its own HEAD", "/m/.git/worktrees/w/HEAD",
               Expect{.refs = {"/m/.git/worktrees/w/HEAD"}, .refs_changed = true}},
              {"its own index", "/m/.git/worktrees/w/index", Expect{.status = true, .index = true}},
              {"a branch moved by the main worktree", "/m/.git/refs/heads/main",
               Expect{.refs = {"/m/.git/refs/heads/main"}, .refs_changed = true}},
              {"its .git file", "/w/.git", std::nullopt},
              {"a file of its work tree", "/w/a.txt", Expect{.worktree = {"/w/a.txt"}, .status = true}},
              {"the main work tree", "/m/a.txt", std::nullopt},
          });
}

TEST(WatchFilter, ErrorsAndLostEventsAskForEverythingButNoRefPaths) {
    WatchRoots roots{"/r", "/r/.git", "/r/.git"};
    IgnoredSet ignored;
    ignore(ignored, {"/r/build"});
    // Index and attributes stay false and all path lists stay empty: with no paths known, the
    // flags alone ask for a full read.
    Expect everything{.status = true, .refs_changed = true, .review = true};
    auto error = filter_watch_event(roots, ignored, fail("reading changes failed"));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, batch_of(everything));

    auto rescan = filter_watch_event(roots, ignored, FsEvent{FsEventKind::Other, {}, true});
    ASSERT_TRUE(rescan);
    EXPECT_EQ(*rescan, batch_of(everything));

    // Paths that come with lost events are still sorted, but refs are to be read in full.
    auto with_paths = filter_watch_event(
        roots, ignored, FsEvent{FsEventKind::Other, {"/r/.git/HEAD", "/r/a.txt", "/r/build/x"}, true});
    ASSERT_TRUE(with_paths);
    // Of the three paths only a.txt is listed. build/x is ignored as usual, and HEAD is left out
    // of the ref paths because a list holding just HEAD would hide other refs whose events were
    // lost.
    EXPECT_EQ(*with_paths,
              batch_of({.worktree = {"/r/a.txt"}, .status = true, .refs_changed = true, .review = true}));
}

TEST(WatchFilter, RefreshesTheIgnoredSetWholeOrUnderFolders) {
    TempRepo repo;
    repo.write(".gitignore", "build/\n*.log\n");
    repo.write("build/out.o", "x");
    repo.write("a/debug.log", "x");
    repo.write("a/keep.txt", "x");
    repo.commit("first");
    IgnoredSet set;
    // An entry git would never list, to show that a refresh without folders replaces the whole set
    // instead of adding to it.
    set.paths.insert(repo / "stale");
    refresh_ignored_set(set, repo.repo(), {});
    // An ignored folder is held as one entry, so build stands for build/out.o, while a single
    // ignored file in a followed folder is held by its own path.
    EXPECT_EQ(set.paths, (decltype(set.paths){repo / "build", repo / "a/debug.log"}));

    // Refreshing one folder replaces what lay under it and keeps the rest.
    std::filesystem::remove(repo / "a/debug.log");
    repo.write("a/trace.log", "x");
    // Put in by hand two levels down, it shows that refreshing a clears entries at any depth below
    // it and not just its direct children.
    set.paths.insert(repo / "a/sub/old.log");
    std::vector<std::string> folders{repo / "a"};
    refresh_ignored_set(set, repo.repo(), folders);
    EXPECT_EQ(set.paths, (decltype(set.paths){repo / "build", repo / "a/trace.log"}));
}

}  // namespace
}  // namespace tavrine::app
