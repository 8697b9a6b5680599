// A comment's texts as the card shows them: code between backticks, paragraphs, the collapsed row's
// preview and the rows of a suggested change.
#include <gtest/gtest.h>

#include "cards/comment_body.h"
#include "services/fonts.h"
#include "services/theme.h"

namespace tavrine::app::diff_view {
namespace {

// Turns raw comment text into styled pieces, paragraphs, a one-line preview and change rows, and
// compares each result with literal expectations. Several tests walk a table of named cases. The
// helpers flatten a list of pieces or rows into one string and end each entry with a bar, so a
// single comparison covers content, order and count, and an empty entry would still leave its own
// bar. Nothing here needs a view or a repository, only a palette where colours matter.
std::string shown(const std::vector<TextPiece>& pieces) {
    std::string out;
    for (const TextPiece& p : pieces) out += (p.code ? "[" + p.text + "]" : p.text) + "|";
    return out;
}

TEST(CommentText, BackticksMarkCodeAndAreDropped) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string pieces;  // code in brackets, pieces ended by "|"
    };
    // Each backtick flips between plain and code, and empty pieces are dropped. In "a```b```c```d"
    // three flips before b leave it code, three more before c make it plain again, and three more
    // make d code.
    const Case cases[] = {
        {"code in the middle", "Use `foo()` here", "Use |[foo()]| here|"},
        {"two backticks in a row show nothing", "a``b", "a|b|"},
        {"an unpaired backtick makes the rest code", "`rest of it", "[rest of it]|"},
        {"a lone backtick late in the text", "keep `this", "keep |[this]|"},
        {"three backticks toggle three times", "a```b```c```d", "a|[b]|c|[d]|"},
        {"no backticks", "plain", "plain|"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(code_pieces(c.text)), c.pieces) << c.name;
}

TEST(CommentText, CodeRunsUseTheMonoFontTheStringColourAndAFaintBackground) {
    const Palette& p = palettes()[DARK_PALETTE];
    StyledText text = comment_text("Use `foo()` here", p.text, 13, p);
    EXPECT_EQ(text.text, "Use foo() here");
    // The runs cover the text without its backticks: "Use " is 4 bytes, "foo()" 5 and " here" 5.
    ASSERT_EQ(text.runs.size(), 3u);
    EXPECT_EQ(text.runs[0].length, 4u);
    EXPECT_EQ(text.runs[1].length, 5u);
    const ui::TextRun& code = text.runs[1];
    EXPECT_EQ(code.font.family(), mono_font().family());
    EXPECT_EQ(code.color, p.syntax_color("string"));
    ASSERT_TRUE(code.background);
    EXPECT_EQ(*code.background, with_alpha(p.text, 0.07f));
    // The plain runs on both sides must not pick up any of the code styling.
    for (size_t i : {0u, 2u}) {
        EXPECT_NE(text.runs[i].font.family(), mono_font().family());
        EXPECT_EQ(text.runs[i].color, p.text);
        EXPECT_FALSE(text.runs[i].background);
        EXPECT_FALSE(text.runs[i].underline);
        EXPECT_FALSE(text.runs[i].strikethrough);
    }
}

TEST(CommentBody, TwoLineFeedsMakeParagraphsAndRepliesStayWhole) {
    const Palette& p = palettes()[DARK_PALETTE];
    struct Case {
        const char* name;
        std::string_view body;
        std::vector<std::string> paragraphs;
    };
    // Pairs are taken from the left, so of three line feeds the first two split and the third
    // opens the next paragraph.
    const Case cases[] = {
        {"two paragraphs", "one\n\ntwo", {"one", "two"}},
        {"one line feed stays inside", "one\ntwo", {"one\ntwo"}},
        {"a trailing pair gives an empty paragraph", "one\n\n", {"one", ""}},
        {"three line feeds leave the third in the next", "one\n\n\ntwo", {"one", "\ntwo"}},
        {"an empty body is one empty paragraph", "", {""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const StyledText& t : comment_body(c.body, p)) got.push_back(t.text);
        EXPECT_EQ(got, c.paragraphs) << c.name;
    }
    // A reply is one text: both line feeds stay in it, where a body would be split in two.
    EXPECT_EQ(reply_body("one\n\ntwo", p).text, "one\n\ntwo");
    EXPECT_EQ(BODY_GAP, 4);
}

TEST(CommentBody, FirstLineEndsAtTheFirstLineFeedWithoutBackticks) {
    EXPECT_EQ(first_line("Fix `parse`\r\nthen more"), "Fix parse");
    EXPECT_EQ(first_line("no line feed"), "no line feed");
    // Only a carriage return right before the line feed is dropped; one inside the line stays.
    EXPECT_EQ(first_line("cr\rinside\nnext"), "cr\rinside");
    EXPECT_EQ(first_line("\nsecond"), "");
}

std::string rows_of(const std::vector<CodeRow>& rows) {
    std::string out;
    for (const CodeRow& r : rows) out += r.sign + r.text + "|";
    return out;
}

TEST(SuggestedChange, RemovedRowsThenAddedRows) {
    const Palette& p = palettes()[DARK_PALETTE];
    struct Case {
        const char* name;
        std::vector<std::string> recorded;
        std::string_view suggestion;
        std::string rows;
    };
    // The suggestion is split at each line feed, so a final one yields one more, empty, row. An
    // empty row's text is a single space, hence "+ |".
    const Case cases[] = {
        {"two lines for two", {"a = 1", "b = 2"}, "a = 3\nb = 4", "-a = 1|-b = 2|+a = 3|+b = 4|"},
        {"a final line feed adds an empty row",
         {"a = 1", "b = 2"},
         "a = 3\nb = 4\n",
         "-a = 1|-b = 2|+a = 3|+b = 4|+ |"},
        {"no recorded lines", {}, "new", "+new|"},
        {"an empty suggestion is one empty row", {"gone"}, "", "-gone|+ |"},
        {"carriage returns stay", {}, "x\r\ny", "+x\r|+y|"},
        {"a TAB at column 0", {}, "\tindented", "+    indented|"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows_of(suggested_change(c.recorded, c.suggestion, 4, p)), c.rows) << c.name;
}

TEST(SuggestedChange, SignsAndRowsTakeThePalettesDiffColours) {
    const Palette& light = palettes()[LIGHT_PALETTE];
    auto rows = suggested_change({"old"}, "new", 4, light);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].sign_color, QColor("#CF222E"));
    // rgb() leaves the alpha out, so the hue is compared here and the transparency on its own
    // below.
    EXPECT_EQ(rows[0].background.rgb(), QColor("#CF222E").rgb());
    EXPECT_NEAR(rows[0].background.alphaF(), 0.102, 0.002);
    EXPECT_EQ(rows[1].sign_color, QColor("#1A7F37"));
    EXPECT_EQ(rows[1].background.rgb(), QColor("#2DA44E").rgb());
    EXPECT_NEAR(rows[1].background.alphaF(), 0.129, 0.002);
    StyledText code = code_line_text(rows[1], light);
    ASSERT_EQ(code.runs.size(), 1u);
    EXPECT_EQ(code.runs[0].font.family(), mono_font().family());
    EXPECT_EQ(code.runs[0].color, light.text);
}

}  // namespace
}  // namespace tavrine::app::diff_view
