#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/diff_model.h"
#include "model/file_model.h"
#include "model/whole_files.h"

namespace tavrine::app::model {
namespace {

// A hunk from its starts and its lines' kinds, one character each: ' ' context, '+' added, '-' removed,
// '/' marks the line before as having no newline at the end. Its lines are numbered as git numbers them.
Hunk hunk(uint32_t old_start, uint32_t new_start, std::string_view kinds) {
    Hunk h;
    h.old_start = old_start;
    h.new_start = new_start;
    uint32_t old_no = old_start, new_no = new_start;
    for (char c : kinds) {
        if (c == '/') {
            h.lines.set_no_newline(h.lines.size() - 1, true);
            continue;
        }
        const std::string text = "line " + std::to_string(h.lines.size());
        if (c == '+') {
            h.lines.append(text, LineKind::Added, 0, new_no++);
            ++h.new_count;
        } else if (c == '-') {
            h.lines.append(text, LineKind::Removed, old_no++, 0);
            ++h.old_count;
        } else {
            h.lines.append(text, LineKind::Context, old_no++, new_no++);
            ++h.old_count, ++h.new_count;
        }
    }
    if (h.old_count == 0) --h.old_start;
    if (h.new_count == 0) --h.new_start;
    return h;
}

FileDiff file_of(std::vector<Hunk> hunks, FileStatus status = FileStatus::Modified) {
    FileDiff file;
    file.old_path = file.new_path = "f.txt";
    file.status = status;
    file.hunks = std::move(hunks);
    return file;
}

std::vector<LineNo> numbers_in(const FileDiff& file) {
    std::vector<LineNo> out;
    for (const Hunk& h : file.hunks)
        for (const DiffLine& line : h.lines)
            out.push_back({line.old_line.value_or(0), line.new_line.value_or(0)});
    return out;
}

std::string repeated(std::string_view kinds, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += kinds;
    return out;
}

// Every way of reading a line's numbers gives the numbers it was built with: one line at a time, a
// cursor walking on from any line, and a cursor moved about.
void expect_numbers(const FileModel& m, const std::vector<LineNo>& want) {
    ASSERT_EQ(m.lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(m.numbers(i), want[i]) << "line " << i;
        ASSERT_EQ(m.old_no(i), want[i].old_no) << "line " << i;
        ASSERT_EQ(m.new_no(i), want[i].new_no) << "line " << i;
    }
    for (size_t from = 0; from < want.size(); from += 13) {
        size_t i = from;
        for (LineCursor at = m.cursor(from); !at.done(); at.next(), ++i) {
            ASSERT_EQ(at.index(), i);
            ASSERT_EQ(at.numbers(), want[i]) << "walking from " << from << ", line " << i;
        }
        ASSERT_EQ(i, want.size());
    }
    LineCursor at = m.cursor();
    for (size_t i :
         {size_t{5}, size_t{70}, size_t{3}, want.size() - 1, size_t{64}, size_t{63}, size_t{200}}) {
        if (i >= want.size()) continue;
        at.seek(i);
        ASSERT_EQ(at.index(), i);
        ASSERT_EQ(at.numbers(), want[i]) << "moved to " << i;
    }
    at.seek(want.size() + 5);
    EXPECT_TRUE(at.done());
}

TEST(LineNumbering, NumbersReadBackAsBuiltForEveryShapeOfHunk) {
    struct Case {
        const char* name;
        FileDiff file;
    };
    const std::vector<Case> cases = {
        {"added only", file_of({hunk(1, 1, repeated("+", 200))}, FileStatus::Added)},
        {"removed only", file_of({hunk(1, 1, repeated("-", 150))}, FileStatus::Deleted)},
        {"mixed", file_of({hunk(40, 37, repeated("   --+++ -+ ", 30))})},
        {"several hunks",
         file_of({hunk(3, 3, "  - +  "), hunk(30, 29, repeated(" ", 57) + "++-"), hunk(200, 201, "+"),
                  hunk(210, 212, repeated("- ", 40)), hunk(9000, 7000, "---")})},
        // Runs of added and of removed lines across the starts of blocks of lines.
        {"block boundary inside a run",
         file_of({hunk(100, 90,
                       repeated(" ", 60) + repeated("+", 10) + repeated(" ", 50) + repeated("-", 20) +
                           repeated(" ", 120))})},
        {"hunk starting on a block boundary",
         file_of({hunk(1, 1, repeated(" ", 64)), hunk(500, 500, "-+ ")})},
        {"no-newline marks", file_of({hunk(7, 7, "  -/+/")})},
        {"a line numbered 1 on one side only", file_of({hunk(1, 1, "--------+"), hunk(20, 12, " ")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileModel m = build_file_model(c.file, 1, 3, 4);
        expect_numbers(m, numbers_in(c.file));
    }

    FileModel marked = build_file_model(cases[6].file, 1, 3, 4);
    ASSERT_EQ(marked.lines.size(), 4u);
    EXPECT_EQ(marked.lines[2].no_newline, 1u);
    EXPECT_EQ(marked.lines[3].no_newline, 1u);
    EXPECT_EQ(marked.lines[2].kind, LineKind::Removed);
    EXPECT_EQ(marked.lines[3].kind, LineKind::Added);
}

TEST(LineNumbering, AWholeFileModelNumbersEveryLineOfTheFile) {
    // Old file: 300 lines; line 70 replaced, 150 removed, one line added after 250.
    std::string kinds =
        repeated(" ", 69) + "-+" + repeated(" ", 79) + "-" + repeated(" ", 100) + "+" + repeated(" ", 50);
    FileDiff whole = file_of({hunk(1, 1, kinds)});
    FileDiff hunks =
        file_of({hunk(67, 67, "   -+   "), hunk(147, 147, "   -   "), hunk(248, 247, "   +   ")});
    FileModel shown = build_file_model(hunks, 7, 3, 4);
    expect_numbers(shown, numbers_in(hunks));
    std::optional<FileModel> m = whole_file_model(shown, whole);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->whole);
    expect_numbers(*m, numbers_in(whole));
    ASSERT_EQ(m->hunks.size(), 3u);
    for (size_t h = 0; h < 3; ++h) {
        for (size_t k = 0; k < shown.hunks[h].end_line - shown.hunks[h].first_line; ++k)
            EXPECT_EQ(m->numbers(m->hunks[h].first_line + k), shown.numbers(shown.hunks[h].first_line + k));
    }
}

// Lines put together one by one keep whatever numbers they are given, even numbers no count gives their
// kind, and lines after them count on from their own numbers.
TEST(LineNumbering, LinesAddedOneByOneKeepTheNumbersGiven) {
    const std::vector<std::pair<LineKind, LineNo>> lines = {
        {LineKind::Context, {0, 0}},  {LineKind::Context, {0, 0}}, {LineKind::Added, {4, 9}},
        {LineKind::Context, {5, 10}}, {LineKind::Removed, {6, 0}}, {LineKind::Removed, {3, 3}},
        {LineKind::Added, {0, 11}},   {LineKind::Context, {1, 1}}, {LineKind::Context, {2, 2}},
    };
    FileModel m;
    std::vector<LineNo> want;
    for (size_t round = 0; round < 20; ++round) {
        for (const auto& [kind, numbers] : lines) {
            m.add_line(numbers, 0, kind);
            want.push_back(numbers);
        }
    }
    expect_numbers(m, want);
    FileModel copy = m;
    expect_numbers(copy, want);
}

}  // namespace
}  // namespace tavrine::app::model
