/*
 * Checks how a parsed file diff becomes the flat model that is displayed, and how diffs are keyed
 * and paths ordered. Small helpers put together hunks and lines by hand, build turns them into a
 * FileModel, and the tests compare its line texts, numbers, TAB map, inline spans and flags with
 * values worked out from the input. Very large hunks get tests of their own because they are
 * handled in stretches, where a mistake would show at a boundary or in the last stretch. The key
 * tests build equal and slightly different line lists and compare their hashes. The last test
 * writes fields of a model directly and reads them back from it and from a copy.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/content_key.h"
#include "model/diff_model.h"
#include "model/file_model.h"
#include "model/file_tree.h"
#include "services/single_instance.h"

namespace tavrine::app::model {
namespace {

Hunk hunk(uint32_t old_start, uint32_t old_count, uint32_t new_start, uint32_t new_count, DiffLines lines) {
    Hunk h;
    h.old_start = old_start;
    h.old_count = old_count;
    h.new_start = new_start;
    h.new_count = new_count;
    h.lines = std::move(lines);
    return h;
}

DiffLine context(std::string_view text, uint32_t old_no, uint32_t new_no) {
    return {text, old_no, new_no, false, LineKind::Context};
}
// The side a line is not on is nullopt, not 0; the content key tells the two apart.
DiffLine added(std::string_view text, uint32_t new_no) {
    return {text, std::nullopt, new_no, false, LineKind::Added};
}
DiffLine removed(std::string_view text, uint32_t old_no) {
    return {text, old_no, std::nullopt, false, LineKind::Removed};
}

FileDiff modified(std::string path, std::vector<Hunk> hunks) {
    FileDiff file;
    // The old path is copied before path is moved from; the other order would read a moved-from
    // string.
    file.old_path = path;
    file.new_path = std::move(path);
    file.status = FileStatus::Modified;
    file.old_mode = file.new_mode = "100644";
    file.hunks = std::move(hunks);
    return file;
}

// The expected numbers in the tests lean on these defaults: three context lines decide
// lines_below, and a width of 4 decides how many spaces a TAB becomes.
FileModel build(const FileDiff& file, uint32_t context_lines = 3, uint64_t tab_width = 4) {
    return build_file_model(file, 1, context_lines, tab_width);
}

TEST(FileModel, HunkFieldsNameTheFirstOldLineAndTheFoldedLinesAbove) {
    FileDiff file = modified(
        "a.txt", {hunk(5, 0, 6, 1, {added("new", 6)}), hunk(10, 1, 11, 1, {removed("x", 10), added("y", 11)}),
                  hunk(8, 1, 9, 1, {removed("p", 8), added("q", 9)})});
    FileModel m = build(file);
    ASSERT_EQ(m.hunks.size(), 3u);
    EXPECT_EQ(m.hunks[0].old_start, 6u);
    EXPECT_EQ(m.hunks[0].old_end, 6u);
    EXPECT_EQ(m.hunks[0].hidden_above, 5u);
    EXPECT_EQ(m.hunks[1].old_start, 10u);
    EXPECT_EQ(m.hunks[1].hidden_above, 4u);
    // first_line and end_line index the model's flat line list, with the end excluded. The first
    // hunk took index 0, so this one's two lines are 1 and 2.
    EXPECT_EQ(m.hunks[1].first_line, 1u);
    EXPECT_EQ(m.hunks[1].end_line, 3u);
    // Starting before the previous hunk's end gives nothing folded rather than a wrapped count.
    EXPECT_EQ(m.hunks[2].hidden_above, 0u);

    EXPECT_EQ(build(modified("b", {hunk(10, 1, 10, 1, {context("c", 10, 10)})})).hunks[0].hidden_above, 9u);
    EXPECT_EQ(build(modified("b", {hunk(1, 1, 1, 1, {context("c", 1, 1)})})).hunks[0].hidden_above, 0u);
}

TEST(FileModel, TabsAreExpandedWithAMapThatGivesTheSourceBack) {
    FileDiff file =
        modified("t.c", {hunk(1, 1, 1, 3, {context("a\tb", 1, 1), added("\t\tx", 2), added("\tx", 3)})});
    FileModel m = build(file);
    // A TAB pads to the next multiple of 4, so after one character it becomes three spaces, not
    // four.
    EXPECT_EQ(m.line_text(0), "a   b");
    EXPECT_EQ(m.line_text(1), "        x");
    EXPECT_EQ(m.tab_lines(), (std::vector<uint32_t>{0, 1, 2}));
    // Bytes 1 up to 4 of the shown line are the spaces standing for the one TAB.
    EXPECT_EQ(tab_entries(m, 0), (std::vector<TabEntry>{{1, 4}}));
    // The second TAB begins where the first one's spaces end: both entries are (0, 4).
    EXPECT_EQ(m.tab_map().substr(m.tab_offsets()[1], m.tab_offsets()[2] - m.tab_offsets()[1]),
              std::string("\0\4\0\4", 4));
    // The last line's entries run to the end of the map. The length is given because the literal
    // starts with a NUL.
    EXPECT_EQ(m.tab_map().substr(m.tab_offsets()[2]), std::string("\0\4", 2));

    // A TAB is copied when the range covers its first space. Its spaces are bytes 1 to 3, so 0-2
    // gives "a\t", while 2-5 starts inside them and gives just "b".
    struct Case {
        size_t from, to;
        std::string want;
    } cases[] = {{0, 5, "a\tb"}, {2, 5, "b"}, {0, 2, "a\t"}, {4, 5, "b"}, {0, 1, "a"}};
    for (const auto& c : cases) {
        EXPECT_EQ(line_source_text(m, 0, c.from, c.to), c.want) << c.from << "-" << c.to;
    }
    EXPECT_EQ(line_source_text(m, 1, 0, 9), "\t\tx");
}

TEST(FileModel, InlineSpansAreMovedPastExpandedTabs) {
    FileDiff file =
        modified("t.c", {hunk(1, 1, 1, 1, {removed("\tint value = 1;", 1), added("\tint value = 2;", 1)})});
    FileModel m = build(file);
    ASSERT_EQ(m.spans.size(), 2u);
    // span_lines runs parallel to spans: entry i names the line that span i marks, so both vectors
    // must stay the same length.
    EXPECT_EQ(m.span_lines, (std::vector<uint32_t>{0, 1}));
    // Bytes 13-14 of the source (the digit) are bytes 16-17 of what is shown, past the TAB's 4 spaces.
    EXPECT_EQ(m.spans[1], (std::pair<uint32_t, uint32_t>{16, 17}));
}

// Hunks with and without TABs side by side: every line keeps its own text where it starts, and the
// marks of changed lines stay on their lines.
TEST(FileModel, EveryLineKeepsItsTextAndMarksAcrossHunksWithAndWithoutTabs) {
    FileDiff file = modified(
        "t.c", {hunk(1, 2, 1, 2, {context("first", 1, 1), removed("int a = 1;", 2), added("int a = 2;", 2)}),
                hunk(10, 1, 10, 2, {context("\tx", 10, 10), added("y", 11)}),
                hunk(20, 2, 21, 1, {removed("", 20), removed("long gone", 21), added("b = 3", 21)})});
    FileModel m = build(file);
    const char* texts[] = {"first", "int a = 1;", "int a = 2;", "    x", "y", "", "long gone", "b = 3"};
    ASSERT_EQ(m.lines.size(), std::size(texts));
    for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(m.line_text(i), texts[i]) << i;
    EXPECT_EQ(m.tab_lines(), (std::vector<uint32_t>{3}));
    // The last hunk also has removed and added lines but gets no marks, so these two must come
    // from the first hunk.
    EXPECT_EQ(m.span_lines, (std::vector<uint32_t>{1, 2}));
    // In "int a = 1;" the digit is byte 8, so the changed range is 8 up to 9 on both lines.
    EXPECT_EQ(m.spans, (std::vector<std::pair<uint32_t, uint32_t>>{{8, 9}, {8, 9}}));
    // The texts join with no separator and the empty line adds nothing, so a start offset wrong by
    // one byte would give some line a neighbour's character.
    EXPECT_EQ(m.text, "firstint a = 1;int a = 2;    xylong goneb = 3");
}

// A hunk long enough to have its lines made by several threads gives every line what the line loop
// gives it: its text where it starts, its numbers, kind and end-of-file mark, and its marks.
TEST(FileModel, AVeryLongHunkGetsEveryLineRight) {
    constexpr uint32_t N = 150000;
    std::vector<std::string> texts;
    texts.reserve(N);
    DiffLines lines;
    // Each pass adds exactly one line: the removed one at N - 3, the added one at N - 2, and a
    // plain one otherwise. An index in the list therefore equals i.
    for (uint32_t i = 0; i < N; ++i) {
        texts.push_back("value " + std::to_string(i) + (i % 3 ? " x" : ""));
        if (i == N - 3) lines.push_back(removed("let a = 1;", 70000));
        if (i == N - 2) lines.push_back(added("let a = 2;", i + 1));
        if (i < N - 3 || i == N - 1)
            lines.push_back(i % 2 ? added(texts[i], i + 1) : context(texts[i], i / 2 + 1, i + 1));
    }
    lines.set_no_newline(lines.size() - 1, true);
    // The list is passed by copy, since it is read again below as the expected result.
    FileModel m = build(modified("big.json", {hunk(1, 70000, 1, N, lines)}));
    ASSERT_EQ(m.lines.size(), lines.size());
    // Mismatches are counted instead of checked one by one, so a fault that hits the whole hunk
    // gives one failure, not 150000.
    size_t wrong = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const DiffLine want = lines[i];
        const ModelLine& got = m.lines[i];
        // The model reports 0 for a side the line is not on, while the input holds nullopt, hence
        // value_or(0).
        wrong += m.line_text(i) != want.text || m.old_no(i) != want.old_line.value_or(0) ||
                 m.new_no(i) != want.new_line.value_or(0) || got.kind != want.kind ||
                 (got.no_newline != 0) != want.no_newline;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(m.lines.back().no_newline);
    const uint32_t removed_at = N - 3, added_at = N - 2;
    EXPECT_EQ(m.span_lines, (std::vector<uint32_t>{removed_at, added_at}));
    EXPECT_EQ(m.spans, (std::vector<std::pair<uint32_t, uint32_t>>{{8, 9}, {8, 9}}));
}

// A hunk of megabytes has its text copied and looked through by a few threads, a stretch each: the
// text is every line's one after the other all the same, and a hidden character in any stretch, the
// last one too, is found.
TEST(FileModel, AHunkOfMegabytesKeepsItsTextAndFindsHiddenCharactersInEveryStretch) {
    constexpr uint32_t N = 200000;
    std::vector<std::string> texts;
    texts.reserve(N);
    for (uint32_t i = 0; i < N; ++i) texts.push_back(fmt::format("  \"key {}\": \"value {}\",", i, i * 7));
    // Replaces the text of line at and leaves the rest as they were. Passing N matches no line and
    // gives the unchanged hunk.
    auto build_with = [&](uint32_t at, std::string text) {
        DiffLines lines;
        for (uint32_t i = 0; i < N; ++i) lines.push_back(added(i == at ? text : texts[i], i + 1));
        FileDiff file = modified("big.json", {hunk(0, 0, 1, N, std::move(lines))});
        file.status = FileStatus::Added;
        return build(file);
    };
    FileModel m = build_with(N, "");
    ASSERT_GT(m.text.size(), size_t(5) << 20);  // three stretches
    std::string want;
    for (const auto& t : texts) want += t;
    EXPECT_EQ(m.text, want);
    size_t wrong = 0;
    for (uint32_t i = 0; i < N; ++i) wrong += m.line_text(i) != texts[i] || m.new_no(i) != i + 1;
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(m.hidden_chars);
    // The positions fall near the start, in the middle and on the very last line, so a stretch
    // left out of the search would be noticed.
    for (uint32_t at : {1u, N / 2, N - 1}) {
        EXPECT_TRUE(build_with(at, "a\u200Bb").hidden_chars) << at;
        // An accented letter is not ASCII but is visible, so a plain test for high bytes would
        // wrongly flag it.
        EXPECT_FALSE(build_with(at, "caf\u00e9").hidden_chars) << at;
    }
    // A TAB in any stretch sends the hunk through the line loop, which expands it.
    for (uint32_t at : {0u, N - 1}) {
        // The TAB is tried on the first and on the last line, since one found late must still
        // affect lines already looked at.
        FileModel tabbed = build_with(at, "\tx");
        ASSERT_EQ(tabbed.lines.size(), N);
        EXPECT_EQ(tabbed.tab_lines(), std::vector<uint32_t>{at});
        EXPECT_EQ(tabbed.line_text(at), "    x");
        EXPECT_EQ(tabbed.line_text(at == 0 ? 1 : 0), texts[at == 0 ? 1 : 0]);
        // The replaced line now counts for 5 bytes, four spaces and the x; the other texts keep
        // their sizes.
        EXPECT_EQ(tabbed.text.size(), want.size() - texts[at].size() + 5);
        EXPECT_FALSE(tabbed.hidden_chars);
    }
}

// A file is flagged when any line holds a character drawn as a picture; a byte order mark only counts
// past the file's first line.
TEST(FileModel, HiddenCharactersAreFoundOnAnyLine) {
    auto flagged = [](std::vector<std::string> texts) {
        DiffLines lines;
        uint32_t n = 1;
        // After the loop n is one past the last line number, so n - 1 is the line count given to
        // the hunk on both sides.
        for (const auto& text : texts) lines.push_back(context(text, n, n)), ++n;
        return build(modified("f.txt", {hunk(1, n - 1, 1, n - 1, std::move(lines))})).hidden_chars;
    };
    std::vector<std::string> many(1000, "plain ascii text");
    EXPECT_FALSE(flagged(many));
    // One character deep in otherwise plain text must be enough to flag the file.
    many[700] = "a\u200Bb";
    EXPECT_TRUE(flagged(many));
    // A byte-order mark is hidden anywhere but at the very start of the file.
    const std::string bom = "\xEF\xBB\xBF";
    // U+202E and U+2066 change the direction of text without being visible. The first sits on a
    // line with a TAB, so expanding TABs must not lose it.
    struct Case {
        std::vector<std::string> texts;
        bool hidden;
    } cases[] = {
        {{"caf\u00e9", "na\u00efve"}, false}, {{bom + "first", "second"}, false},
        {{"first", bom + "second"}, true},    {{"\tx\u202Ey"}, true},
        {{"caf\u00e9", "x\u2066"}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(flagged(c.texts), c.hidden) << c.texts.back();
}

TEST(FileModel, LinesBelowTellsWhetherTheFileEndsAtTheLastHunk) {
    auto ending_in = [](int contexts) {
        DiffLines lines{removed("x", 10), added("y", 10)};
        for (int i = 0; i < contexts; ++i) {
            lines.push_back(context("c", 11 + i, 11 + i));
        }
        return modified("f", {hunk(10, 1 + contexts, 10, 1 + contexts, lines)});
    };
    // Three trailing lines are the full context asked for, so more may follow and the answer is
    // unknown. With two, the file must have run out, so nothing is below.
    EXPECT_EQ(build(ending_in(3)).lines_below, std::nullopt);
    EXPECT_EQ(build(ending_in(2)).lines_below, 0u);
    // An added file is shown in full, so its end is known even with three trailing context lines.
    FileDiff added_file = ending_in(3);
    added_file.status = FileStatus::Added;
    EXPECT_EQ(build(added_file).lines_below, 0u);
    // A pure rename has no hunks, yet it still reports 0 lines below instead of unknown, and keeps
    // its old path.
    FileDiff rename = modified("f", {});
    rename.status = FileStatus::Renamed;
    rename.old_path = "e";
    FileModel m = build(rename);
    EXPECT_EQ(m.lines_below, 0u);
    EXPECT_TRUE(m.lines.empty());
    EXPECT_EQ(m.old_path(), "e");
}

TEST(FileModel, LinksAndSubmodulesShowTheirTargets) {
    FileDiff link = modified("l", {hunk(1, 1, 1, 1, {removed("a", 1), added("b", 1)})});
    // In git, mode 120000 marks a symbolic link, whose content is the path it points to; the
    // removed and added lines are therefore the two targets.
    link.old_mode = link.new_mode = "120000";
    EXPECT_EQ(build(link).special(), (FileSpecial{SymlinkFile{"a", "b"}}));

    std::string id(40, 'a');
    FileDiff sub = modified(
        "s", {hunk(1, 1, 1, 1,
                   {removed("Subproject commit " + id + "-dirty", 1), added("plain-dirty-dirty", 1)})});
    // Mode 160000 is git's mode for a submodule. It is set on the new side alone, which is enough
    // for the file to be treated as one.
    sub.new_mode = "160000";
    FileModel built = build(sub);
    auto* got = std::get_if<SubmoduleFile>(&built.special());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->old_side->commit, id);
    // Each trailing "-dirty" is cut, not just one, and a line without the "Subproject commit "
    // prefix is still read as an id.
    EXPECT_EQ(got->new_side->commit, "plain");
}

TEST(FileModel, KeyTextsTellTheGroupsApart) {
    // The group name stands between two NUL bytes in front of the path. A path cannot contain a
    // NUL, so such a key cannot equal the bare path used for the unstaged group.
    EXPECT_EQ(key_text({DiffSource::Tag::Staged}, "a"), std::string("\0staged\0a", 9));
    EXPECT_EQ(key_text({DiffSource::Tag::Working}, "a"), std::string("\0working\0a", 10));
    EXPECT_EQ(key_text({DiffSource::Tag::Unstaged}, "a"), "a");
    EXPECT_EQ(DiffSource::commit(3).debug(), "Commit(3)");
    EXPECT_EQ(group_label(DiffSource::Tag::Commit), "");
    EXPECT_EQ(group_label(DiffSource::Tag::Staged), "STAGED");
}

TEST(FileModel, LineStagingNeedsAPlainFileOfTheStagedOrUnstagedGroup) {
    // The group is set after building, and change runs last so that a case can spoil exactly one
    // property before the model becomes const.
    auto file = [](DiffSource::Tag tag, auto change) {
        FileModel m = build(modified("f", {hunk(1, 1, 1, 1, {removed("a", 1), added("b", 1)})}));
        m.group = {tag};
        change(m);
        return std::make_shared<const FileModel>(std::move(m));
    };
    auto nothing = [](FileModel&) {};
    struct Case {
        const char* name;
        FileHandle handle;
        bool want;
    } cases[] = {
        {"unstaged text file", file(DiffSource::Tag::Unstaged, nothing), true},
        {"staged text file", file(DiffSource::Tag::Staged, nothing), true},
        {"rename", file(DiffSource::Tag::Unstaged, [](FileModel& m) { m.status = FileStatus::Renamed; }),
         false},
        {"mode change",
         file(DiffSource::Tag::Unstaged, [](FileModel& m) { m.status = FileStatus::ModeChanged; }), false},
        {"symlink", file(DiffSource::Tag::Unstaged, [](FileModel& m) { m.special() = SymlinkFile{}; }),
         false},
        {"submodule", file(DiffSource::Tag::Unstaged, [](FileModel& m) { m.special() = SubmoduleFile{}; }),
         false},
        {"binary", file(DiffSource::Tag::Unstaged, [](FileModel& m) { m.binary = true; }), false},
        {"conflicted group", file(DiffSource::Tag::None, nothing), false},
        {"file history", file(DiffSource::Tag::Working, nothing), false},
        {"commit", file(DiffSource::Tag::Commit, nothing), false},
    };
    for (const auto& c : cases) {
        // Each handle is tested in a list of its own, so no neighbouring entry affects the answer.
        EXPECT_EQ(allows_line_staging({c.handle}, 0), c.want) << c.name;
    }
    // A deletion and an addition of one path in a row: neither can be staged line by line.
    auto twin = file(DiffSource::Tag::Unstaged, nothing);
    auto other = file(DiffSource::Tag::Staged, nothing);
    // The three entries share the path "f". The first two are also in the same group and block
    // each other; the third is staged, so it does not count as their twin.
    std::vector<FileHandle> files{twin, file(DiffSource::Tag::Unstaged, nothing), other};
    EXPECT_FALSE(allows_line_staging(files, 0));
    EXPECT_FALSE(allows_line_staging(files, 1));
    EXPECT_TRUE(allows_line_staging(files, 2));
}

TEST(FileModel, LineIndexAtWalksBackToTheCommentsFirstLine) {
    FileModel m = build(modified("f", {hunk(1, 4, 1, 4,
                                            {context("a", 1, 1), removed("b", 2), added("B", 2),
                                             context("c", 3, 3), context("d", 4, 4)})}));
    // The arguments are a first and a last line number, the result a range of model indices with
    // the end excluded. A last line of 0 means a single line.
    EXPECT_EQ(line_index_at(m, review::Side::New, 1, 0), (std::pair<size_t, size_t>{0, 1}));
    EXPECT_EQ(line_index_at(m, review::Side::New, 2, 4), (std::pair<size_t, size_t>{2, 5}));
    EXPECT_EQ(line_index_at(m, review::Side::Old, 2, 3), (std::pair<size_t, size_t>{1, 4}));
}

TEST(FileModel, ExpandTabsRestartsColumnsAfterANewline) {
    EXPECT_EQ(expand_tabs("no tabs", 4), "no tabs");
    // The first TAB stands at column 2 and becomes two spaces. The second follows a newline, so it
    // counts from column 0 and becomes four.
    EXPECT_EQ(expand_tabs("ab\tc\n\td", 4), "ab  c\n    d");
    // The accented letter is two bytes but one column, so the TAB becomes three spaces; counting
    // bytes would give two.
    EXPECT_EQ(expand_tabs("\xC3\xA9\tx", 4), "\xC3\xA9   x");
}

TEST(ContentKey, PiecewiseHashEqualsTheOneShotHash) {
    std::string bytes;
    // The values wrap past 255, so the input holds a NUL and high bytes as well as ASCII.
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i * 7);
    // SipHash takes its input in 8-byte words, so cuts at 7, 8 and 9 fall just before, on and just
    // after a word's end. A cut at 0 makes the first write empty.
    for (size_t cut : {0u, 1u, 7u, 8u, 9u, 63u}) {
        SipHasher h;
        h.write(std::string_view(bytes).substr(0, cut));
        h.write(std::string_view(bytes).substr(cut));
        EXPECT_EQ(h.finish(), siphash13(bytes)) << cut;
    }
    FileDiff a = modified("f", {hunk(1, 1, 1, 1, {removed("a", 1), added("b", 1)})});
    FileDiff b = modified("f", {hunk(1, 1, 1, 1, {removed("a", 1), added("c", 1)})});
    auto wt = target::Endpoint::worktree();
    EXPECT_EQ(scope_content_key(wt, wt, a, 4), scope_content_key(wt, wt, a, 4));
    EXPECT_NE(scope_content_key(wt, wt, a, 4), scope_content_key(wt, wt, b, 4));
    // The tab width is part of the key even though neither text holds a TAB.
    EXPECT_NE(scope_content_key(wt, wt, a, 4), scope_content_key(wt, wt, a, 8));
    // The endpoints count too: the same diff between index and worktree must not share a key with
    // another pair.
    EXPECT_NE(scope_content_key(target::Endpoint::index(), wt, a, 4), scope_content_key(wt, wt, a, 4));
}

// The key goes by the lines a file holds, not by how their storage was filled: lines appended by the
// parser, pushed one by one, or copied from lists with spare room all key alike; any change of a
// line's text, of where one line's text ends and the next begins, of its kind, numbers or end-of-file
// mark keys differently.
TEST(ContentKey, LinesKeyByWhatTheyHoldNotHowTheyWereStored) {
    auto wt = target::Endpoint::worktree();
    // The path and the hunk's header numbers are the same for each list, so a difference in keys
    // can come from the lines alone.
    auto key_of = [&](DiffLines lines) {
        return scope_content_key(wt, wt, modified("f", {hunk(1, 2, 1, 2, std::move(lines))}), 4);
    };
    const uint64_t pushed = key_of({context("ab", 1, 1), removed("c", 2), added("d", 2)});

    DiffLines appended;
    appended.append("ab", LineKind::Context, 1, 1);
    // append takes 0 for the side a line is not on, where DiffLine uses nullopt; both must be
    // stored as the same absence.
    appended.append("c", LineKind::Removed, 2, 0);
    appended.append("d", LineKind::Added, 0, 2);
    EXPECT_EQ(key_of(appended), pushed);
    DiffLines roomy;
    // Room for 100 lines and 1000 bytes of text, far more than is used, so that hashing the whole
    // storage and not just its filled part would change the key.
    roomy.reserve(100, 1000);
    for (const DiffLine& line : appended) roomy.push_back(line);
    EXPECT_EQ(key_of(roomy), pushed);
    EXPECT_EQ(key_of(DiffLines(roomy)), pushed);

    DiffLine marked = added("d", 2);
    marked.no_newline = true;
    DiffLine numbered_twice = added("d", 2);
    // An explicit 0 differs from no number at all, so this line must not key like the plain added
    // one.
    numbered_twice.old_line = 0;
    // Each case differs from the pushed list in one respect. In the second, "ab", "c" and "a",
    // "bc" both run together as "abc", so the texts' lengths must be part of the key.
    struct Case {
        const char* name;
        DiffLines lines;
    } differ[] = {
        {"text", {context("ab", 1, 1), removed("c", 2), added("e", 2)}},
        {"where a text ends", {context("a", 1, 1), removed("bc", 2), added("d", 2)}},
        {"kind", {context("ab", 1, 1), removed("c", 2), removed("d", 2)}},
        {"number", {context("ab", 1, 1), removed("c", 3), added("d", 2)}},
        {"number on a side it was not on", {context("ab", 1, 1), removed("c", 2), numbered_twice}},
        {"end-of-file mark", {context("ab", 1, 1), removed("c", 2), marked}},
        {"one line fewer", {context("ab", 1, 1), removed("c", 2)}},
    };
    for (auto& c : differ) EXPECT_NE(key_of(std::move(c.lines)), pushed) << c.name;
}

// A hunk of megabytes is keyed a stretch at a time: the same lines key alike however they were
// stored, and a change anywhere, in the last stretch or where one line's text ends, keys differently.
TEST(ContentKey, AHunkOfMegabytesKeysByEveryLineItHolds) {
    auto wt = target::Endpoint::worktree();
    constexpr uint32_t N = 300000;
    // As above, passing N changes no line and gives the plain list.
    auto lines_with = [&](uint32_t at, std::string_view text) {
        DiffLines lines;
        for (uint32_t i = 0; i < N; ++i) {
            // t ends with each pass, so this relies on push_back keeping its own copy of the text.
            std::string t = i == at ? std::string(text) : "line number " + std::to_string(i);
            // Every fifth line is context and the rest are added, so the old side has N / 5 lines,
            // as the hunk's header says.
            lines.push_back(i % 5 ? added(t, i + 1) : context(t, i / 5 + 1, i + 1));
        }
        return lines;
    };
    auto key_of = [&](DiffLines lines) {
        return scope_content_key(wt, wt, modified("f", {hunk(1, N / 5, 1, N, std::move(lines))}), 4);
    };
    DiffLines plain = lines_with(N, "");
    ASSERT_GT(plain.text_bytes(), size_t(4) << 20);
    const uint64_t base = key_of(plain);
    DiffLines roomy;
    roomy.reserve(N + 100, plain.text_bytes() + 1000);
    for (const DiffLine& line : plain) roomy.push_back(line);
    EXPECT_EQ(key_of(std::move(roomy)), base);
    EXPECT_EQ(key_of(lines_with(N, "")), base);
    for (uint32_t at : {0u, N / 2, N - 1}) EXPECT_NE(key_of(lines_with(at, "changed")), base) << at;
    // The last two lines' texts run together the same, ending one byte apart.
    DiffLines moved = lines_with(N - 2, "line number " + std::to_string(N - 2) + "l");
    DiffLines moved_lines;
    for (uint32_t i = 0; i < N; ++i) {
        DiffLine line = moved[i];
        std::string t(line.text);
        // Dropping the first "l" of the last line completes the move: "...299998l" and "ine number
        // 299999" join to the same bytes as before.
        if (i == N - 1) t.erase(0, 1);
        line.text = t;
        // line.text refers to t, so the line has to be stored before t goes out of scope.
        moved_lines.push_back(line);
    }
    EXPECT_NE(key_of(std::move(moved_lines)), base);
}

TEST(TreePaths, OrderFollowsComponentsCaseAndNumbers) {
    // Letters compare without case first, so "src/a.rs" precedes "src/B.rs"; case breaks ties,
    // capitals first. Digits compare by value, and leading zeros matter only when all else is
    // equal: "a02" precedes "a2", but "x1y" precedes "x01z" because y comes before z. The accented
    // literals are split because a hex escape would otherwise take the following a or b as another
    // digit.
    struct Case {
        const char* a;
        const char* b;
    } less[] = {
        {"file9", "file10"},
        {"a/z", "b"},
        {"a", "a/b"},
        {"Readme", "readme"},
        {"a02", "a2"},
        {"B", "c"},
        {"a/B/x", "a/c"},
        {"\xC3\x89"
         "a",
         "\xC3\xA9"
         "b"},
        {"x1y", "x01z"},
        {"z", "\xC3\xA9"},
        {"src/a.rs", "src/B.rs"},
    };
    for (const auto& c : less) {
        EXPECT_TRUE(compare_tree_paths(c.a, c.b) < 0) << c.a << " < " << c.b;
        // The swapped call guards against an order that says "less" both ways, which would break
        // sorting.
        EXPECT_TRUE(compare_tree_paths(c.b, c.a) > 0) << c.b << " > " << c.a;
    }
    EXPECT_TRUE(compare_tree_paths("a/b", "a/b") == 0);
}

}  // namespace
}  // namespace tavrine::app::model

namespace tavrine::app::model {
namespace {

// Modes and blob ids are packed into the model, and whatever does not pack is kept as it is elsewhere:
// every text reads back exactly as given, on the model and on a copy of it.
TEST(FileModel, ModesIdsAndRareFieldsReadBackAsGiven) {
    const std::string sha1(40, 'f'), sha256 = std::string(32, '0') + std::string(32, '9');
    // An empty text must not turn into none, nor capitals into lower case. Other entries are too
    // long, not hexadecimal, or hold a NUL. The last literal is split because "\0" followed by
    // digits would be read as a longer octal escape.
    const std::vector<std::optional<std::string>> texts = {std::nullopt,
                                                           "",
                                                           "100644",
                                                           "120000",
                                                           "1234567",
                                                           "12345678",
                                                           "0123456789abcdef",
                                                           sha1,
                                                           sha256,
                                                           "ABCDEF",
                                                           sha256 + "a",
                                                           "g1",
                                                           std::string("10\0"
                                                                       "644",
                                                                       6)};
    // Each mode is paired with each id, so two unusual texts also meet in one model. The fixed new
    // mode and old id between them show whether writing one field damages its neighbour.
    for (const auto& mode : texts) {
        for (const auto& oid : texts) {
            SCOPED_TRACE(mode.value_or("(none)") + " / " + oid.value_or("(none)"));
            FileModel m;
            m.set_old_mode(mode);
            m.set_new_mode("100755");
            m.set_old_oid(sha1);
            m.set_new_oid(oid);
            const FileModel copy = m;
            // The cast gives both pointers the same type, which the braced list needs, and makes
            // the reads go through the const accessors.
            for (const FileModel* f : {static_cast<const FileModel*>(&m), &copy}) {
                EXPECT_EQ(f->old_mode(), mode);
                EXPECT_EQ(f->new_mode(), "100755");
                EXPECT_EQ(f->old_oid(), sha1);
                EXPECT_EQ(f->new_oid(), oid);
            }
            // Written again, an odd text gives way to the new one.
            m.set_old_mode("100644");
            m.set_new_oid(std::nullopt);
            EXPECT_EQ(m.old_mode(), "100644");
            EXPECT_EQ(m.new_oid(), std::nullopt);
            // The copy was made before the second round of writes, so it must still hold the first
            // mode.
            EXPECT_EQ(copy.old_mode(), mode);
        }
    }

    FileModel plain;
    // The non-const accessors hand out references for writing, so these reads go through as_const;
    // held() below checks that reading alone stored nothing.
    EXPECT_FALSE(std::as_const(plain).old_size());
    EXPECT_FALSE(std::as_const(plain).old_path());
    EXPECT_TRUE(std::holds_alternative<PlainFile>(std::as_const(plain).special()));
    EXPECT_FALSE(plain.rarities.held());
    FileModel rare = plain;
    rare.old_size() = 7;
    rare.old_path() = "before.txt";
    rare.special() = SymlinkFile{"a", "b"};
    const FileModel rare_copy = rare;
    // Written after the copy was taken, so the copy's "before.txt" shows that the two do not share
    // their rare fields.
    rare.old_path() = "changed.txt";
    EXPECT_EQ(rare_copy.old_size(), 7u);
    EXPECT_EQ(rare_copy.old_path(), "before.txt");
    EXPECT_EQ(rare_copy.special(), (FileSpecial{SymlinkFile{"a", "b"}}));
    // rare began as a copy of plain, and filling it must leave plain still holding nothing.
    EXPECT_FALSE(plain.rarities.held());
}

}  // namespace
}  // namespace tavrine::app::model
