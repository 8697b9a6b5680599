/*
 * Checks the patch parser from its small parts up: header paths, quoted names, side paths, hunk
 * headers and Latin-1 decoding, then the Grammar that turns whole patches into FileDiff values. A
 * Grammar is given one line at a time without its newline, hands each finished file to its
 * callback, and is told by end() that the input is over. Patches come from a shared catalogue or
 * from literals in the tests. The tests of DiffLines and of the side accessors cover the model the
 * parser fills: its storage, its copies and its line numbers.
 */
#include "diff/parse.h"

#include <gtest/gtest.h>

#include <utility>

#include "patches.h"
#include "temp_repo.h"

namespace tavrine::diff {
namespace {

namespace patches = testing::patches;
using testing::TempRepo;
using Paths = std::optional<std::pair<std::string, std::string>>;

TEST(SplitGitHeaderPaths, Cases) {
    struct Case {
        const char* name;
        std::string text;
        Paths expected;
    };
    // Without quotes nothing says where the first path ends. "a/dir b/file b/dir b/file" holds "
    // b/" three times and is cut where both halves name the same path; in a rename the halves
    // differ, and " b/" has to show the place. A quoted path ends at its closing quote, so one
    // that is never closed gives no result.
    const Case cases[] = {
        {"same path", "a/src/main.cpp b/src/main.cpp", std::pair{"src/main.cpp", "src/main.cpp"}},
        {"same path holding \" b/\"", "a/dir b/file b/dir b/file", std::pair{"dir b/file", "dir b/file"}},
        {"rename", "a/old b/new", std::pair{"old", "new"}},
        {"both quoted", "\"a/\\303\\251\" \"b/\\303\\251\"", std::pair{"\xC3\xA9", "\xC3\xA9"}},
        {"old quoted only", "\"a/t\\tx\" b/plain", std::pair{"t\tx", "plain"}},
        {"escaped quote inside", "\"a/q\\\"x\" \"b/q\\\"x\"", std::pair{"q\"x", "q\"x"}},
        {"quoted without its end", "\"a/open b/open", std::nullopt},
        {"quoted then nothing", "\"a/x\"", std::pair{"x", ""}},
        {"no b/ at all", "a/x c/x y", std::nullopt},
        {"halves split inside a character", "a/\xC3\xA9 b/\xC3\xA9", std::pair{"\xC3\xA9", "\xC3\xA9"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_git_header_paths(c.text), c.expected) << c.name;
}

TEST(Unquote, Cases) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Octal escapes stand for bytes, not characters: \303 and \251 must be put together before
    // they can be read as é. Text is unquoted only when it has both an opening and a closing
    // quote, and a single quote character cannot be both. The last quote counts as the closing one
    // even after a backslash.
    const Case cases[] = {
        {"plain", "plain"},
        {"\"\\303\\251\"", "\xC3\xA9"},
        {"\"\\a\\b\\f\\n\\r\\t\\v\"", "\a\b\f\n\r\t\v"},
        {"\"\\\\ and \\\"\"", "\\ and \""},
        {"\"\\38xy\"", "?y"},    // 8 is not octal: the three characters are consumed, "?" stands for them
        {"\"\\777\"", "?"},      // above 255
        {"\"\\1\"", "\x01"},     // fewer than three characters left
        {"\"end\\\"", "end\\"},  // a backslash as the last byte stays
        {"\"\\377\"", "\xEF\xBF\xBD"},  // a lone invalid byte becomes U+FFFD
        {"\"", "\""},
        {"\"x", "\"x"},
    };
    for (const Case& c : cases) EXPECT_EQ(unquote(c.text), c.expected) << c.text;
}

TEST(ParseSidePath, TrailingTabsDevNullAndPrefix) {
    // Git ends a ---/+++ path that holds a blank with a tab, which is not part of the name. The
    // prefix is removed only where it is present, so "c/other" stays whole, and /dev/null means
    // that the side has no file.
    EXPECT_EQ(parse_side_path("a/with blank.txt\t", "a/"), "with blank.txt");
    EXPECT_EQ(parse_side_path("/dev/null", "a/"), std::nullopt);
    EXPECT_EQ(parse_side_path("\"b/t\\tx\"", "b/"), "t\tx");
    EXPECT_EQ(parse_side_path("c/other", "b/"), "c/other");
}

TEST(ParseHunkHeader, Cases) {
    struct Case {
        std::string text;
        std::optional<HunkHeader> expected;
    };
    const Case cases[] = {
        {"-1,3 +1,4 @@ int main()", HunkHeader{1, 3, 1, 4, "int main()"}},
        {"-0,0 +1 @@", HunkHeader{0, 0, 1, 1, ""}},
        {"-5 +7 @@   \tsection", HunkHeader{5, 1, 7, 1, "section"}},
        {"-+2,+3 +4,5 @@", HunkHeader{2, 3, 4, 5, ""}},
        {"-1,2 +1,2", HunkHeader{1, 2, 1, 2, ""}},
        {"+1,2 -1,2 @@", std::nullopt},
        {"-1,x +1 @@", std::nullopt},
        {"-1 @@", std::nullopt},
        {"-4294967296 +1 @@", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_hunk_header(c.text), c.expected) << c.text;
}

TEST(DecodeLatin1, EveryByteIsItsOwnCharacter) {
    EXPECT_EQ(decode_latin1("caf\xE9"), "caf\xC3\xA9");
    // Bytes below 0x80 stay one byte and the others become two, so these 4 bytes become 6. The
    // lengths are given because the strings begin with a NUL.
    EXPECT_EQ(decode_latin1(std::string("\x00\x7F\x80\xFF", 4)), std::string("\x00\x7F\xC2\x80\xC3\xBF", 6));
}

// One file parsed from a catalogue patch.
FileDiff only_file(const patches::Patch& patch) {
    auto files = patches::parse(patch.text);
    // An ASSERT cannot be used in a function that returns a value, so a wrong count is only
    // recorded here, and the return below avoids reading the first element of an empty list.
    EXPECT_EQ(files.size(), 1u) << patch.name;
    return files.empty() ? FileDiff{} : files[0];
}

TEST(Grammar, NoNewlineMarksAndCarriageReturns) {
    FileDiff missing = only_file(patches::MISSING_FINAL_NEWLINE);
    ASSERT_EQ(missing.hunks.size(), 1u);
    const DiffLines& lines = missing.hunks[0].lines;
    ASSERT_EQ(lines.size(), 4u);
    // The text is "b" on both sides. Only the missing newline tells the two lines apart, so the
    // mark has to land on the removed line and not on the added one.
    EXPECT_EQ(lines[1], (DiffLine{"b", 2, std::nullopt, true, LineKind::Removed}));
    EXPECT_EQ(lines[2], (DiffLine{"b", std::nullopt, 2, false, LineKind::Added}));
    EXPECT_EQ(lines[3], (DiffLine{"three", std::nullopt, 3, true, LineKind::Added}));

    FileDiff both = only_file(patches::NO_NEWLINE_BOTH_SIDES);
    EXPECT_TRUE(both.hunks[0].lines[1].no_newline);
    EXPECT_TRUE(both.hunks[0].lines[2].no_newline);
    EXPECT_FALSE(both.hunks[0].lines[0].no_newline);

    FileDiff dos = only_file(patches::CRLF);
    for (const DiffLine& line : dos.hunks[0].lines) EXPECT_FALSE(line.text.ends_with('\r')) << line.text;
    EXPECT_EQ(dos.hunks[0].lines[2].text, "TWO");

    auto files =
        patches::parse("diff --git a/x b/x\n@@ -1,3 +1,3 @@\n-a\n\\ No newline at end of file\n+\r\n \n+b\n");
    ASSERT_EQ(files.size(), 1u);
    const DiffLines& mid = files[0].hunks[0].lines;
    ASSERT_EQ(mid.size(), 4u);
    EXPECT_TRUE(mid[0].no_newline);  // a mark in the middle of a hunk
    EXPECT_EQ(mid[1], (DiffLine{"", std::nullopt, 1, false, LineKind::Added}));  // "+" and CR only
    EXPECT_EQ(mid[2], (DiffLine{"", 2, 2, false, LineKind::Context}));           // an empty context line
}

// A file that reaches the line count hands a copy of what was read of it over, once and only when asked
// for; the file itself still ends whole, and a shorter file hands nothing over.
TEST(Grammar, FirstPartOfALargeFileIsHandedOverOnceWhenWanted) {
    std::string text =
        "diff --git a/short.txt b/short.txt\n@@ -1,2 +1,2 @@\n-a\n+b\n c\n"
        "diff --git a/big.txt b/big.txt\nnew file mode 100644\n--- /dev/null\n+++ b/big.txt\n"
        "@@ -0,0 +1,8 @@\n";
    for (int i = 1; i <= 8; ++i) text += "+line " + std::to_string(i) + "\n";
    text += "diff --git a/two.txt b/two.txt\n@@ -1,2 +1,2 @@\n x\n-y\n+z\n@@ -10,2 +10,2 @@\n p\n-q\n+r\n";
    for (bool wanted : {true, false}) {
        std::vector<FileDiff> files, parts;
        int asked = 0;
        Grammar grammar([&](FileDiff file) { files.push_back(std::move(file)); });
        // The first callback is asked when a file reaches 5 lines, and the second gets the copy
        // only if the answer was yes. The question comes up in both rounds, so `asked` ends at 2
        // even when nothing is wanted.
        grammar.set_partial(
            5, [&] { return ++asked, wanted; }, [&](FileDiff part) { parts.push_back(std::move(part)); });
        std::string_view rest = text;
        while (!rest.empty()) {
            // Every line of `text` ends in a newline, and the loop depends on it: with none left
            // to find, nl + 1 would wrap to 0 and `rest` would never shrink.
            size_t nl = rest.find('\n');
            grammar.line(rest.substr(0, nl));
            rest.remove_prefix(nl + 1);
        }
        grammar.end();
        ASSERT_EQ(files.size(), 3u);
        EXPECT_EQ(files[1].added, 8u);
        EXPECT_EQ(files[1].hunks[0].lines.size(), 8u);
        // big.txt reaches 5 lines; two.txt reaches 5 lines in its second hunk.
        EXPECT_EQ(asked, 2);
        if (!wanted) {
            EXPECT_TRUE(parts.empty());
            continue;
        }
        ASSERT_EQ(parts.size(), 2u);
        const FileDiff& big = parts[0];
        EXPECT_EQ(big.path(), "big.txt");
        EXPECT_EQ(big.status, FileStatus::Added);
        EXPECT_EQ(big.new_mode, "100644");
        ASSERT_EQ(big.hunks.size(), 1u);
        EXPECT_EQ(big.hunks[0].new_count, 8u);  // the header's count, though fewer lines were read
        ASSERT_EQ(big.hunks[0].lines.size(), 5u);
        EXPECT_EQ(big.hunks[0].lines[4], (DiffLine{"line 5", std::nullopt, 5, false, LineKind::Added}));
        EXPECT_EQ(big.added, 5u);
        // Lines are counted across the hunks of a file: 3 in the first and 2 in the second make 5,
        // so the copy stops at "-q" and does not have "+r".
        const FileDiff& two = parts[1];
        ASSERT_EQ(two.hunks.size(), 2u);
        EXPECT_EQ(two.hunks[0].lines.size(), 3u);
        ASSERT_EQ(two.hunks[1].lines.size(), 2u);
        EXPECT_EQ(two.hunks[1].lines[1].text, "q");
    }
}

TEST(Grammar, HeadersOfEachKindOfChange) {
    FileDiff added = only_file(patches::ADDED_FILE);
    EXPECT_EQ(added.status, FileStatus::Added);
    EXPECT_EQ(added.old_path, std::nullopt);
    EXPECT_EQ(added.new_path, "hello.txt");
    EXPECT_EQ(added.old_id, std::nullopt);
    EXPECT_EQ(added.new_id, "94954abda49de8615a048f8d2e64b5de848e27a1");
    EXPECT_EQ(added.new_mode, "100644");
    EXPECT_EQ(added.old_mode, std::nullopt);
    EXPECT_EQ(added.added, 2u);
    EXPECT_EQ(added.hunks[0].lines[0].new_line, 1u);

    FileDiff deleted = only_file(patches::DELETED_FILE);
    EXPECT_EQ(deleted.status, FileStatus::Deleted);
    EXPECT_EQ(deleted.new_path, std::nullopt);
    EXPECT_EQ(deleted.old_mode, "100644");
    EXPECT_EQ(deleted.new_id, std::nullopt);
    EXPECT_EQ(deleted.removed, 2u);

    // An empty file has no hunk and no ---/+++ lines, so its status has to come from the header
    // lines alone.
    FileDiff empty = only_file(patches::EMPTY_FILE);
    EXPECT_EQ(empty.status, FileStatus::Added);
    EXPECT_TRUE(empty.hunks.empty());

    // A pure rename has no content lines at all; both paths and the similarity come from its
    // header.
    FileDiff renamed = only_file(patches::RENAME);
    EXPECT_EQ(renamed.status, FileStatus::Renamed);
    EXPECT_EQ(renamed.old_path, "old.txt");
    EXPECT_EQ(renamed.new_path, "new.txt");
    EXPECT_EQ(renamed.similarity, 100);
    EXPECT_TRUE(renamed.hunks.empty());

    FileDiff mode = only_file(patches::MODE_CHANGE);
    EXPECT_EQ(mode.status, FileStatus::ModeChanged);
    EXPECT_EQ(mode.old_mode, "100644");
    EXPECT_EQ(mode.new_mode, "100755");

    FileDiff binary = only_file(patches::BINARY);
    EXPECT_TRUE(binary.binary);
    EXPECT_TRUE(binary.hunks.empty());
    EXPECT_EQ(binary.file_type, (binary::FileType{"Binary data", binary::Category::Other}));

    FileDiff quoted = only_file(patches::QUOTED_PATHS);
    EXPECT_EQ(quoted.old_path, "tab\there/\xC3\xA9.txt");
    EXPECT_EQ(quoted.new_path, "tab\there/\xC3\xA9.txt");
    EXPECT_EQ(quoted.hunks[0].old_count, 1u);
}

TEST(Grammar, IndexLineIdsAndModes) {
    // An all-zero id stands for a side without a blob and is read as no id. The mode at the end of
    // an index line holds for both sides, but it only fills in what no mode line has set. A
    // similarity of 300% is not a possible percentage and is dropped.
    auto files = patches::parse(
        "diff --git a/x b/x\nindex 0000000000000000000000000000000000000000..abc 100644\n"
        "diff --git a/y b/y\nold mode 100644\nnew mode 100755\nindex 1..2 100644\n"
        "diff --git a/z b/z\nsimilarity index 300%\n");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].old_id, std::nullopt);
    EXPECT_EQ(files[0].new_id, "abc");
    EXPECT_EQ(files[0].old_mode, "100644");
    EXPECT_EQ(files[0].new_mode, "100644");
    EXPECT_EQ(files[1].new_mode, "100755");  // mode lines come first and win
    EXPECT_EQ(files[1].status, FileStatus::ModeChanged);
    EXPECT_EQ(files[2].similarity, std::nullopt);
}

TEST(Grammar, ContentOnTheLinesItself) {
    // One line that is not UTF-8 marks the whole file, but only that line's text is decoded.
    FileDiff latin = only_file(patches::LATIN1_LINE);
    EXPECT_TRUE(latin.not_utf8);
    EXPECT_EQ(latin.hunks[0].lines[0].text, "tea");
    EXPECT_EQ(latin.hunks[0].lines[1].text, "cafe");
    EXPECT_EQ(latin.hunks[0].lines[2].text, "caf\xC3\xA9");

    FileDiff lfs = only_file(patches::LFS_POINTER);
    // For a pointer file the sizes come from what the pointer lines say, not from the length of
    // the pointer. Its hunks and line counts are cleared, since they would describe the pointer
    // text and not the content it stands for.
    EXPECT_TRUE(lfs.lfs);
    EXPECT_EQ(lfs.old_size, 1500u);
    EXPECT_EQ(lfs.new_size, 1000u);
    EXPECT_TRUE(lfs.hunks.empty());
    EXPECT_EQ(lfs.added + lfs.removed, 0u);
    EXPECT_EQ(lfs.file_type->label, "MP4 video");

    // A submodule keeps its hunk but gets no file type.
    FileDiff module = only_file(patches::SUBMODULE);
    EXPECT_EQ(module.file_type, std::nullopt);
    EXPECT_EQ(module.hunks.size(), 1u);

    FileDiff link = only_file(patches::SYMLINK);
    EXPECT_EQ(link.file_type, std::nullopt);  // named like an image, but a link
    EXPECT_TRUE(link.hunks[0].lines[0].no_newline);

    // A pointer-like file with a line that is not a pointer line stays text.
    auto files = patches::parse(
        "diff --git a/p b/p\n@@ -1 +1,3 @@\n version https://git-lfs.github.com/spec/v1\n+size 12\n+junk\n");
    EXPECT_FALSE(files[0].lfs);
    EXPECT_EQ(files[0].added, 2u);
}

TEST(Grammar, BrokenAndForeignInput) {
    auto cut = patches::parse(patches::CUT_OFF.text);
    // A hunk is complete once it has the lines its header counts. The input ends inside the second
    // file, which is still handed over with what was read.
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_TRUE(cut[0].hunks[0].complete());
    EXPECT_FALSE(cut[1].hunks[0].complete());

    FileDiff inside = only_file(patches::HEADER_INSIDE_HUNK);
    // While the header's counts are not used up, a line is content whatever it looks like. "diff
    // --git ..." inside the hunk therefore loses its first character as if that were a marker,
    // becomes a context line, and starts no new file.
    ASSERT_EQ(inside.hunks[0].lines.size(), 3u);
    EXPECT_EQ(inside.hunks[0].lines[1],
              (DiffLine{"iff --git a/other b/other", 2, 2, false, LineKind::Context}));
    EXPECT_EQ(inside.new_path, "doc.md");

    EXPECT_TRUE(patches::parse(patches::NOT_A_PATCH.text).empty());
    EXPECT_TRUE(patches::parse("").empty());

    // The three @ signs open a combined diff, which compares more than one parent. Its hunks are
    // not read, but the file stays in the list.
    auto combined = patches::parse("diff --git a/m b/m\n@@@ -1,2 -1,2 +1,2 @@@\n- a\n +b\n");
    ASSERT_EQ(combined.size(), 1u);
    EXPECT_TRUE(combined[0].hunks.empty());

    // When the paths cannot be split, the file is still made, with an empty old path, and the
    // later +++ line supplies the new one.
    auto unsplittable = patches::parse("diff --git nonsense\n+++ b/real\n");
    EXPECT_EQ(unsplittable[0].old_path, "");
    EXPECT_EQ(unsplittable[0].new_path, "real");
}

// Hunk headers come from outside: what they claim sizes the line storage only up to a bound, and a
// finished hunk holds little more room than its lines need.
TEST(Grammar, LineStorageIsBoundedByItsCapAndTrimmedToItsLines) {
    struct Case {
        const char* name;
        std::string header;
        size_t lines;
        char marker = ' ';
        bool no_newline = false;
    };
    // A context line counts on both sides, so equal counts match a hunk of that many context
    // lines. The added and removed cases use one side only, with 0 lines on the other.
    const Case cases[] = {
        {"counts at their maximum", "@@ -1,4294967295 +1,4294967295 @@", 3},
        {"counts far above the lines", "@@ -1,100000 +1,100000 @@", 5},
        {"long counts far above the lines", "@@ -1,4294967295 +1,4294967295 @@", 5000},
        {"exact counts", "@@ -1,40 +1,40 @@", 40},
        {"more lines than the storage reserves", "@@ -1,40000 +1,40000 @@", 40000},
        {"a long added hunk, counted exactly", "@@ -0,0 +1,40000 @@", 40000, '+', true},
        {"a long removed hunk, counted exactly", "@@ -1,40000 +0,0 @@", 40000, '-'},
    };
    for (const auto& c : cases) {
        std::string text = "diff --git a/f b/f\n--- a/f\n+++ b/f\n" + c.header + "\n";
        for (size_t i = 0; i < c.lines; ++i) text += c.marker + ("line " + std::to_string(i)) + "\n";
        if (c.no_newline) text += "\\ No newline at end of file\n";
        std::vector<FileDiff> files;
        Grammar grammar([&](FileDiff file) { files.push_back(std::move(file)); });
        std::string_view rest = text;
        while (!rest.empty()) {
            size_t nl = rest.find('\n');
            grammar.line(rest.substr(0, nl));
            rest.remove_prefix(nl + 1);
        }
        grammar.end();
        ASSERT_EQ(files.size(), 1u) << c.name;
        const DiffLines& lines = files[0].hunks.at(0).lines;
        ASSERT_EQ(lines.size(), c.lines) << c.name;
        constexpr size_t RECORD_BYTES = 16;  // what the storage keeps per line beside its text
        const size_t needed = lines.text_bytes() + lines.size() * RECORD_BYTES;
        // For the 40 exact lines the texts take 10 * 6 + 30 * 7 = 270 bytes and the records 640,
        // so 910 are needed and at most 910 + 113 + 64 = 1087 may be held. Room kept for the
        // claimed counts instead would be far above this.
        EXPECT_LE(lines.capacity_bytes(), needed + needed / 8 + 64) << c.name;
        // Cut down in place, the lines still read as they were parsed.
        EXPECT_EQ(lines.front().text, "line 0") << c.name;
        EXPECT_EQ(lines.back().text, "line " + std::to_string(c.lines - 1)) << c.name;
        // An added line has no old number and a removed one no new number, so the side is chosen
        // by kind. Numbering starts at 1, which makes the last number equal to the line count.
        EXPECT_EQ(lines.back().kind == LineKind::Added ? lines.back().new_line : lines.back().old_line,
                  c.lines)
            << c.name;
        EXPECT_EQ(lines.back().no_newline, c.no_newline) << c.name;
        // The mark must not spread to the line before. Every case has at least 3 lines, so size()
        // - 2 is in range.
        EXPECT_FALSE(lines[lines.size() - 2].no_newline) << c.name;
    }
}

// The model's rules hold for every file the grammar finishes from the catalogue.
TEST(Grammar, CatalogueKeepsTheModelRules) {
    for (const patches::Patch* patch : patches::all()) {
        for (const FileDiff& file : patches::parse(patch->text)) {
            uint32_t added = 0, removed = 0;
            for (const Hunk& hunk : file.hunks) {
                // A side with count 0 names the line before the change as its start, so its next
                // line would be start + 1: for "-0,0" that is 1. With any other count the start is
                // the first line itself.
                uint32_t old_next = hunk.old_start + (hunk.old_count == 0);
                uint32_t new_next = hunk.new_start + (hunk.new_count == 0);
                for (const DiffLine& line : hunk.lines) {
                    added += line.kind == LineKind::Added;
                    removed += line.kind == LineKind::Removed;
                    // Together the two checks fix the numbers of each kind: added lines have only
                    // a new one, removed lines only an old one, and context lines both.
                    EXPECT_EQ(line.kind == LineKind::Added, !line.old_line) << patch->name;
                    EXPECT_EQ(line.kind == LineKind::Removed, !line.new_line) << patch->name;
                    if (line.old_line) {
                        EXPECT_EQ(*line.old_line, old_next++) << patch->name;
                    }
                    if (line.new_line) {
                        EXPECT_EQ(*line.new_line, new_next++) << patch->name;
                    }
                }
            }
            EXPECT_EQ(file.added, added) << patch->name;
            EXPECT_EQ(file.removed, removed) << patch->name;
            if (file.binary || file.lfs) {
                EXPECT_TRUE(file.hunks.empty()) << patch->name;
            }
        }
    }
}

// The catalogue's content changes are real patches: git applies each to its `before` and gives `after`.
TEST(Catalogue, ContentPatchesApplyWithGit) {
    for (const patches::Patch* patch : patches::all()) {
        // Entries without a `before` are skipped. One that has it must have `after` too, which is
        // dereferenced below.
        if (!patch->before) continue;
        TempRepo repo;
        repo.write(std::string(patch->path), std::string(*patch->before));
        // Whitespace checking is turned off so that patches with unusual line ends do not draw
        // warnings from git.
        auto applied = repo.git_raw({"apply", "--whitespace=nowarn", "-"}, std::string(patch->text));
        ASSERT_TRUE(applied.success()) << patch->name << ": " << applied.err;
        EXPECT_EQ(repo.read(std::string(patch->path)), *patch->after) << patch->name;
    }
}

TEST(DiffLines, TextsSurviveCopiesMovesAndSelfAppends) {
    Hunk hunk;
    hunk.lines.push_back({"first", 1, 1, false, LineKind::Context});
    hunk.lines.push_back({"x", std::nullopt, 2, true, LineKind::Added});
    hunk.lines.push_back(hunk.lines[0]);  // the text comes from the buffer it is appended to
    Hunk copy = hunk;
    Hunk moved = std::move(hunk);
    EXPECT_EQ(copy, moved);
    EXPECT_EQ(moved.lines[2].text, "first");
    // The line's text points into the hunk's buffer and is no copy. The pushes below make the
    // vector reallocate and move its hunks while this view is held.
    DiffLine view = moved.lines[1];
    std::vector<Hunk> grown;
    grown.push_back(std::move(moved));
    for (int i = 0; i < 100; ++i) grown.push_back(copy);
    EXPECT_EQ(view.text, "x");  // moving a hunk keeps its buffer where it was
    // The mark is changed on a copy. The last check shows that the first hunk did not change with
    // it and that the mark takes part in comparing hunks.
    grown[1].lines.set_no_newline(1, false);
    EXPECT_FALSE(grown[1].lines[1].no_newline);
    EXPECT_NE(grown[1], grown[0]);

    // Lines copied from the same lines while their storage grows keep their texts.
    DiffLines lines{{"a", 1, 1, false, LineKind::Context}, {"bc", std::nullopt, 2, false, LineKind::Added}};
    // The list starts with 2 lines, so each push makes lines[i + 2] a copy of lines[i]: "a" stays
    // on the even indexes and "bc" on the odd ones, up to 502 lines.
    for (size_t i = 0; i < 500; ++i) lines.push_back(lines[i]);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, i % 2 == 0 ? "a" : "bc") << i;
    }

    // A hunk of megabytes whose records were made room for at once grows only its text, through the
    // heap's own resizing past a megabyte: every line keeps its text and numbers, and lines copied from
    // the hunk itself as it grows come out whole.
    DiffLines large;
    large.reserve(2048, 0);
    // 1024 texts of more than 4096 bytes come to over 4 MB, well past the megabyte. The repeated
    // letter and the index at the end make a shifted or mixed-up text visible.
    auto text_of = [](size_t i) {
        return std::string(4096, static_cast<char>('a' + i % 26)) + std::to_string(i);
    };
    for (uint32_t i = 0; i < 1024; ++i) {
        if (i % 3 == 2) {
            large.push_back(large[i - 1]);
        } else {
            const std::string text = text_of(i);
            large.append(text, LineKind::Added, 0, i + 1);
        }
    }
    ASSERT_EQ(large.size(), 1024u);
    for (size_t i = 0; i < large.size(); ++i) {
        const size_t from = i % 3 == 2 ? i - 1 : i;
        EXPECT_EQ(large[i].text, text_of(from)) << i;
        EXPECT_EQ(large[i].line(Side::New), static_cast<uint32_t>(from + 1)) << i;
    }
}

}  // namespace
}  // namespace tavrine::diff

namespace tavrine::diff {
namespace {

// A split view reads both sides through one path: the side accessors reach the named fields.
TEST(Sides, FileHunkAndLineFieldsByIndex) {
    std::vector<FileDiff> files;
    Grammar collect([&](FileDiff f) { files.push_back(std::move(f)); });
    for (std::string_view line :
         {"diff --git a/old.c b/new.c", "old mode 100644", "new mode 100755", "similarity index 90%",
          "rename from old.c", "rename to new.c",
          "index 1111111111111111111111111111111111111111..2222222222222222222222222222222222222222",
          "--- a/old.c", "+++ b/new.c", "@@ -4,2 +7,2 @@", " same", "-gone", "+come"}) {
        collect.line(line);
    }
    collect.end();
    ASSERT_EQ(files.size(), 1u);
    FileDiff& file = files[0];
    // The first row is the old side and the second the new one, as index_of(side) picks them. All
    // values differ between the rows, so swapped sides would show.
    const std::string_view want[2][3] = {
        {"old.c", "100644", std::string_view("1111111111111111111111111111111111111111")},
        {"new.c", "100755", "2222222222222222222222222222222222222222"}};
    const Hunk& hunk = file.hunks.at(0);
    for (Side side : SIDES) {
        const auto& fields = std::as_const(file).side(side);
        EXPECT_EQ(fields.path, want[index_of(side)][0]);
        EXPECT_EQ(fields.mode, want[index_of(side)][1]);
        EXPECT_EQ(fields.id, want[index_of(side)][2]);
        EXPECT_EQ(hunk.start(side), side == Side::Old ? 4u : 7u);
        EXPECT_EQ(hunk.count(side), 2u);
        // Numbers run on each side over the lines that are on it, and only there.
        uint32_t next = hunk.start(side);
        // On the old side " same" is 4 and "-gone" is 5; on the new side " same" is 7 and "+come"
        // is 8. The line that is not on a side must not advance its number.
        for (DiffLine line : hunk.lines) {
            EXPECT_EQ(line.line(side).has_value(), line.on(side)) << line.text;
            if (line.on(side)) {
                EXPECT_EQ(line.line(side), next++) << line.text;
            }
        }
    }
    // Unlike the read-only access above, this one writes: the size set through the side must
    // appear in the named field and leave the old side unset.
    file.side(Side::New).size = 12;
    EXPECT_EQ(file.new_size, 12u);
    EXPECT_EQ(file.old_size, std::nullopt);
}

}  // namespace
}  // namespace tavrine::diff
