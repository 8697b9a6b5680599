/*
 * Checks how a comment's anchor is captured from a file and found again after the file has
 * changed. Text is split into lines, capture keeps the commented lines with some context on both
 * sides, and locate takes the old range as a hint and answers with a range and an outcome. Lines
 * are passed around as views, so the text behind them has to outlive every use.
 */
#include "review/anchor.h"

#include <gtest/gtest.h>

namespace tavrine {
namespace {

using anchor::Outcome;
using anchor::Placement;

// The views point into `lines`, so the caller must keep that vector alive and unchanged; a
// temporary would leave them dangling.
std::vector<std::string_view> file_of(const std::vector<std::string>& lines) {
    return {lines.begin(), lines.end()};
}

TEST(AnchorLines, SplitLines) {
    struct Case {
        const char* name;
        std::string text;
        // A newline ends a line and does not open another, so "\n" is one empty line and "" is
        // none. All carriage returns at a line's end are dropped: "a\r\r" becomes "a".
        std::vector<std::string_view> lines;
    };
    const Case cases[] = {
        {"crlf_pairs", "a\r\nb\r\n", {"a", "b"}},
        {"blank_between", "a\n\nb", {"a", "", "b"}},
        {"empty", "", {}},
        {"lone_newline", "\n", {""}},
        {"last_cr_without_newline", "a\nb\r", {"a", "b"}},
        {"two_crs_and_newline", "a\r\r\nb", {"a", "b"}},
    };
    for (auto& c : cases) EXPECT_EQ(anchor::split_lines(c.text), c.lines) << c.name;
}

TEST(AnchorLines, CaptureTakesThreeLinesOfContext) {
    std::vector<std::string> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back("line " + std::to_string(i));
    auto file = file_of(ten);
    auto top = Anchor::capture(file, 1, 2);
    EXPECT_EQ(top.lines, (std::vector<std::string>{"line 1", "line 2"}));
    EXPECT_TRUE(top.before.empty());
    EXPECT_EQ(top.after, (std::vector<std::string>{"line 3", "line 4", "line 5"}));
    auto bottom = Anchor::capture(file, 9, 10);
    EXPECT_EQ(bottom.before, (std::vector<std::string>{"line 6", "line 7", "line 8"}));
    EXPECT_TRUE(bottom.after.empty());
    // A start past the end, or an end before the start, gives an empty anchor.
    EXPECT_TRUE(Anchor::capture(file, 11, 12).lines.empty());
    EXPECT_TRUE(Anchor::capture(file, 5, 4).lines.empty());
}

TEST(AnchorLocate, Table) {
    struct Case {
        const char* name;
        // In the order lines, before, after.
        Anchor anchor;
        std::vector<std::string> file;
        // Where the block stood before. It may lie outside the file: 50-60 in a file of ten lines
        // is fitted to 10-10.
        uint32_t line, end_line;
        Placement want;
    };
    const Case cases[] = {
        // The block stands at the given line and, with all its context, further down: in place wins.
        {"exact_in_place_beats_better_context",
         {{"x = 1;"}, {"a", "b", "c"}, {"d"}},
         {"z", "x = 1;", "q", "a", "b", "c", "x = 1;", "d"},
         2,
         2,
         {2, 2, Outcome::InPlace}},
        // Equal blocks with equal scores 2 above and 2 below the given line 5: the lower one wins.
        {"equal_candidates_take_the_lower",
         {{"call();"}, {}, {}},
         {"p", "p", "call();", "p", "p", "p", "call();", "p"},
         5,
         5,
         {7, 7, Outcome::Relocated}},
        {"inserted_lines_above_relocate",
         {{"int f() {", "  return 1;"}, {"// header"}, {"}"}},
         {"// header", "#include <x>", "", "int f() {", "  return 1;", "}"},
         2,
         3,
         {4, 5, Outcome::Relocated}},
        {"indentation_only_in_place",
         {{"if (x) {", "y();"}, {}, {}},
         {"    if (x)  {", "        y();"},
         1,
         2,
         {1, 2, Outcome::InPlace}},
        {"indentation_only_elsewhere",
         {{"if (x) {", "y();"}, {}, {}},
         {"other", "\tif (x) {", "\t\ty();"},
         1,
         2,
         {2, 3, Outcome::Relocated}},
        {"faint_without_context_is_lost",
         {{"", "", ""}, {"alpha"}, {"omega"}},
         {"x", "", "", "", "y"},
         3,
         5,
         {3, 5, Outcome::Lost}},
        {"faint_with_context_is_found",
         {{"}"}, {"  return 2;"}, {}},
         {"a", "}", "b", "  return 2;", "}"},
         1,
         1,
         {5, 5, Outcome::Relocated}},
        {"past_the_end_is_fitted",
         {{"gone"}, {}, {}},
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
         50,
         60,
         {10, 10, Outcome::Lost}},
        {"empty_anchor_is_lost", {{}, {}, {}}, {"a"}, 0, 0, {1, 1, Outcome::Lost}},
        {"empty_file", {{"a"}, {}, {}}, {}, 3, 4, {1, 1, Outcome::Lost}},
    };
    for (auto& c : cases) {
        auto file = file_of(c.file);
        EXPECT_EQ(c.anchor.locate(file, c.line, c.end_line), c.want) << c.name;
        // Both forms of locate, on plain lines and on prepared ones, have to agree in each case.
        EXPECT_EQ(c.anchor.locate(anchor::Lines(file), c.line, c.end_line), c.want) << c.name;
    }
}

TEST(AnchorLocate, SquashedComparisonIgnoresWhitespaceWidth) {
    // Runs shrink to one space, the no-break space counts as whitespace, and both ends are
    // trimmed, which is what lets a newly indented line still match.
    EXPECT_EQ(anchor::squash_whitespace("  a \t b\u00a0 c  "), "a b c");
    EXPECT_EQ(anchor::squash_whitespace("\t \n"), "");
}

}  // namespace
}  // namespace tavrine
