/*
 * Exercises the text splitters and number parsers on literal inputs, most of them in tables whose
 * case name is printed when a comparison fails. The field splitters and the line slicer return
 * views into the caller's text, so they are compared with string_view lists, while trimmed lines
 * and words are compared with owned strings. The cases concentrate on edges: empty input, a
 * separator at the end, a field limit of zero or one, and the first integers out of range.
 */
#include "text/records.h"

#include <gtest/gtest.h>

namespace tavrine {
namespace {

using Views = std::vector<std::string_view>;
using Strings = std::vector<std::string>;

TEST(SplitFields, KeepsEmptyPiecesAndEveryField) {
    EXPECT_EQ(split_fields("", FIELD_SEP), Views{""});
    // The literal is broken after the second separator because a hex escape swallows every hex
    // digit that follows: "\x1fb" would be read as one escape.
    EXPECT_EQ(split_fields("a\x1f\x1f"
                           "b\x1f",
                           FIELD_SEP),
              (Views{"a", "", "b", ""}));
    EXPECT_EQ(split_fields("100644 abc 2", ' '), (Views{"100644", "abc", "2"}));
}

TEST(SplitFieldsN, LastPieceKeepsTheRest) {
    struct Case {
        const char* name;
        std::string_view text;
        size_t n;
        Views want;
    };
    // The limit counts pieces, not cuts: with n = 3 the text is cut twice, and the third piece
    // "c\x1fd" keeps its separator.
    const Case cases[] = {
        {"separator_in_last_field",
         "a\x1f"
         "b\x1f"
         "c\x1f"
         "d",
         3,
         {"a", "b",
          "c\x1f"
          "d"}},
        {"fewer_separators_than_n",
         "a\x1f"
         "b",
         7,
         {"a", "b"}},
        {"exactly_n",
         "a\x1f"
         "b\x1f",
         3,
         {"a", "b", ""}},
        {"n_one_is_whole_text",
         "a\x1f"
         "b",
         1,
         {"a\x1f"
          "b"}},
        {"n_zero_is_nothing", "a", 0, {}},
    };
    for (auto& c : cases) EXPECT_EQ(split_fields_n(c.text, c.n, FIELD_SEP), c.want) << c.name;
}

TEST(SplitFields, PiecesPointIntoTheText) {
    std::string text =
        "ab\x1f"
        "cd";
    auto pieces = split_fields_n(text, 2, FIELD_SEP);
    ASSERT_EQ(pieces.size(), 2u);
    // Comparing addresses proves that nothing was copied: 'a', 'b' and the separator take offsets
    // 0 to 2, so the second piece starts at 3.
    EXPECT_EQ(pieces[1].data(), text.data() + 3);
}

TEST(Lines, BreaksAndTrimming) {
    struct Case {
        const char* name;
        std::string_view text;
        Views slices;
        Strings trimmed;
    };
    // A slice loses only its line break, so "a\rb\r" remains one slice; trimming then removes the
    // outer carriage return but not the inner one.
    const Case cases[] = {
        {"empty", "", {}, {}},
        {"final_newline_starts_no_line", "a\n", {"a"}, {"a"}},
        {"crlf_is_one_break", "a\r\nb", {"a", "b"}, {"a", "b"}},
        {"lone_cr_stays", "a\rb\r", {"a\rb\r"}, {"a\rb"}},
        {"blank_lines_kept", "\n\n x \n", {"", "", " x "}, {"", "", "x"}},
        {"unicode_spaces_trimmed",
         "\xC2\xA0"
         "a\xE3\x80\x80\n",
         {"\xC2\xA0"
          "a\xE3\x80\x80"},
         {"a"}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(line_slices(c.text), c.slices) << c.name;
        EXPECT_EQ(trimmed_lines(c.text), c.trimmed) << c.name;
    }
}

TEST(OwnedWords, SplitsAtRunsOfUnicodeWhiteSpace) {
    EXPECT_EQ(owned_words(""), Strings{});
    EXPECT_EQ(owned_words("  \t "), Strings{});
    EXPECT_EQ(owned_words(" abc  def\n"), (Strings{"abc", "def"}));
    // A no-break space separates; a multi-byte letter does not.
    EXPECT_EQ(owned_words("\xC3\xA9t\xC3\xA9\xC2\xA0x"), (Strings{"\xC3\xA9t\xC3\xA9", "x"}));
}

TEST(ParseNumbers, SignsAndOverflow) {
    EXPECT_EQ(parse_signed("1700000000"), 1700000000);
    EXPECT_EQ(parse_signed("+5"), 5);
    EXPECT_EQ(parse_signed("-5"), -5);
    // The magnitude here is one more than INT64_MAX, so a parser that reads the digits as a
    // positive int64_t and negates afterwards would fail.
    EXPECT_EQ(parse_signed("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parse_signed("9223372036854775808"), std::nullopt);
    for (auto bad : {"", "+", "-", "++1", " 1", "1 ", "x", "1.5"})
        EXPECT_EQ(parse_signed(bad), std::nullopt) << bad;
    EXPECT_EQ(parse_unsigned("+18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(parse_unsigned("18446744073709551616"), std::nullopt);
    EXPECT_EQ(parse_unsigned("-1"), std::nullopt);
}

}  // namespace
}  // namespace tavrine
