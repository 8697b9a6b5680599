/*
 * Checks how git's NUL-terminated status records are parsed, how a newer status of some paths is
 * patched into a full one, and what the queries that run git return. The parse and patch tests
 * build their input by hand with nul and write expected codes with code, so they need no
 * repository. The query tests build fixtures with real git and compare the ways of reading a
 * status, whole, on one thread, in parts or for given paths, with each other or with the fixture's
 * known content. A status without entries means unknown or too large, which differs from an empty
 * map, a clean tree.
 */
#include "git/status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "git/repo.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

using testing::TempRepo;
using Strings = std::vector<std::string>;
using Codes = std::vector<StatusCode>;
using Entries = std::map<std::string, Codes>;

// Every field gets its terminator, the last one included. A rename takes two fields: its record,
// then the bare source path.
std::string nul(std::initializer_list<std::string_view> fields) {
    std::string out;
    for (auto f : fields) {
        out += f;
        out += '\0';
    }
    return out;
}

// The array reference takes exactly two characters and the closing zero, so a code of another
// length doesn't compile.
StatusCode code(const char (&two)[3]) { return {two[0], two[1]}; }

TEST(StatusParse, Records) {
    EXPECT_EQ(WorktreeStatus::parse("").entries, Entries{});
    EXPECT_EQ(WorktreeStatus::parse("").changed, 0u);

    // A record needs two codes, a space and at least one character of path. " Ma" has no space and
    // "M " no path; both are skipped without losing the good record between them.
    auto short_records = WorktreeStatus::parse(nul({" Ma", "?? x", "M "}));
    EXPECT_EQ(short_records.entries, (Entries{{"x", {code("??")}}}));

    // The field after a rename is its source path and has no code of its own. It goes to
    // rename_sources, and the pair counts as one change under the new name.
    auto rename = WorktreeStatus::parse(nul({"R  new", "old"}));
    EXPECT_EQ(rename.entries, (Entries{{"new", {code("R ")}}}));
    EXPECT_EQ(rename.rename_sources, std::set<std::string>{"old"});
    EXPECT_EQ(rename.changed, 1u);

    // A file taken out of the index but left on disk has two records. Both codes stay under the
    // one path in the order they came, and changed counts records, not paths.
    auto twice = WorktreeStatus::parse(nul({"D  f", "?? f"}));
    EXPECT_EQ(twice.entries, (Entries{{"f", {code("D "), code("??")}}}));
    EXPECT_EQ(twice.changed, 2u);
    EXPECT_TRUE(twice.has_staged);

    auto ignored = WorktreeStatus::parse(nul({"!! build/"}));
    EXPECT_EQ(ignored.ignored, Strings{"build/"});
    EXPECT_EQ(ignored.entries, Entries{});
    EXPECT_EQ(ignored.changed, 0u);

    // The end of the text ends the last record too. Its first code is blank, so nothing is staged.
    auto unterminated = WorktreeStatus::parse(std::string(" M last"));
    EXPECT_EQ(unterminated.entries, (Entries{{"last", {code(" M")}}}));
    EXPECT_FALSE(unterminated.has_staged);

    // The byte that isn't UTF-8 becomes U+FFFD, the three bytes expected below, and the record is
    // kept.
    auto bad_utf8 = WorktreeStatus::parse(nul({"?? \xff"}));
    EXPECT_EQ(bad_utf8.entries, (Entries{{"\xEF\xBF\xBD", {code("??")}}}));
}

TEST(StatusParse, ConflictAndStagedRules) {
    struct Case {
        const char* code;
        bool conflict, staged;
    };
    const Case cases[] = {
        {"UU", true, true},  {"AA", true, true},   {"DD", true, true},   {"AU", true, true},
        {"DU", true, true},  {"UD", true, true},   {" A", false, false}, {" D", false, false},
        {"M ", false, true}, {"??", false, false},
    };
    for (auto& c : cases) {
        auto status = WorktreeStatus::parse(nul({std::string(c.code) + " p"}));
        // The comparison holds only when the list is exactly this one path, so it serves both
        // outcomes.
        EXPECT_EQ(status.conflicted == Strings{"p"}, c.conflict) << c.code;
        EXPECT_EQ(status.has_staged, c.staged) << c.code;
    }
}

// The paths f0, f1 and so on all differ, so entries grow as fast as records. Any last text must
// already carry its terminators.
std::string many_records(int count, const std::string& last = "") {
    std::string out;
    for (int i = 0; i < count; ++i) out += nul({" M f" + std::to_string(i)});
    return out + last;
}

TEST(StatusParse, EntryLimit) {
    // The limit itself still fits: 20000 paths keep their entries and one more drops them all.
    auto at_limit = WorktreeStatus::parse(many_records(20000));
    ASSERT_TRUE(at_limit.entries);
    EXPECT_EQ(at_limit.entries->size(), 20000u);

    // Past the limit only the entries go. The record after it is a conflict and a rename at once,
    // which shows that counting, conflicts and sources are still followed to the end.
    auto over = WorktreeStatus::parse(many_records(20000, nul({"RU late", "src"})));
    EXPECT_FALSE(over.entries);
    EXPECT_EQ(over.changed, 20001u);
    EXPECT_EQ(over.conflicted, Strings{"late"});
    EXPECT_EQ(over.rename_sources, std::set<std::string>{"src"});
    EXPECT_TRUE(over.has_staged);
}

TEST(StatusPatch, ReplacesAFolderButNotItsNeighbours) {
    // In byte order "-" and "." come just before "/", and "0" just after it. So src-old/x and
    // src.rs sort between src and src/a/b.rs, and src0 follows them: the folder's entries don't
    // lie next to each other, and a plain text prefix would take in the neighbours.
    auto status = WorktreeStatus::parse(
        nul({" M src", " M src/a/b.rs", " M src.rs", " M src-old/x", " M src0", "!! ignored/", "UU other"}));
    auto partial = WorktreeStatus::parse(nul({"A  src/new.rs", "UU src/c.rs"}));
    Strings paths = {"src"};
    ASSERT_TRUE(status.patch(paths, partial));
    EXPECT_EQ(status.entries, (Entries{{"other", {code("UU")}},
                                       {"src-old/x", {code(" M")}},
                                       {"src.rs", {code(" M")}},
                                       {"src/c.rs", {code("UU")}},
                                       {"src/new.rs", {code("A ")}},
                                       {"src0", {code(" M")}}}));
    // Six changes, less src and src/a/b.rs, plus src/c.rs and src/new.rs, make six again.
    EXPECT_EQ(status.changed, 6u);
    EXPECT_EQ(status.conflicted, (Strings{"other", "src/c.rs"}));
    // The patched status has no ignored list, even though "ignored/" lies outside the patched
    // path.
    EXPECT_TRUE(status.ignored.empty());
    EXPECT_TRUE(status.has_staged);
}

TEST(StatusPatch, ReplacesAPathsCodesWhole) {
    auto status = WorktreeStatus::parse(nul({"M  f", " M g"}));
    // A path found in neither status is no reason to refuse.
    Strings paths = {"f", "gone"};
    ASSERT_TRUE(status.patch(paths, WorktreeStatus::parse(nul({" M f"}))));
    EXPECT_EQ(status.entries, (Entries{{"f", {code(" M")}}, {"g", {code(" M")}}}));
    // The staged "M " was the only one, so has_staged must be worked out again from what is left
    // rather than only ever switched on.
    EXPECT_FALSE(status.has_staged);
}

TEST(StatusPatch, RefusalsLeaveTheStatusAsItWas) {
    // Git asked about dir/src alone would see a deletion and not the rename to dst. Patching a
    // rename's source, or a folder above it, is therefore refused and the caller's status stays
    // whole.
    auto renamed = WorktreeStatus::parse(nul({"R  dst", "dir/src", " M x"}));
    for (std::string path : {"dir/src", "dir"}) {
        auto copy = renamed;
        Strings paths = {path};
        EXPECT_FALSE(copy.patch(paths, WorktreeStatus::parse(nul({" M x"})))) << path;
        EXPECT_EQ(copy, renamed) << path;
    }
    auto sibling = renamed;
    // "di" begins the text "dir/src" but is no folder on its way, so this patch goes through. The
    // partial status is empty yet known, which is enough.
    Strings near = {"di"};
    EXPECT_TRUE(sibling.patch(near, WorktreeStatus::parse("")));

    auto plain = WorktreeStatus::parse(nul({" M x"}));
    Strings x = {"x"};
    auto copy = plain;
    // A partial status without entries says nothing about x, so it can't replace what is known.
    EXPECT_FALSE(copy.patch(x, WorktreeStatus{}));
    EXPECT_EQ(copy, plain);
    WorktreeStatus absent;
    // The other way round, there are no entries here to patch.
    EXPECT_FALSE(absent.patch(x, plain));
    EXPECT_EQ(absent, WorktreeStatus{});
}

TEST(StatusPatch, GrowingPastTheLimitDropsEntries) {
    // 19999 entries and two new ones make 20001, one over the limit. This refusal, unlike those
    // above, does change the status: its entries are gone, while changed keeps its old count.
    auto status = WorktreeStatus::parse(many_records(19999));
    auto before = status;
    Strings paths = {"new"};
    EXPECT_FALSE(status.patch(paths, WorktreeStatus::parse(nul({"?? new/a", "?? new/b"}))));
    EXPECT_FALSE(status.entries);
    EXPECT_EQ(status.changed, before.changed);
}

// A merge that leaves UU, AA and DU entries, a staged rename and a file removed from the index but kept.
TempRepo conflicted_fixture() {
    TempRepo repo;
    repo.write("c", "base\n");
    repo.write("d", "base\n");
    repo.write("r", "a file long enough to be recognised as renamed\n");
    repo.write("k", "kept on disk\n");
    repo.commit("base");
    repo.branch("other");
    // From the common base, c is changed on both branches (UU), d is removed here and changed on
    // other (DU), and n is added on both with different text (AA).
    repo.write("c", "main\n");
    repo.remove("d");
    repo.write("n", "main\n");
    repo.commit("main");
    repo.checkout("other");
    repo.write("c", "other\n");
    repo.write("d", "other\n");
    repo.write("n", "other\n");
    repo.commit("other");
    repo.checkout("main");
    // A function that returns a value can't use ASSERT, so a merge that goes through is reported
    // but doesn't stop the fixture.
    EXPECT_FALSE(repo.merge("other"));
    // The rename and the removal come after the merge because git refuses to merge over staged
    // changes.
    repo.git({"mv", "r", "r2"});
    repo.git({"rm", "-q", "--cached", "k"});
    return repo;
}

TEST(WorktreeStatusQuery, MergeRenameAndRemovedFromIndex) {
    auto repo = conflicted_fixture();
    auto r = repo.repo();
    for (auto status : {status::worktree_status(r), status::worktree_status_on_one_thread(r)}) {
        EXPECT_EQ(status.entries, (Entries{{"c", {code("UU")}},
                                           {"d", {code("DU")}},
                                           {"k", {code("D "), code("??")}},
                                           {"n", {code("AA")}},
                                           {"r2", {code("R ")}}}));
        EXPECT_EQ(status.rename_sources, std::set<std::string>{"r"});
        EXPECT_EQ(status.conflicted, (Strings{"c", "d", "n"}));
        EXPECT_TRUE(status.has_staged);
        // Five paths but six records, as k has two.
        EXPECT_EQ(status.changed, 6u);
    }
}

TEST(WorktreeStatusQuery, CleanTreeAndFailure) {
    TempRepo repo;
    repo.commit_file("a", "a\n", "one");
    EXPECT_EQ(status::worktree_status(repo.repo()).entries, Entries{});
    Repo gone("/nonexistent/tavrine", "/nonexistent/tavrine/.git", "/nonexistent/tavrine/.git");
    // A failed run gives a status without entries, not the empty map of a clean tree; status_of
    // returns the failure itself.
    EXPECT_EQ(status::worktree_status(gone), WorktreeStatus{});
    Strings paths = {"a"};
    EXPECT_FALSE(status::status_of(gone, paths));
}

// Folders of tracked files with every kind of change, and untracked files in, beside and under them:
// a new folder, a nested repository, ignored files, a file taken out of the index but kept.
TempRepo tree_fixture() {
    TempRepo repo;
    repo.write(".gitignore", "*.o\nbuild/\n");
    repo.write("src/a/f", "f\n");
    repo.write("src/b/g", "a file long enough to be recognised as renamed\n");
    repo.write("src/b/gone", "gone\n");
    repo.write("src/b/kept", "kept\n");
    repo.write("src/c/h", "h\n");
    repo.write("top.txt", "top\n");
    repo.commit("base");
    // Everything from here on is left uncommitted and makes up the status.
    repo.write("src/a/f", "changed\n");
    // The rename goes from src/b to src/c, which one of the cuts below puts in different parts.
    // Neither part alone sees both ends, yet the result must still show one rename.
    repo.git({"mv", "src/b/g", "src/c/g"});
    repo.remove("src/b/gone");
    repo.git({"rm", "-q", "--cached", "src/b/kept"});
    repo.write("src/a/new.txt", "new\n");
    // Without NUL-terminated output git would put such a name in quotes.
    repo.write("src/a/we ird\"name", "odd\n");
    repo.write("src/a/obj.o", "ignored\n");
    repo.write("src/new/dir/x", "x\n");
    repo.write("build/out", "ignored\n");
    repo.write("u.txt", "u\n");
    repo.git({"init", "-q", "src/b/sub"});
    repo.write("src/b/sub/inside", "not listed\n");
    return repo;
}

// A committed submodule with a file of its own left untracked, named in ".gitmodules" or not (a
// repository added as it is).
TempRepo submodule_fixture(bool named) {
    TempRepo repo;
    repo.write("top.txt", "top\n");
    repo.commit("base");
    repo.git({"init", "-q", "sub"});
    repo.write("sub/a", "a\n");
    // The inner repository needs a commit before the outer one can add it, since what gets
    // recorded is that commit's id.
    repo.git({"-C", "sub", "add", "a"});
    repo.git({"-C", "sub", "-c", "user.name=T", "-c", "user.email=t@t", "commit", "-qm", "a"});
    repo.git({"add", "sub"});
    if (named) repo.write(".gitmodules", "[submodule \"sub\"]\n\tpath = sub\n\turl = ./sub\n");
    repo.commit("with sub");
    // Made after both commits, this file is the submodule's only change.
    repo.write("sub/untracked.txt", "u\n");
    repo.write("u.txt", "u\n");
    return repo;
}

TEST(WorktreeStatusInParts, GivesWhatTheWholeStatusGivesForAnyCut) {
    using Cut = std::vector<Strings>;
    struct Case {
        const char* name;
        std::function<TempRepo()> fixture;
        // Each inner list holds the paths read together as one part.
        Cut cut;
        bool submodule = false;          // the whole status shows the submodule as changed
        bool submodule_ignored = false;  // a setting leaves it out of the whole status
    };
    // One fixture has no .gitmodules; a path that matches nothing must not upset the result.
    const Cut sub_cut = {{"sub"}, {".gitmodules", "top.txt", "u.txt"}};
    const Case cases[] = {
        {"no cut: the untracked files listed whole", tree_fixture, {}},
        {"folders and files at the top apart",
         tree_fixture,
         {{"src/a", "src/b"}, {"src/c", "src/new"}, {".gitignore", "build", "top.txt", "u.txt"}}},
        {"a stretch of one folder, one of everything else",
         tree_fixture,
         {{"src/a"}, {".gitignore", "build", "src/b", "src/c", "src/new", "top.txt", "u.txt"}}},
        {"a conflicted merge", conflicted_fixture, {{"c", "d"}, {"k", "n", "r", "r2"}}},
        // git refuses a path outside the work tree: the status is read whole instead.
        {"a part that fails", tree_fixture, {{"../outside"}, {"src"}}},
        // Without its untracked files git's status leaves out a submodule whose only change is such a file.
        {"a submodule with untracked content", [] { return submodule_fixture(true); }, sub_cut, true},
        {"a repository added without .gitmodules", [] { return submodule_fixture(false); }, sub_cut, true},
        {"a setting that ignores untracked content in submodules",
         [] {
             TempRepo repo = submodule_fixture(false);
             repo.git({"config", "diff.ignoreSubmodules", "untracked"});
             return repo;
         },
         sub_cut, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRepo repo = c.fixture();
        auto r = repo.repo();
        const WorktreeStatus whole = status::worktree_status(r);
        // Without this, two failed reads would compare equal and the case would prove nothing.
        ASSERT_TRUE(whole.entries);
        if (c.submodule) EXPECT_EQ(whole.entries->at("sub"), Codes{code(" M")});
        if (c.submodule_ignored) EXPECT_FALSE(whole.entries->contains("sub"));
        EXPECT_EQ(status::worktree_status_in_parts(r, [&] { return c.cut; }), whole);
    }
    // What the fixture shows, so that the equality above says something.
    TempRepo repo = tree_fixture();
    auto parts = status::worktree_status_in_parts(repo.repo(), [] {
        return Cut{{"src/a", "src/b"}, {"src/c", "src/new"}, {".gitignore", "build", "top.txt", "u.txt"}};
    });
    EXPECT_EQ(parts.entries, (Entries{{"src/a/f", {code(" M")}},
                                      {"src/a/new.txt", {code("??")}},
                                      {"src/a/we ird\"name", {code("??")}},
                                      {"src/b/gone", {code(" D")}},
                                      {"src/b/kept", {code("D "), code("??")}},
                                      {"src/b/sub/", {code("??")}},
                                      {"src/c/g", {code("R ")}},
                                      {"src/new/dir/x", {code("??")}},
                                      {"u.txt", {code("??")}}}));
    EXPECT_EQ(parts.rename_sources, std::set<std::string>{"src/b/g"});
    Repo gone("/nonexistent/tavrine", "/nonexistent/tavrine/.git", "/nonexistent/tavrine/.git");
    EXPECT_EQ(status::worktree_status_in_parts(gone, [] { return Cut{}; }), WorktreeStatus{});
}

TEST(StatusOf, PatchesAFullStatusAndTakesLongPathLists) {
    TempRepo repo;
    repo.write(".gitignore", "*.o\n");
    repo.write("a.txt", "a\n");
    repo.commit("one");
    repo.write("a.txt", "changed\n");
    repo.write("b.o", "ignored\n");
    repo.write("dir/new.txt", "n\n");
    auto r = repo.repo();
    auto full = status::worktree_status(r);

    // Far more paths than one command line holds; "dir" and "dir/new.txt" land in different batches
    // and must not count the file twice.
    Strings paths = {"dir"};
    for (int i = 0; i < 60000; ++i) paths.push_back("no/such/long/path/number-" + std::to_string(i));
    paths.push_back("dir/new.txt");
    paths.push_back("b.o");
    auto partial = status::status_of(r, paths);
    ASSERT_TRUE(partial) << partial.error().full();
    EXPECT_EQ(partial->entries, (Entries{{"dir/new.txt", {code("??")}}}));
    // An ignored file is reported because it lies among the paths asked for.
    EXPECT_EQ(partial->ignored, Strings{"b.o"});

    // A literal pathspec matches no wildcard.
    Strings star = {"*.txt"};
    EXPECT_EQ(status::status_of(r, star)->entries, Entries{});

    // a.txt lies outside the paths and stays as it was. dir/new.txt was already in the full status
    // and is replaced, not added, so two changes remain.
    ASSERT_TRUE(full.patch(paths, std::move(*partial)));
    EXPECT_EQ(full.entries, (Entries{{"a.txt", {code(" M")}}, {"dir/new.txt", {code("??")}}}));
    EXPECT_EQ(full.changed, 2u);
}

}  // namespace
}  // namespace tavrine
