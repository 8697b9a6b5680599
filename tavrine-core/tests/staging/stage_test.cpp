/*
 * Tests the staging of single lines and of whole paths, from the patch text up to the state of
 * git's index. partial_patch is checked as a pure function from diff bytes and picked lines to a
 * patch. The functions that run git are checked in temporary repositories, by reading the index
 * back, or against a fake that records the command words. Picked line numbers belong to the diff
 * of the moment, so a test that stages and then unstages has to count again in between. The
 * conflict tests first bring the index into a known set of stages, then check that unstaging
 * restores that set.
 */
#include "staging/stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "git/paths.h"
#include "git/repo.h"
#include "patches.h"
#include "staging/discard.h"
#include "temp_repo.h"
#include "text/text.h"

namespace tavrine::stage {
namespace {

namespace patches = testing::patches;
using testing::TempRepo;

PickedLine added(uint32_t line, std::string text) { return {std::move(text), line, LineKind::Added}; }
// The number counts on the old side, so a removal and an addition can share a number and still be
// two different picks.
PickedLine removed(uint32_t line, std::string text) { return {std::move(text), line, LineKind::Removed}; }
// A context pick selects no change. The tests mix such picks in to show that they are ignored when
// the patch is built.
PickedLine context(uint32_t line, std::string text) { return {std::move(text), line, LineKind::Context}; }

// partial_patch has three outcomes: an error, success without a patch, and a patch. The first two
// mark the test as failed but don't stop it, and the empty string lets the caller reach its own
// comparison without dereferencing nothing.
std::string patch_or_die(std::string_view raw, std::vector<PickedLine> picked, Direction direction) {
    auto patch = partial_patch(raw, picked, direction);
    EXPECT_TRUE(patch.has_value()) << (patch ? "" : patch.error().full());
    if (!patch || !*patch) {
        ADD_FAILURE() << "no patch";
        return "";
    }
    return **patch;
}

// Success comes back as a marker text, with or without a patch inside, so a refusal that didn't
// happen shows up as a plain mismatch in the caller's comparison.
std::string error_of(std::string_view raw, std::vector<PickedLine> picked, Direction direction) {
    auto patch = partial_patch(raw, picked, direction);
    if (patch) return "<no error>";
    return patch.error().message();
}

// Applies a patch to the index of `repo` as line staging does.
void apply_to_index(const TempRepo& repo, const std::string& patch, Direction direction) {
    // --cached leaves the work tree alone. --recount makes git count the hunk lines itself, so a
    // patch that applies here says nothing about the counts in its headers; the tests that compare
    // patch text check those.
    std::vector<std::string> args{"apply", "--cached", "--recount", "--whitespace=nowarn"};
    // A Reverse patch is still written from old to new. With -R git undoes it, so the patch's new
    // side has to match what the index holds now.
    if (direction == Direction::Reverse) args.push_back("-R");
    // The lone dash makes git read the patch from standard input, which is where git_raw's second
    // argument goes.
    args.push_back("-");
    auto out = repo.git_raw(args, patch);
    // A fatal assertion leaves this helper but not the test that called it, so the caller's later
    // checks still run on an unchanged index.
    ASSERT_TRUE(out.success()) << out.err << "\n" << patch;
}

TEST(ParseRange, Grammar) {
    struct Case {
        const char* word;
        std::optional<Range> expected;
    };
    // A range without a count means one line, so "7" is {7, 1}. A plus sign may lead either
    // number, a minus sign may not. 4294967295 is the largest 32-bit value, and one more is
    // refused rather than wrapped to 0. Spaces, an empty half and a third number are refused too.
    const Case cases[] = {
        {"12,3", Range{12, 3}},
        {"7", Range{7, 1}},
        {"0,0", Range{0, 0}},
        {"+5,+2", Range{5, 2}},
        {"4294967295,1", Range{4294967295u, 1}},
        {"4294967296,1", std::nullopt},
        {"", std::nullopt},
        {",3", std::nullopt},
        {"3,", std::nullopt},
        {"3,x", std::nullopt},
        {"-3,1", std::nullopt},
        {" 3", std::nullopt},
        {"3,1,2", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_range(c.word), c.expected) << c.word;
}

TEST(ParseSignedRange, SignMustLead) {
    // The parentheses around Range{1, 2} keep the preprocessor from splitting the braces at their
    // comma into two macro arguments.
    EXPECT_EQ(parse_signed_range("-1,2", '-'), (Range{1, 2}));
    EXPECT_EQ(parse_signed_range("+1,2", '+'), (Range{1, 2}));
    EXPECT_EQ(parse_signed_range("+1,2", '-'), std::nullopt);
    EXPECT_EQ(parse_signed_range("", '+'), std::nullopt);
    // A sign with no number after it is refused, just like an empty word.
    EXPECT_EQ(parse_signed_range("+", '+'), std::nullopt);
}

TEST(HeaderPath, Cases) {
    struct Case {
        const char* name;
        std::vector<std::string_view> header;
        std::optional<std::string> expected;
    };
    // Git ends a name that holds a space with a tab, so one trailing tab is dropped and a second
    // one counts as part of the name. /dev/null means that this side has no file. A quoted name
    // comes back with its quotes and its b/, because the prefix sits inside the quotes.
    const Case cases[] = {
        {"plain", {"diff --git a/x b/x", "--- a/x", "+++ b/x"}, "x"},
        {"tab after a name with a space", {"+++ b/with space.txt\t"}, "with space.txt"},
        {"only one tab goes", {"+++ b/x\t\t"}, "x\t"},
        {"dev null", {"--- a/x", "+++ /dev/null"}, std::nullopt},
        {"none", {"diff --git a/x b/x"}, std::nullopt},
        {"quoted keeps its prefix inside", {"+++ \"b/t\\tx\""}, "\"b/t\\tx\""},
        {"first line wins", {"+++ b/one", "+++ b/two"}, "one"},
    };
    // Each row asks for the new side, so the "--- a/x" line in the dev null row must not be used
    // as a substitute for the name.
    for (const Case& c : cases) EXPECT_EQ(header_path(c.header, "+++ ", "b/"), c.expected) << c.name;
}

// Two hunks of added lines: three in the first, two in the second.
constexpr std::string_view TWO_ADDING_HUNKS =
    "diff --git a/f.txt b/f.txt\n"
    "index 1111111..2222222 100644\n"
    "--- a/f.txt\n"
    "+++ b/f.txt\n"
    "@@ -1,2 +1,5 @@\n"
    " 1\n"
    "+a\n"
    "+b\n"
    "+c\n"
    " 2\n"
    "@@ -9,2 +12,4 @@\n"
    " 9\n"
    "+y\n"
    "+z\n"
    " 10\n";

// The first hunk keeps one of its three additions, so its new count is 2 + 1 = 3 and it moves the
// lines below by 1 instead of 3. The second hunk therefore starts at 9 + 1 = 10 on the new side,
// not at git's 12, and keeps its count of 4 because both additions are picked.
TEST(PartialPatch, SecondHunkMovesOnlyByWhatTheFirstKeeps) {
    std::string patch =
        patch_or_die(TWO_ADDING_HUNKS, {added(3, "b"), added(13, "y"), added(14, "z")}, Direction::Forward);
    EXPECT_EQ(patch,
              "diff --git a/f.txt b/f.txt\n"
              "index 1111111..2222222 100644\n"
              "--- a/f.txt\n"
              "+++ b/f.txt\n"
              "@@ -1,2 +1,3 @@\n"
              " 1\n"
              "+b\n"
              " 2\n"
              "@@ -9,2 +10,4 @@\n"
              " 9\n"
              "+y\n"
              "+z\n"
              " 10\n");
}

TEST(PartialPatch, TwoHunksRoundTripThroughGit) {
    TempRepo repo;
    std::string before = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
    repo.commit_file("f.txt", before, "base");
    repo.write("f.txt", "1\na\nb\nc\n2\n3\n4\n5\n6\n7\n8\n9\ny\nz\n10\n");
    std::string raw = repo.git({"diff", "--no-renames", "-U3", "--", "f.txt"});

    std::string patch =
        patch_or_die(raw, {added(3, "b"), added(13, "y"), added(14, "z")}, Direction::Forward);
    apply_to_index(repo, patch, Direction::Forward);
    EXPECT_EQ(repo.git({"show", ":f.txt"}), "1\nb\n2\n3\n4\n5\n6\n7\n8\n9\ny\nz\n10\n");

    // Unstaging "y" again (reverse, against the staged diff) leaves b and z staged.
    std::string staged = repo.git({"diff", "--cached", "--no-renames", "-U3", "--", "f.txt"});
    std::string unstage = patch_or_die(staged, {added(11, "y")}, Direction::Reverse);
    apply_to_index(repo, unstage, Direction::Reverse);
    EXPECT_EQ(repo.git({"show", ":f.txt"}), "1\nb\n2\n3\n4\n5\n6\n7\n8\n9\nz\n10\n");
}

TEST(PartialPatch, PickingEveryChangeGivesGitsOwnPatch) {
    TempRepo repo;
    repo.commit_file("run.sh", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "base");
    // This writes new content and sets the executable bit, so the diff carries mode lines in its
    // header as well as two changed places.
    repo.write_executable("run.sh", "1\n2b\n3\n4\n5\n6\n7\n8\n9\n10\n");
    std::string raw = repo.git({"diff", "--no-renames", "-U3", "--", "run.sh"});
    // Without a mode change in the diff, the later check that a partial patch has no mode line
    // would pass while proving nothing.
    ASSERT_NE(raw.find("new mode 100755"), std::string::npos) << raw;

    std::vector<PickedLine> every{removed(2, "2"), added(2, "2b"), added(10, "10")};
    // Comparing against git's own bytes shows that header, mode lines, ranges and hunk order all
    // come through unchanged when no change is left out. The same must hold for Reverse.
    EXPECT_EQ(patch_or_die(raw, every, Direction::Forward), raw);
    EXPECT_EQ(patch_or_die(raw, every, Direction::Reverse), raw);

    // A partial picking leaves the mode change out.
    std::string partial = patch_or_die(raw, {added(10, "10")}, Direction::Forward);
    EXPECT_EQ(partial.find("mode"), std::string::npos) << partial;
    apply_to_index(repo, partial, Direction::Forward);
    // The first six characters of an ls-files -s line are the mode. The added line is staged, but
    // the executable bit isn't.
    EXPECT_EQ(repo.git({"ls-files", "-s", "--", "run.sh"}).substr(0, 6), "100644");
    EXPECT_EQ(repo.git({"show", ":run.sh"}), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
}

// In the fixture's diff b is the last old line and has no newline. With its removal unpicked it
// has to stay, but c now follows it, so it needs a line end. It can't be plain context, since old
// and new bytes differ; the patch removes b without a newline and adds it with one, which makes
// the new count 3.
TEST(PartialPatch, NoNewlineRepairForward) {
    // Old "x\na", new "x\nb", neither with a final newline; only the added b is staged.
    std::string patch =
        patch_or_die(patches::NO_NEWLINE_BOTH_SIDES.text, {added(2, "c")}, Direction::Forward);
    // Cutting at the first "@@" leaves the header out, so the comparison covers the hunk alone.
    EXPECT_EQ(patch.substr(patch.find("@@")),
              "@@ -1,2 +1,3 @@\n"
              " a\n"
              "-b\n"
              "\\ No newline at end of file\n"
              "+b\n"
              "+c\n"
              "\\ No newline at end of file\n");

    TempRepo repo;
    repo.commit_file("end.txt", "x\na", "base");
    repo.write("end.txt", "x\nb");
    std::string raw = repo.git({"diff", "--no-renames", "-U3", "--", "end.txt"});
    apply_to_index(repo, patch_or_die(raw, {added(2, "b")}, Direction::Forward), Direction::Forward);
    // The a has gained a newline that neither HEAD nor the work tree gives it, since b now
    // follows. b stays without one, as in the work tree.
    EXPECT_EQ(repo.git({"show", ":end.txt"}), "x\na\nb");
}

// In reverse, an unpicked addition is already in the index and so becomes context, while an
// unpicked removal is dropped. Here b goes back in front of c, and c stays last without its
// newline, so no line has to be written twice: the old side has 3 lines and the new side 2.
TEST(PartialPatch, NoNewlineRepairReverse) {
    std::string patch =
        patch_or_die(patches::NO_NEWLINE_BOTH_SIDES.text, {removed(2, "b")}, Direction::Reverse);
    EXPECT_EQ(patch.substr(patch.find("@@")),
              "@@ -1,3 +1,2 @@\n"
              " a\n"
              "-b\n"
              " c\n"
              "\\ No newline at end of file\n");

    // Staged "x\nb" over HEAD's "x\na"; unstaging only the removal of a puts a back, b stays.
    TempRepo repo;
    repo.commit_file("end.txt", "x\na", "base");
    repo.write("end.txt", "x\nb");
    repo.git({"add", "end.txt"});
    std::string staged = repo.git({"diff", "--cached", "--no-renames", "-U3", "--", "end.txt"});
    apply_to_index(repo, patch_or_die(staged, {removed(2, "a")}, Direction::Reverse), Direction::Reverse);
    EXPECT_EQ(repo.git({"show", ":end.txt"}), "x\na\nb");
}

TEST(PartialPatch, TextMustStillMatch) {
    struct Case {
        const char* name;
        const patches::Patch& patch;
        std::vector<PickedLine> picked;
        bool matches;
    };
    // A pick is found by kind and number, and then its text has to agree. Text is compared in its
    // displayed form: the carriage return is left off, and a Latin-1 byte E9 is decoded first, so
    // the pick must hold the decoded letter and not the raw byte. With two picks of one line the
    // first one's text counts, so an outdated first pick refuses the whole picking.
    const Case cases[] = {
        {"same text", patches::TWO_HUNKS, {added(2, "1a")}, true},
        {"text edited since shown", patches::TWO_HUNKS, {added(2, "1b")}, false},
        {"number no longer on a change", patches::TWO_HUNKS, {added(3, "2")}, false},
        {"removal looked up on the old side", patches::TWO_HUNKS, {removed(9, "9")}, true},
        {"removal with the new side's number", patches::TWO_HUNKS, {removed(10, "9")}, false},
        {"kind counts", patches::TWO_HUNKS, {removed(2, "1a")}, false},
        {"first of two picks of a line decides",
         patches::TWO_HUNKS,
         {added(2, "old"), added(2, "1a")},
         false},
        {"repeated picks count once", patches::TWO_HUNKS, {added(2, "1a"), added(2, "1a")}, true},
        {"carriage return is not part of the text", patches::CRLF, {added(2, "TWO")}, true},
        {"Latin-1 line decoded as shown", patches::LATIN1_LINE, {added(2, "caf\u00e9")}, true},
        {"Latin-1 line against its raw byte", patches::LATIN1_LINE, {added(2, "caf\xe9")}, false},
    };
    for (const Case& c : cases) {
        auto patch = partial_patch(c.patch.text, c.picked, Direction::Forward);
        if (c.matches) {
            // Success alone isn't enough here. A pick that was silently ignored would give success
            // without a patch, and this reports it as "nothing".
            EXPECT_TRUE(patch && *patch) << c.name << ": " << (patch ? "nothing" : patch.error().message());
        } else {
            // Wrong text, wrong number and wrong kind all give the same message, because each of
            // them means that the diff is no longer the one the user picked from.
            EXPECT_EQ(patch ? "<no error>" : patch.error().message(), FILE_CHANGED) << c.name;
        }
    }
}

// Picks are compared as decoded text, but the patch copies the bytes of the raw diff. If the
// decoded text were written instead, the carriage return or the E9 byte would change, and git
// would stage other bytes than the file has.
TEST(PartialPatch, KeepsRawBytes) {
    std::string crlf = patch_or_die(patches::CRLF.text, {added(2, "TWO")}, Direction::Forward);
    EXPECT_NE(crlf.find("+TWO\r\n"), std::string::npos);
    EXPECT_NE(crlf.find(" two\r\n"), std::string::npos);  // the unpicked removal stays as context

    std::string latin1 = patch_or_die(patches::LATIN1_LINE.text, {added(2, "caf\u00e9")}, Direction::Forward);
    EXPECT_NE(latin1.find("+caf\xe9\n"), std::string::npos);
}

// An empty picking and one made of context lines both give success with no patch inside.
// stage_lines is the one that turns this into the NO_CHANGES_PICKED message.
TEST(PartialPatch, NothingToKeep) {
    for (const auto& picked : {std::vector<PickedLine>{}, std::vector<PickedLine>{context(1, "1")}}) {
        auto patch = partial_patch(patches::TWO_HUNKS.text, picked, Direction::Forward);
        ASSERT_TRUE(patch) << patch.error().full();
        EXPECT_EQ(*patch, std::nullopt);
    }
}

TEST(PartialPatch, Refusals) {
    const std::string conflict = "This file has conflicts; stage it whole once they're resolved";
    const std::string binary = "A binary file can only be staged whole";
    struct Case {
        const char* name;
        std::string raw;
        std::string message;
    };
    // A combined diff is reported as a conflict even when a "Binary files" line follows, so the
    // conflict test has to come before the binary one. For a hunk header, an unreadable range and
    // an absent second range end in the same message.
    const Case cases[] = {
        {"binary", std::string(patches::BINARY.text), binary},
        {"binary patch", "diff --git a/b b/b\nGIT binary patch\nliteral 3\n", binary},
        {"combined diff", "diff --cc f\nindex 1,2..3\n@@@ -1,1 -1,1 +1,1 @@@\n- a\n +b\n", conflict},
        {"combined before binary", "diff --combined f\nBinary files a/f and b/f differ\n", conflict},
        {"hunk header unreadable", "diff --git a/f b/f\n@@ -x +1 @@\n+a\n",
         "couldn't read git's hunk header"},
        {"hunk header with one range", "diff --git a/f b/f\n@@ -1,1 @@\n+a\n",
         "couldn't read git's hunk header"},
        {"unexpected line in a hunk", "diff --git a/f b/f\n@@ -1,1 +1,1 @@\n-a\n*b\n",
         "git's diff has a combined or unexpected line (is the file in conflict?)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(c.raw, {added(1, "b")}, Direction::Forward), c.message) << c.name;
    }
}

// Git prints a file's hunks in order, each past the one before with an unchanged line between them, and
// never one that begins before the first line; bytes that do not are refused, not renumbered.
TEST(PartialPatch, HunksOutOfOrderAreRefused) {
    const std::string header = "diff --git a/f b/f\n--- a/f\n+++ b/f\n";
    struct Case {
        const char* name;
        std::string hunks;
        std::vector<PickedLine> picked;
    };
    const Case cases[] = {
        {"second hunk before the first",
         "@@ -4,0 +5,1 @@\n+\n@@ -0,0 +1,1 @@\n+\n",
         {added(5, ""), added(1, "")}},
        {"old line 0 holding a line", "@@ -0,1 +1,1 @@\n-a\n+b\n", {added(1, "b")}},
        {"old line 0 after a hunk", "@@ -1,1 +1,2 @@\n a\n+b\n@@ -0,1 +1,1 @@\n+c\n", {added(2, "b")}},
        {"overlapping on the old side",
         "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n@@ -3,2 +3,2 @@\n c\n-d\n+D\n",
         {added(2, "B")}},
        {"touching without a line between",
         "@@ -1,2 +1,2 @@\n a\n-b\n+B\n@@ -3,1 +3,1 @@\n-c\n+C\n",
         {added(3, "C")}},
        {"overlapping on the new side only",
         "@@ -1,1 +1,3 @@\n a\n+b\n+c\n@@ -3,1 +3,1 @@\n-x\n+y\n",
         {added(2, "b")}},
    };
    for (const Case& c : cases) {
        // The picks in these rows do exist in the diffs, so the refusal has to come from the
        // ranges, and it must be the same whichever way the patch is to be applied.
        for (auto direction : {Direction::Forward, Direction::Reverse}) {
            EXPECT_EQ(error_of(header + c.hunks, c.picked, direction), "couldn't read git's hunk header")
                << c.name;
        }
    }
    // In order, one unchanged line apart: read as git's.
    EXPECT_NE(error_of(header + "@@ -1,1 +1,2 @@\n a\n+b\n@@ -3,1 +4,2 @@\n c\n+d\n",
                       {added(2, "b"), added(5, "d")}, Direction::Forward),
              "couldn't read git's hunk header");
}

TEST(PartialPatch, EmptyLineInsideHunkIsContext) {
    // Some tools strip the space of an empty context line; git writes it back as a single space.
    std::string raw = "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,2 +1,3 @@\n\n+a\n x\n";
    EXPECT_EQ(patch_or_die(raw, {added(2, "a")}, Direction::Forward),
              "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,2 +1,3 @@\n \n+a\n x\n");
}

TEST(PartialPatch, PlainHeaderKeepsAPartlyChangedFile) {
    // Unstaging part of a newly added file whose name holds a space: it must stay in the index.
    std::string added_file =
        "diff --git a/my file.txt b/my file.txt\n"
        "new file mode 100644\n"
        "index 0000000..1111111\n"
        "--- /dev/null\n"
        "+++ b/my file.txt\t\n"
        "@@ -0,0 +1,2 @@\n"
        "+one\n"
        "+two\n";
    // Undoing a patch whose old side is /dev/null would take the whole path out of the index. The
    // header is therefore rewritten with the name on both sides, without the mode line and without
    // git's tab after the name. The unpicked "one" becomes context, so the old range turns from
    // 0,0 into 1,1.
    EXPECT_EQ(patch_or_die(added_file, {added(2, "two")}, Direction::Reverse),
              "diff --git a/my file.txt b/my file.txt\n"
              "--- a/my file.txt\n"
              "+++ b/my file.txt\n"
              "@@ -1,1 +1,2 @@\n"
              " one\n"
              "+two\n");
    // Staging part of a new file keeps git's header: the file is new in the index too.
    EXPECT_NE(patch_or_die(added_file, {added(1, "one")}, Direction::Forward).find("new file mode"),
              std::string::npos);

    // Staging some removals of a deleted file writes the plain header.
    std::string deleted = patch_or_die(patches::DELETED_FILE.text, {removed(1, "hello")}, Direction::Forward);
    // The lines whose removal wasn't picked remain in the index, so the header must no longer
    // speak of a deleted file or have /dev/null as its new side.
    EXPECT_EQ(deleted.substr(0, deleted.find("@@")),
              "diff --git a/hello.txt b/hello.txt\n--- a/hello.txt\n+++ b/hello.txt\n");

    // C-quoted names keep their quotes around the side prefix.
    std::string quoted =
        "diff --git \"a/t\\tx\" \"b/t\\tx\"\n"
        "new file mode 100644\n"
        "--- /dev/null\n"
        "+++ \"b/t\\tx\"\n"
        "@@ -0,0 +1,2 @@\n"
        "+one\n"
        "+two\n";
    std::string plain = patch_or_die(quoted, {added(1, "one")}, Direction::Reverse);
    // The old side was /dev/null, so its name has to be built from the other one, with a/ placed
    // inside the opening quote and the escapes left as they are.
    EXPECT_EQ(plain.substr(0, plain.find("@@")),
              "diff --git \"a/t\\tx\" \"b/t\\tx\"\n--- \"a/t\\tx\"\n+++ \"b/t\\tx\"\n");
}

TEST(PartialPatch, PartialUnstageOfAnAddedFileKeepsItStaged) {
    TempRepo repo;
    repo.commit_file("base", "b\n", "base");
    repo.write("my file.txt", "one\ntwo\nthree\n");
    repo.git({"add", "my file.txt"});
    std::string staged = repo.git({"diff", "--cached", "--no-renames", "-U3", "--", "my file.txt"});
    // In the reversed patch "one" and "three" are context on both sides, so git edits the entry
    // instead of deleting it.
    apply_to_index(repo, patch_or_die(staged, {added(2, "two")}, Direction::Reverse), Direction::Reverse);
    EXPECT_EQ(repo.git({"show", ":my file.txt"}), "one\nthree\n");
}

TEST(SplitNul, SkipsEmptyPieces) {
    using namespace std::string_literals;
    // The s suffix makes a string that keeps its inner NULs; a plain literal would end at the
    // first one. Two NULs in a row and the one at the end produce no empty path.
    EXPECT_EQ(split_nul("a\0\0b c\0"s), (std::vector<std::string>{"a", "b c"}));
    // FF is never valid in UTF-8, so it becomes the replacement character U+FFFD, whose three
    // bytes are EF BF BD.
    EXPECT_EQ(split_nul("\xff\0"s), (std::vector<std::string>{"\xEF\xBF\xBD"}));
    EXPECT_TRUE(split_nul("").empty());
}

TEST(PathsExcept, FirstOrderOnceEach) {
    std::vector<std::string> paths{"b", "a", "c", "b", "d"};
    std::vector<std::string> excluded{"c"};
    // b appears twice in the list and comes out once, at its first place. The order is that of the
    // input, not a sorted one.
    EXPECT_EQ(paths_except(paths, excluded), (std::vector<std::string>{"b", "a", "d"}));
}

// What git was asked, without the fixed options every command carries.
std::vector<std::string> words(const testing::FakeGitCall& call) {
    auto start = std::find(call.args.begin(), call.args.end(), "--no-pager");
    // If the marker isn't there, the call is returned whole. That makes the comparison in the test
    // fail visibly, where start + 1 would step past the end.
    return {start == call.args.end() ? call.args.begin() : start + 1, call.args.end()};
}

// Each line holds mode, object id, stage number and path, so two equal results mean that content,
// modes and conflict stages are all unchanged.
std::string index_of(const TempRepo& repo) { return repo.git({"ls-files", "-s"}); }

TEST(StageLines, PickedLinesOfTwoHunks) {
    TempRepo repo;
    repo.commit_file("f.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "base");
    repo.write("f.txt", "1\na\nb\nc\n2\n3\n4\n5\n6\n7\n8\n9\ny\nz\n10\n");
    // The picks are out of file order on purpose. The second hunk's y comes first, and the result
    // must still follow the file.
    std::vector<PickedLine> picked{added(13, "y"), added(3, "b"), added(14, "z")};
    auto staged = stage::stage_lines(repo.repo(), "f.txt", Untracked::No, picked, Unstage::No);
    ASSERT_TRUE(staged) << staged.error().full();
    EXPECT_EQ(repo.git({"show", ":f.txt"}), "1\nb\n2\n3\n4\n5\n6\n7\n8\n9\ny\nz\n10\n");
    EXPECT_EQ(repo.git({"diff", "--numstat"}), "2\t0\tf.txt\n") << "a and c stay unstaged";

    auto unstaged = stage::stage_lines(repo.repo(), "f.txt", Untracked::No, {{added(2, "b")}}, Unstage::Yes);
    ASSERT_TRUE(unstaged) << unstaged.error().full();
    EXPECT_EQ(repo.git({"show", ":f.txt"}), "1\n2\n3\n4\n5\n6\n7\n8\n9\ny\nz\n10\n");
}

TEST(StageLines, NoNewlineRepairIsByteExact) {
    TempRepo repo;
    repo.commit_file("end.txt", "x\na", "base");
    repo.write("end.txt", "x\nb");
    Repo r = repo.repo();
    ASSERT_TRUE(stage::stage_lines(r, "end.txt", Untracked::No, {{added(2, "b")}}, Unstage::No));
    EXPECT_EQ(repo.git({"show", ":end.txt"}), "x\na\nb");
    // The staged diff is now -a (no newline), +a, +b (no newline). Unstaging only b leaves a's new line
    // end staged; unstaging the rest gives HEAD's bytes back.
    ASSERT_TRUE(stage::stage_lines(r, "end.txt", Untracked::No, {{added(3, "b")}}, Unstage::Yes));
    EXPECT_EQ(repo.git({"show", ":end.txt"}), "x\na\n");
    // The staged diff is now a removed a without a newline and an added a with one. The two lines
    // have the same text and number and differ in kind, so both have to be picked to bring back
    // HEAD's bytes.
    ASSERT_TRUE(
        stage::stage_lines(r, "end.txt", Untracked::No, {{removed(2, "a"), added(2, "a")}}, Unstage::Yes));
    EXPECT_EQ(repo.git({"show", ":end.txt"}), "x\na");
}

// Within a run of removals followed by additions the i-th removal and the i-th addition are a pair; a
// picking of part of the run keeps the lines of both sides in the file's order. Each expected content was
// first checked with a patch written by hand through `git apply`.
TEST(StageLines, PickedPairsKeepTheFileOrder) {
    enum class Action { Stage, Unstage, Discard };
    struct Case {
        const char* name;
        std::string head;
        std::string worktree;
        Action action;
        std::vector<PickedLine> picked;
        std::string expected;  // the index, or the work tree after a discard
    };
    const std::string abcd = "a\nb\nc\nd\n", aBCd = "a\nB\nC\nd\n";
    // Git lists all removals of a run before its additions. For the first pair, turning the
    // unpicked -c into context where it stands would give -b, c, +B and so the content a c B d.
    // The rows ask for a B c d, which means that +B has to be written before c. In the same way B
    // picked alone goes right after b, its partner, and not after c.
    const Case cases[] = {
        {"stage the first pair", abcd, aBCd, Action::Stage, {removed(2, "b"), added(2, "B")}, "a\nB\nc\nd\n"},
        {"stage the second pair",
         abcd,
         aBCd,
         Action::Stage,
         {removed(3, "c"), added(3, "C")},
         "a\nb\nC\nd\n"},
        {"stage the first addition alone", abcd, aBCd, Action::Stage, {added(2, "B")}, "a\nb\nB\nc\nd\n"},
        {"stage the second addition alone", abcd, aBCd, Action::Stage, {added(3, "C")}, "a\nb\nc\nC\nd\n"},
        {"stage an addition over a longer removal run",
         abcd,
         "a\nB\nd\n",
         Action::Stage,
         {added(2, "B")},
         "a\nb\nB\nc\nd\n"},
        {"stage an addition without a pair",
         "a\nb\nd\n",
         aBCd,
         Action::Stage,
         {added(3, "C")},
         "a\nb\nC\nd\n"},
        {"stage the whole run",
         abcd,
         aBCd,
         Action::Stage,
         {removed(2, "b"), removed(3, "c"), added(2, "B"), added(3, "C")},
         aBCd},
        {"unstage the second pair",
         abcd,
         aBCd,
         Action::Unstage,
         {removed(3, "c"), added(3, "C")},
         "a\nB\nc\nd\n"},
        {"unstage the first pair",
         abcd,
         aBCd,
         Action::Unstage,
         {removed(2, "b"), added(2, "B")},
         "a\nb\nC\nd\n"},
        {"unstage the first removal alone",
         abcd,
         aBCd,
         Action::Unstage,
         {removed(2, "b")},
         "a\nb\nB\nC\nd\n"},
        {"unstage a removal without a pair",
         abcd,
         "a\nB\nd\n",
         Action::Unstage,
         {removed(3, "c")},
         "a\nB\nc\nd\n"},
        {"unstage the last pair before a missing final newline",
         "a\nb\nc",
         "a\nB\nC\n",
         Action::Unstage,
         {removed(3, "c"), added(3, "C")},
         "a\nB\nc"},
        {"stage the first pair before a missing final newline",
         "a\nb\nc",
         "a\nB\nC\n",
         Action::Stage,
         {removed(2, "b"), added(2, "B")},
         "a\nB\nc"},
        {"discard the second pair",
         abcd,
         aBCd,
         Action::Discard,
         {removed(3, "c"), added(3, "C")},
         "a\nB\nc\nd\n"},
        {"discard the first addition alone", abcd, aBCd, Action::Discard, {added(2, "B")}, "a\nC\nd\n"},
    };
    for (const Case& c : cases) {
        TempRepo repo;
        repo.commit_file("f.txt", c.head, "base");
        repo.write("f.txt", c.worktree);
        Repo r = repo.repo();
        if (c.action == Action::Discard) {
            // Discarding takes the picked changes out of the work tree by undoing them against the
            // index. An addition discarded alone disappears, and the unpicked C stays.
            auto undo = discard::discard_lines(r, "f.txt", Untracked::No, c.picked);
            ASSERT_TRUE(undo) << c.name << ": " << undo.error().full();
            EXPECT_EQ(repo.read("f.txt"), c.expected) << c.name;
            EXPECT_EQ(repo.git({"show", ":f.txt"}), c.head) << c.name << ": the index stays";
            continue;
        }
        // Staging the whole work tree first makes the diff from HEAD to the index equal to the one
        // the other actions see, so the line numbers in the table mean the same for all three.
        if (c.action == Action::Unstage) repo.git({"add", "f.txt"});
        auto done = stage::stage_lines(r, "f.txt", Untracked::No, c.picked,
                                       c.action == Action::Unstage ? Unstage::Yes : Unstage::No);
        ASSERT_TRUE(done) << c.name << ": " << done.error().full();
        EXPECT_EQ(repo.git({"show", ":f.txt"}), c.expected) << c.name;
        EXPECT_EQ(repo.read("f.txt"), c.worktree) << c.name << ": the work tree stays";
    }
}

// A file whose diff git shows through a textconv driver: the view's lines are converted ones, the
// staging diff is git's own. Where the two diffs have the same shape each picked line stands for the
// file's line at its place; where they do not, line staging says so and the index stays.
TEST(StageLines, TextConvertedFiles) {
    // Git calls a textconv command with the file name added at the end. Wrapping the pipeline in a
    // shell function and calling it last turns that name into $1. This driver changes letters and
    // no line count, so converted and raw diffs have the same shape.
    const std::string upper = R"(f() { tr a-z A-Z < "$1"; }; f)";
    const std::string shifted = R"(f() { echo converted; tr a-z A-Z < "$1"; }; f)";
    const std::string head = "alpha\nbeta\ngamma\n", worktree = "alpha\ngamma\ndelta\n";
    enum class Action { Stage, Unstage, Discard };
    struct Case {
        const char* name;
        std::string textconv;
        Action action;
        std::vector<PickedLine> picked;
        std::string expected;  // the index (the work tree after a discard), or the message
        bool refused = false;
    };
    // Raw "beta" is accepted although the shown line is "BETA", in line with unconverted_picks,
    // which passes on a pick that the shown diff doesn't hold. "BETA!" is in neither diff and so
    // ends as FILE_CHANGED. A difference in shape gives CONVERTED_LINES instead, even though the
    // pick itself fits what was shown.
    const Case cases[] = {
        {"stage a removed line", upper, Action::Stage, {removed(2, "BETA")}, "alpha\ngamma\n"},
        {"stage an added line", upper, Action::Stage, {added(3, "DELTA")}, "alpha\nbeta\ngamma\ndelta\n"},
        {"unstage a removed line",
         upper,
         Action::Unstage,
         {removed(2, "BETA")},
         "alpha\nbeta\ngamma\ndelta\n"},
        {"discard an added line", upper, Action::Discard, {added(3, "DELTA")}, "alpha\ngamma\n"},
        {"a line changed since it was shown",
         upper,
         Action::Stage,
         {removed(2, "BETA!")},
         std::string(FILE_CHANGED),
         true},
        {"a plain pick, as the view shows when the conversion fails",
         upper,
         Action::Stage,
         {removed(2, "beta")},
         "alpha\ngamma\n"},
        {"converted lines that moved",
         shifted,
         Action::Stage,
         {removed(3, "BETA")},
         std::string(CONVERTED_LINES),
         true},
        {"converted lines that moved, discarding",
         shifted,
         Action::Discard,
         {removed(3, "BETA")},
         std::string(CONVERTED_LINES),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRepo repo;
        // The attribute ties *.txt to a driver name and the config gives that driver its command.
        // Git converts when it has both, so they are set up before any diff is taken.
        repo.write(".gitattributes", "*.txt diff=conv\n");
        repo.git({"config", "diff.conv.textconv", c.textconv});
        repo.commit_file("f.txt", head, "base");
        repo.write("f.txt", worktree);
        if (c.action == Action::Unstage) repo.git({"add", "f.txt"});
        const std::string index_before = repo.git({"show", ":f.txt"});
        Repo r = repo.repo();
        Status done;
        if (c.action == Action::Discard) {
            auto undo = discard::discard_lines(r, "f.txt", Untracked::No, c.picked);
            // A successful discard returns a value for undoing it, while stage_lines returns a
            // bare status. Folding both into Status lets the checks below serve all three actions.
            done = undo ? Status{} : fail(undo.error());
        } else {
            done = stage::stage_lines(r, "f.txt", Untracked::No, c.picked,
                                      c.action == Action::Unstage ? Unstage::Yes : Unstage::No);
        }
        if (c.refused) {
            EXPECT_EQ(done ? "<no error>" : done.error().message(), c.expected);
            EXPECT_EQ(repo.git({"show", ":f.txt"}), index_before) << "the index stays";
            EXPECT_EQ(repo.read("f.txt"), worktree) << "the work tree stays";
            continue;
        }
        ASSERT_TRUE(done) << done.error().full();
        if (c.action == Action::Discard) {
            EXPECT_EQ(repo.read("f.txt"), c.expected);
        } else {
            EXPECT_EQ(repo.git({"show", ":f.txt"}), c.expected);
            EXPECT_EQ(repo.read("f.txt"), worktree) << "the work tree stays";
        }
    }
}

TEST(UnconvertedPicks, ShapesAndTexts) {
    const std::string header = "diff --git a/f b/f\n--- a/f\n+++ b/f\n";
    const std::string raw = header + "@@ -1,3 +1,3 @@\n a\n-b\r\n+c\n d\n";
    const std::string shown = header + "@@ -1,3 +1,3 @@\n A\n-B\n+C\n D\n";
    auto picks = unconverted_picks(shown, raw, std::vector{removed(2, "B"), added(2, "C"), context(1, "A")});
    ASSERT_TRUE(picks) << picks.error().full();
    // The changed lines take the raw text of the line at the same place, without the carriage
    // return that the raw b has, which is also the form partial_patch compares. The context pick
    // isn't translated: it keeps "A" although the raw line is "a".
    EXPECT_EQ(*picks, (std::vector{removed(2, "b"), added(2, "c"), context(1, "A")}));

    // Repeated picks of one line all become the line; a pick the shown diff does not hold stays.
    picks = unconverted_picks(shown, raw, std::vector{added(2, "C"), added(2, "C"), removed(2, "X")});
    ASSERT_TRUE(picks);
    EXPECT_EQ(*picks, (std::vector{added(2, "c"), added(2, "c"), removed(2, "X")}));

    // Each row departs from the raw diff in one respect: the start of the hunk, the order of line
    // kinds, or the number of hunks. In the second row the counts in the hunk header are even the
    // same, so comparing headers alone wouldn't notice the difference.
    const struct {
        const char* name;
        std::string shown;
    } other_shapes[] = {
        {"another start", header + "@@ -2,3 +2,3 @@\n A\n-B\n+C\n D\n"},
        {"another kind of line", header + "@@ -1,3 +1,3 @@\n A\n-B\n C\n+D\n"},
        {"another number of hunks", header + "@@ -1,3 +1,3 @@\n A\n-B\n+C\n D\n@@ -9,1 +9,2 @@\n E\n+F\n"},
    };
    for (const auto& c : other_shapes) {
        auto refused = unconverted_picks(c.shown, raw, std::vector{removed(2, "B")});
        EXPECT_EQ(refused ? "<no error>" : refused.error().message(), CONVERTED_LINES) << c.name;
    }
    auto binary =
        unconverted_picks(shown, header + "Binary files a/f and b/f differ\n", std::vector{removed(2, "B")});
    // A raw binary diff has no hunks to match the shown lines with. At this level the answer is
    // CONVERTED_LINES, not the message about binary files.
    EXPECT_EQ(binary ? "<no error>" : binary.error().message(), CONVERTED_LINES);
}

TEST(StageLines, RefusalsLeaveTheIndexAlone) {
    TempRepo repo;
    repo.commit_file("f.txt", "one\ntwo\n", "base");
    repo.write("f.txt", "one\ntwo\nthree\n");
    // The length is given because the literal contains a NUL, where a plain conversion would stop.
    // It counts 89, P, N, G, the NUL and 01, which is 6 bytes. Git takes a file with a NUL near
    // its start as binary.
    repo.commit_file("logo.bin", std::string("\x89PNG\0\x01", 6), "binary");
    repo.write("logo.bin", std::string("\x89PNG\0\x02", 6));
    repo.commit_file("clean.txt", "same\n", "clean");

    // The branch is made before both.txt exists, so each side adds the file with its own text and
    // the merge has to stop on it.
    repo.git({"branch", "other"});
    repo.commit_file("both.txt", "ours\n", "ours");
    repo.checkout("other");
    repo.commit_file("both.txt", "theirs\n", "theirs");
    repo.checkout("main");
    repo.write("f.txt", "one\ntwo\nthree\n");
    ASSERT_FALSE(repo.merge("other"));

    struct Case {
        const char* name;
        std::string path;
        std::vector<PickedLine> picked;
        Unstage unstage;
        std::string message;
    };
    // An empty diff is reported before the picks are looked up, so clean.txt and the unstaging of
    // f.txt say that nothing is left to do, rather than FILE_CHANGED. A picking with context alone
    // gets a message of its own.
    const Case cases[] = {
        {"edited since shown", "f.txt", {added(3, "three!")}, Unstage::No, std::string(FILE_CHANGED)},
        {"line no longer a change", "f.txt", {added(2, "two")}, Unstage::No, std::string(FILE_CHANGED)},
        {"only context picked", "f.txt", {context(1, "one")}, Unstage::No, std::string(NO_CHANGES_PICKED)},
        {"binary", "logo.bin", {added(1, "x")}, Unstage::No, "A binary file can only be staged whole"},
        {"conflicted",
         "both.txt",
         {added(1, "ours")},
         Unstage::No,
         "This file has conflicts; stage it whole once they're resolved"},
        {"nothing staged",
         "f.txt",
         {added(3, "three")},
         Unstage::Yes,
         "f.txt has nothing to unstage any more"},
        {"nothing to stage",
         "clean.txt",
         {added(1, "same")},
         Unstage::No,
         "clean.txt has nothing to stage any more"},
    };
    // One snapshot of the whole index serves all rows, conflict stages included. It is compared
    // after the loop, so a write by any of the refused calls would show, also on a path other than
    // the row's own.
    const std::string before = index_of(repo);
    for (const Case& c : cases) {
        auto result = stage::stage_lines(repo.repo(), c.path, Untracked::No, c.picked, c.unstage);
        EXPECT_EQ(result ? "<no error>" : result.error().message(), c.message) << c.name;
    }
    EXPECT_EQ(index_of(repo), before);
}

TEST(StageLines, UntrackedFileGetsOnlyItsPickedLines) {
    TempRepo repo;
    repo.commit_file("base", "b\n", "base");
    repo.write_executable("run.sh", "l1\nl2\nl3\nl4\nl5\n");
    Repo r = repo.repo();
    // An untracked file is new as a whole, so the numbers count the lines of the file itself. The
    // context line and the removal are ignored, the second l3 counts once, and the order of the
    // picks doesn't matter: 3, 1, 3 gives l1 and l3.
    std::vector<PickedLine> picked{added(3, "l3"), context(2, "l2"), removed(4, "l4"), added(1, "l1"),
                                   added(3, "l3")};
    auto staged = stage::stage_lines(r, "run.sh", Untracked::Yes, picked, Unstage::No);
    ASSERT_TRUE(staged) << staged.error().full();
    // The new index entry takes its mode from the file's executable bit, even though only part of
    // the content is staged.
    EXPECT_EQ(repo.git({"ls-files", "-s", "--", "run.sh"}).substr(0, 6), "100755");
    EXPECT_EQ(repo.git({"show", ":run.sh"}), "l1\nl3\n");
    EXPECT_EQ(repo.read("run.sh"), "l1\nl2\nl3\nl4\nl5\n");

    // The last line of a file without a final newline keeps that lack; a plain file gets 100644.
    repo.write("tail.txt", "a\nb");
    ASSERT_TRUE(stage::stage_lines(r, "tail.txt", Untracked::Yes, {{added(2, "b")}}, Unstage::No));
    EXPECT_EQ(repo.git({"show", ":tail.txt"}), "b");
    EXPECT_EQ(repo.git({"ls-files", "-s", "--", "tail.txt"}).substr(0, 6), "100644");
}

TEST(StageLines, UntrackedRefusals) {
    TempRepo repo;
    repo.commit_file("base", "b\n", "base");
    repo.write("new.txt", "one\ntwo\n");
    struct Case {
        const char* name;
        std::string path;
        std::vector<PickedLine> picked;
        Unstage unstage;
        std::string message;
    };
    const Case cases[] = {
        {"unstaging", "new.txt", {added(1, "one")}, Unstage::Yes, "new.txt isn't staged"},
        {"past the end", "new.txt", {added(3, "")}, Unstage::No, std::string(FILE_CHANGED)},
        {"line zero", "new.txt", {added(0, "")}, Unstage::No, std::string(FILE_CHANGED)},
        {"text differs", "new.txt", {added(2, "TWO")}, Unstage::No, std::string(FILE_CHANGED)},
        {"no added line",
         "new.txt",
         {context(1, "one"), removed(2, "two")},
         Unstage::No,
         std::string(NO_CHANGES_PICKED)},
        {"gone", "missing.txt", {added(1, "one")}, Unstage::No, "couldn't read missing.txt"},
        {"outside the work tree", "../x", {added(1, "one")}, Unstage::No, "couldn't read ../x"},
    };
    for (const Case& c : cases) {
        auto result = stage::stage_lines(repo.repo(), c.path, Untracked::Yes, c.picked, c.unstage);
        // This has to be fatal, since the next line reads the error, which a success doesn't have.
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
    // A refused call mustn't leave an entry for new.txt in the index, not even an empty one.
    EXPECT_EQ(repo.git({"ls-files"}), "base\n");
}

// Here stage_lines takes the staged diff on its own, so the test covers the whole way from git's
// header with its tab to the entry that stays in the index.
TEST(StageLines, PartialUnstageOfANewFileWithASpaceKeepsIt) {
    TempRepo repo;
    repo.commit_file("base", "b\n", "base");
    repo.write("my file.txt", "one\ntwo\nthree\n");
    repo.git({"add", "--", "my file.txt"});
    auto result =
        stage::stage_lines(repo.repo(), "my file.txt", Untracked::No, {{added(2, "two")}}, Unstage::Yes);
    ASSERT_TRUE(result) << result.error().full();
    EXPECT_EQ(repo.git({"show", ":my file.txt"}), "one\nthree\n");
}

TEST(StagePaths, PathsAreLiteral) {
    TempRepo repo;
    repo.commit_file("base", "b\n", "base");
    // To git a leading colon starts pathspec magic, and the rest reads as a glob. As a glob the
    // name would also match ":xa", with * taking nothing and [ab] taking the a. The sibling file
    // is there to expose such a match.
    repo.write(":x*[ab]", "pattern\n");
    repo.write(":xa", "sibling\n");
    ASSERT_TRUE(stage::stage_paths(repo.repo(), std::vector<std::string>{":x*[ab]"}));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), ":x*[ab]\n");

    ASSERT_TRUE(stage::unstage_paths(repo.repo(), std::vector<std::string>{":x*[ab]"}));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
}

TEST(StagePaths, StagesChangesNewFilesAndDeletions) {
    TempRepo repo;
    repo.commit_file("gone.txt", "g\n", "base");
    repo.commit_file("kept.txt", "k\n", "more");
    repo.remove("gone.txt");
    repo.write("kept.txt", "k2\n");
    repo.write("new.txt", "n\n");
    Repo r = repo.repo();
    ASSERT_TRUE(stage::stage_paths(r, std::vector<std::string>{"gone.txt", "kept.txt", "new.txt"}));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-status"}), "D\tgone.txt\nM\tkept.txt\nA\tnew.txt\n");
    // kept.txt isn't named, so its change stays staged. Unstaging brings the deleted file's entry
    // back and drops the entry of the new file.
    ASSERT_TRUE(stage::unstage_paths(r, std::vector<std::string>{"gone.txt", "new.txt"}));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-status"}), "M\tkept.txt\n");

    auto missing = stage::stage_paths(r, std::vector<std::string>{"nowhere.txt"});
    ASSERT_FALSE(missing);
    // The message is git's own without its leading "fatal: ", and it shows that the path was
    // passed with the literal marker.
    EXPECT_EQ(missing.error().message(), "pathspec ':(literal)nowhere.txt' did not match any files");
}

// An empty list must not reach git at all: "add -A" with no path after it stages the whole work
// tree, so skipping the call is part of the result and not just a saving.
TEST(StagePaths, EmptyListsRunNothing) {
    testing::FakeGitScope fake;
    Repo repo("/", "/.git", "/.git");
    EXPECT_TRUE(stage::stage_paths(repo, {}));
    EXPECT_TRUE(stage::run_in_batches(repo, "add", "-A", {}));
    EXPECT_TRUE(stage::unresolve(repo, {}));
    EXPECT_EQ(fake.runs(), 0u);
}

TEST(StagePaths, BatchesCarryLiteralPathsAfterTheSeparator) {
    testing::FakeGitScope fake;
    Repo repo("/", "/.git", "/.git");
    // Enough long paths for two command lines.
    std::vector<std::string> paths;
    // 600 names of a little over 500 bytes make roughly 305,000 bytes, which the batching has to
    // split. The leading dash makes each name look like an option.
    for (int i = 0; i < 600; ++i) paths.push_back("-dir/" + std::string(500, 'p') + std::to_string(i));
    ASSERT_TRUE(stage::run_in_batches(repo, "restore", "--staged", paths));
    // No resolve-undo record for "-n" (the fake lists none), so update-index rebuilds it.
    ASSERT_TRUE(stage::unresolve(repo, std::vector<std::string>{"-n"}));
    auto calls = fake.calls();
    // Two restore batches, then one query for the resolve-undo record and one update-index.
    ASSERT_EQ(calls.size(), 4u);
    size_t seen = 0;
    for (size_t i = 0; i < 2; ++i) {
        auto w = words(calls[i]);
        // Three fixed words and at least one path. This protects the begin() + 3 below and also
        // rules out a batch without paths.
        ASSERT_GE(w.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(w.begin(), w.begin() + 3),
                  (std::vector<std::string>{"restore", "--staged", "--"}));
        // seen runs on from the first batch into the second, so the check covers order, repeats
        // and gaps across the split as well as the literal marker on each path.
        for (size_t j = 3; j < w.size(); ++j) EXPECT_EQ(w[j], ":(literal)" + paths[seen++]);
    }
    EXPECT_EQ(seen, paths.size());
    EXPECT_EQ(words(calls[2]),
              (std::vector<std::string>{"ls-files", "--resolve-undo", "-z", "--", ":(literal)-n"}));
    // update-index takes file names and not pathspecs, so the name goes in bare, without the
    // :(literal) marker that the other commands get.
    EXPECT_EQ(words(calls[3]), (std::vector<std::string>{"update-index", "--unresolve", "-n"}));
}

TEST(StageAll, WithoutConflictsOneCall) {
    testing::FakeGitScope fake;
    Repo repo("/", "/.git", "/.git");
    ASSERT_TRUE(stage::stage_all(repo));
    auto calls = fake.calls();
    // The question about unmerged files has to come first, because "add -A" would record a
    // conflicted file as resolved. The fake reports none, so a single add without paths is enough.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(words(calls[0]), (std::vector<std::string>{"ls-files", "--unmerged", "-z"}));
    EXPECT_EQ(words(calls[1]), (std::vector<std::string>{"add", "-A"}));
}

TEST(StageAll, UnreadableConflictsStageNothing) {
    // If git cannot say which files are in conflict, "add -A" could mark a conflict resolved.
    testing::FakeGitScope fake("", 1);
    Repo repo("/", "/.git", "/.git");
    EXPECT_FALSE(stage::stage_all(repo));
    EXPECT_FALSE(stage::unstage_all(repo));
    // Queries are allowed, writes are not. Any command that changes the index would appear here
    // with another first word.
    for (const auto& call : fake.calls()) EXPECT_EQ(words(call)[0], "ls-files");
}

// A merge of `other` into main that leaves the `conflicting` files in conflict; f.txt merges cleanly.
void conflicted_merge(const TempRepo& repo, const std::vector<std::string>& conflicting = {"both.txt"}) {
    for (const auto& path : conflicting) repo.write(path, "base\n");
    repo.write("f.txt", "f\n");
    repo.commit("base");
    // The branch leaves from the commit that holds the base text, so both sides change the same
    // version and each conflicting file ends with all three stages.
    repo.branch("other");
    for (const auto& path : conflicting) repo.write(path, "ours\n");
    repo.commit("ours");
    repo.checkout("other");
    for (const auto& path : conflicting) repo.write(path, "theirs\n");
    // This file is changed on the other branch alone, so the merge stages it without a conflict
    // and gives the unstaging tests a merged change to take back.
    repo.write("f.txt", "f from other\n");
    repo.commit("theirs");
    repo.checkout("main");
    ASSERT_FALSE(repo.merge("other"));
}

// Returns the stage digits of a path in order: "123" is a full conflict, "0" a normal or resolved
// entry, and an empty string means the path isn't in the index. In ls-files -s a line starts with
// 6 characters of mode, a space, 40 of object id and a space, so the digit is at position 48. The
// length test also skips the empty piece after the last newline.
std::string stages_of(const TempRepo& repo, const std::string& path) {
    std::string out;
    for (auto line : text::split(repo.git({"ls-files", "-s", "--", path}), '\n')) {
        if (line.size() > 48) out += line[48];
    }
    return out;
}

TEST(StageAll, DuringAMergeLeavesTheConflict) {
    TempRepo repo;
    conflicted_merge(repo);
    repo.write("f.txt", "edited during the merge\n");
    repo.write("new.txt", "n\n");
    repo.write("both.txt", "edited\n");
    ASSERT_TRUE(stage::stage_all(repo.repo()));
    // The file was edited after the merge stopped, and staging it would have replaced the three
    // stages with a single entry at stage 0. That is left to an explicit staging of the path.
    EXPECT_EQ(stages_of(repo, "both.txt"), "123");
    EXPECT_EQ(repo.git({"show", ":f.txt"}), "edited during the merge\n");
    EXPECT_EQ(repo.git({"show", ":new.txt"}), "n\n");
}

TEST(UnstageAll, DuringAMerge) {
    TempRepo repo;
    conflicted_merge(repo, {"both.txt", "second.txt"});
    repo.write("second.txt", "settled\n");
    repo.git({"add", "--", "second.txt"});
    repo.write("new.txt", "n\n");
    repo.git({"add", "--", "new.txt"});

    auto unstaged = stage::unstage_all(repo.repo());
    ASSERT_TRUE(unstaged) << unstaged.error().full();
    // Resetting the index to HEAD would put one plain entry in place of the stages. Unstaging
    // everything has to step around files still in conflict.
    EXPECT_EQ(stages_of(repo, "both.txt"), "123");
    EXPECT_EQ(stages_of(repo, "second.txt"), "123") << "the resolved conflict comes back";
    EXPECT_EQ(repo.git({"ls-files", "--", "new.txt"}), "");
    EXPECT_EQ(repo.git({"show", ":f.txt"}), "f\n") << "the merged change is unstaged";
    // The stages come back in the index alone; the text the user settled on stays in the file.
    EXPECT_EQ(repo.read("second.txt"), "settled\n");
}

TEST(UnstagePaths, ResolvedConflictSpelledOtherwiseGetsItsStagesBack) {
    // Git's record of the resolved conflict holds the path as both.txt. A leading ./, a trailing
    // slash or a doubled slash has to be cleaned away before the comparison, or the path would be
    // unstaged as an ordinary change.
    for (const char* spelling : {"./both.txt", "both.txt/", ".//both.txt"}) {
        TempRepo repo;
        conflicted_merge(repo);
        repo.write("both.txt", "settled\n");
        repo.git({"add", "--", "both.txt"});
        auto unstaged = stage::unstage_paths(repo.repo(), std::vector<std::string>{spelling});
        ASSERT_TRUE(unstaged) << spelling << ": " << unstaged.error().full();
        EXPECT_EQ(stages_of(repo, "both.txt"), "123") << spelling;
        EXPECT_EQ(repo.read("both.txt"), "settled\n") << spelling;
    }
}

TEST(UnstagePaths, ResolvedConflictGetsItsStagesBack) {
    // Named like an option: update-index must still take it as a path.
    TempRepo repo;
    conflicted_merge(repo, {"-n"});
    repo.write("-n", "settled\n");
    repo.git({"add", "--", "-n"});
    // Stage 0 alone proves that the conflict was really resolved beforehand. Otherwise the later
    // "123" could simply be left over from the merge.
    ASSERT_EQ(stages_of(repo, "-n"), "0");
    // One call mixes both kinds of path: -n was in conflict and gets its stages back, while f.txt
    // merged cleanly and returns to HEAD's content.
    auto unstaged = stage::unstage_paths(repo.repo(), std::vector<std::string>{"-n", "f.txt"});
    ASSERT_TRUE(unstaged) << unstaged.error().full();
    EXPECT_EQ(stages_of(repo, "-n"), "123");
    EXPECT_EQ(repo.git({"show", ":f.txt"}), "f\n");
}

// f.txt in conflict with one side deleting it (or, with no deleter, a cherry-picked content conflict),
// then resolved by `git add` of `resolution` or, when there is none, `git rm`.
struct ResolvedConflict {
    std::string name;
    std::string deleter;  // "theirs", "ours" or ""
    // No value means resolved by removal, which is a different thing from a file resolved to empty
    // content.
    std::optional<std::string> resolution;
    std::string stages;  // the conflict's stages, back after unstaging
};

// Builds the conflict, checks its stages and resolves it. Stage 1 is the base, 2 is ours and 3 is
// theirs, so a deletion by them leaves "12" and one by us leaves "13". A failed assertion returns
// from this function alone, so the caller has to ask whether one happened.
void resolve_conflict(const TempRepo& repo, const ResolvedConflict& c) {
    repo.commit_file("f.txt", "base\n", "base");
    repo.branch("other");
    if (c.deleter == "ours")
        repo.git({"rm", "-q", "--", "f.txt"});
    else
        repo.write("f.txt", "ours\n");
    repo.commit("ours");
    repo.checkout("other");
    if (c.deleter == "theirs")
        repo.git({"rm", "-q", "--", "f.txt"});
    else
        repo.write("f.txt", "theirs\n");
    repo.commit("theirs");
    repo.checkout("main");
    // A cherry-pick that stops leaves the same kind of conflict as a merge, but no MERGE_HEAD, so
    // this branch covers a restore that can't rely on one.
    if (c.deleter.empty())
        ASSERT_NE(repo.git_raw({"cherry-pick", "other"}).status, 0);
    else
        ASSERT_FALSE(repo.merge("other"));
    ASSERT_EQ(stages_of(repo, "f.txt"), c.stages);
    if (c.resolution) {
        repo.write("f.txt", *c.resolution);
        repo.git({"add", "--", "f.txt"});
    } else {
        repo.git({"rm", "-q", "--", "f.txt"});
    }
    // Unstaging depends on git's record of the resolved path, so the record has to exist before a
    // test may draw any conclusion from its result.
    ASSERT_EQ(paths::resolved_paths(repo.repo()), std::vector<std::string>{"f.txt"});
}

TEST(Unstage, ResolvedConflictComesBackWhicheverWayItWasResolved) {
    // update-index --unresolve rebuilds a path resolved by removal from HEAD and MERGE_HEAD, so it fails
    // where a side deleted the file, and does nothing at all without a MERGE_HEAD (a cherry-pick).
    const ResolvedConflict cases[] = {
        {"their deletion, kept by add", "theirs", "settled\n", "12"},
        {"their deletion, taken by rm", "theirs", std::nullopt, "12"},
        {"our deletion, kept by add", "ours", "settled\n", "13"},
        {"our deletion, taken by rm", "ours", std::nullopt, "13"},
        {"cherry-pick, kept by add", "", "settled\n", "123"},
        {"their deletion, our side kept unchanged", "theirs", "ours\n", "12"},
    };
    // In the last row the resolution equals our side, which is HEAD's content. Comparing the index
    // with HEAD shows no change there, so the path has to be found through the record of resolved
    // conflicts.
    for (const auto& c : cases) {
        for (bool all : {false, true}) {
            SCOPED_TRACE(c.name + (all ? ", unstage all" : ", unstage the path"));
            TempRepo repo;
            resolve_conflict(repo, c);
            // The fatal assertions in resolve_conflict don't stop this test, so it leaves here
            // instead of judging a repository that was set up halfway.
            if (::testing::Test::HasFatalFailure()) return;
            auto unstaged = all ? stage::unstage_all(repo.repo())
                                : stage::unstage_paths(repo.repo(), std::vector<std::string>{"f.txt"});
            ASSERT_TRUE(unstaged) << unstaged.error().full();
            EXPECT_EQ(stages_of(repo, "f.txt"), c.stages);
            // With the stages back the path counts as in conflict again, so it must no longer be
            // listed as resolved.
            EXPECT_TRUE(paths::resolved_paths(repo.repo()).empty());
            // After a resolution by rm the stages return but the file doesn't: unstaging must not
            // write to the work tree in either case.
            if (c.resolution)
                EXPECT_EQ(repo.read("f.txt"), *c.resolution) << "the work tree is left alone";
            else
                EXPECT_FALSE(std::filesystem::exists(repo / "f.txt"));
            // Resolved again, it can be put back again.
            repo.git({"add", "-A", "--", "f.txt"});
            // Staging the path with -A takes the file if it exists and its deletion if it doesn't,
            // so both kinds of row are resolved anew. The second unstaging shows that the first
            // one didn't use up the way back.
            ASSERT_TRUE(stage::unstage_paths(repo.repo(), std::vector<std::string>{"f.txt"}));
            EXPECT_EQ(stages_of(repo, "f.txt"), c.stages);
        }
    }
}

TEST(UnstageAll, BeforeTheFirstCommit) {
    TempRepo repo;
    repo.write("a.txt", "a\n");
    repo.write("dir/b.txt", "b\n");
    repo.git({"add", "-A"});
    Repo r = repo.repo();
    // There is no HEAD yet to restore an entry from, so unstaging means dropping the path from the
    // index. The other path has to stay staged.
    ASSERT_TRUE(stage::unstage_paths(r, std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(repo.git({"ls-files"}), "dir/b.txt\n");
    ASSERT_TRUE(stage::unstage_all(r));
    EXPECT_EQ(repo.git({"ls-files"}), "");
    // The files exist nowhere else at this point, with no commit to bring them back, so dropping
    // their entries must leave the work tree alone.
    EXPECT_EQ(repo.read("a.txt"), "a\n");
    EXPECT_EQ(repo.read("dir/b.txt"), "b\n");
}

TEST(UnstageAll, PlainResetWithoutAnOperation) {
    TempRepo repo;
    repo.commit_file("f.txt", "f\n", "base");
    repo.write("f.txt", "g\n");
    repo.write("new.txt", "n\n");
    repo.git({"add", "-A"});
    // With no conflicts to protect, the whole index goes back to HEAD in one call: the edit of
    // f.txt is unstaged and new.txt is untracked again.
    ASSERT_TRUE(stage::unstage_all(repo.repo()));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
    EXPECT_EQ(repo.read("f.txt"), "g\n");
}

}  // namespace
}  // namespace tavrine::stage
