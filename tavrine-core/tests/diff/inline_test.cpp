#include "diff/inline.h"

#include <gtest/gtest.h>

#include <random>

namespace tavrine::inline_diff {
namespace {

using Pair = std::optional<std::pair<Ranges, Ranges>>;

// One entry per line of the hunk, in order: the marks of that line (empty for lines without marks).
std::vector<Ranges> hunk_inline_changes(const DiffLines& lines) {
    std::vector<Ranges> out(lines.size());
    for (LineRanges& marks : hunk_inline_marks(lines)) out[marks.line] = std::move(marks.ranges);
    return out;
}

TEST(ChangedRanges, Cases) {
    struct Case {
        const char* name;
        std::string old_text, new_text;
        Pair expected;
    };
    const Case cases[] = {
        {"one digit", "let x = 1;", "let x = 2;", Pair{{{{8, 9}}, {{8, 9}}}}},
        {"one word", "foo bar baz", "foo qux baz", Pair{{{{4, 7}}, {{4, 7}}}}},
        {"joined across the blank", "a b c d", "a x y d", Pair{{{{2, 5}}, {{2, 5}}}}},
        {"nothing in common", "alpha", "beta", std::nullopt},
        {"identical", "same line", "same line", Pair{{{}, {}}}},
        {"both empty", "", "", std::nullopt},
        {"accent makes a word", "caf\xC3\xA9 au lait", "cafe au lait", Pair{{{{0, 5}}, {{0, 4}}}}},
        {"insertion only", "call(a)", "call(a, b)", Pair{{{}, {{6, 9}}}}},
        {"deletion only", "x = compute(a, b)", "x = compute(a)", Pair{{{{13, 16}}, {}}}},
        {"not joined across other characters", "f(a, b)", "f(x, y)",
         Pair{{{{2, 3}, {5, 6}}, {{2, 3}, {5, 6}}}}},
        {"non-ASCII letters and digits are words", "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE one two",
         "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB0 one two", Pair{{{{0, 10}}, {{0, 10}}}}},
        {"a no-break space is white space",
         "a\xC2\xA0"
         "b c",
         "a\xC2\xA0"
         "x y",
         Pair{{{{3, 6}}, {{3, 6}}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(changed_ranges(c.old_text, c.new_text), c.expected) << c.name;
}

TEST(ChangedRanges, SimilarityAndSizeLimits) {
    // Exactly 30 % of the longer trimmed line unchanged is enough; just below is not.
    // "aaa" + 7 changed: 3 unchanged of 10 → 30 %: marks.
    EXPECT_TRUE(changed_ranges("aaa.bbbbbb", "aaa,cccccc"));
    // 2 unchanged of 10 → 20 %: none.
    EXPECT_FALSE(changed_ranges("aa.bbbbbbb", "aa,ccccccc"));
    // White space at the ends does not count towards the length.
    EXPECT_TRUE(changed_ranges("      aaa.bbbbbb      ", "aaa,cccccc"));

    std::string half(2000, 'a');
    half[1000] = ' ';
    EXPECT_EQ(changed_ranges(half, half), (Pair{{{}, {}}}));  // 4,000 bytes together are compared
    EXPECT_FALSE(changed_ranges(half, half + "!"));
    EXPECT_FALSE(changed_ranges(std::string(2500, 'a'), std::string(1600, 'a')));  // 4,100 bytes together
}

// Long lines with many small edits (CSV rows, lock files, long configuration lines) get their marks: a
// 600-word line with 129 words changed, 86 % of it unchanged.
TEST(ChangedRanges, ManySmallEditsStillGetMarks) {
    std::string old_text, new_text;
    Ranges old_marks, new_marks;
    for (int i = 0; i < 600; ++i) {
        if (i > 0) old_text += ' ', new_text += ' ';
        // Two-letter words keep both lines together under the 4,000 bytes that are compared at all.
        std::string word{static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)};
        std::string changed = i % 4 == 1 && i / 4 < 129 ? std::string{'Z', word[1]} : word;
        if (changed != word) {
            old_marks.push_back({old_text.size(), old_text.size() + word.size()});
            new_marks.push_back({new_text.size(), new_text.size() + changed.size()});
        }
        old_text += word;
        new_text += changed;
    }
    ASSERT_EQ(old_marks.size(), 129u);
    auto got = changed_ranges(old_text, new_text);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, old_marks);
    EXPECT_EQ(got->second, new_marks);

    // Every word replaced, only the blanks shared (half the bytes), 300 token edits: one mark over each
    // whole line.
    auto words = [](char c, int n) {
        std::string out(1, c);
        for (int i = 1; i < n; ++i) out += std::string(" ") + c;
        return out;
    };
    auto all_words = changed_ranges(words('x', 150), words('y', 150));
    ASSERT_TRUE(all_words);
    EXPECT_EQ(all_words->first, (Ranges{{0, 299}}));
    EXPECT_EQ(all_words->second, (Ranges{{0, 299}}));
}

// Whatever the lines, the ranges keep their invariants, and the bytes outside them (white space aside)
// are the same on both sides, in the same order.
TEST(ChangedRanges, RandomLinesKeepTheInvariants) {
    std::mt19937 random(7);
    const std::string alphabet[] = {"a", "b", " ", "_", ".", "\xC3\xA9", "1", "\t", "(", "xyz"};
    auto line = [&] {
        std::string out;
        for (int n = std::uniform_int_distribution(0, 30)(random); n > 0; --n) out += alphabet[random() % 10];
        return out;
    };
    auto long_line = [&] {
        std::string out;
        for (int n = std::uniform_int_distribution(300, 1900)(random); n > 0; --n)
            out += alphabet[random() % 10];
        return out;
    };
    for (int round = 0; round < 540; ++round) {
        // The last rounds are long lines that differ in hundreds of places.
        std::string a = round < 500 ? line() : long_line(), b = round < 500 ? line() : long_line();
        auto got = changed_ranges(a, b);
        if (!got) continue;
        std::string kept_sides[2];
        int side = 0;
        for (auto [text, ranges] : {std::pair{a, got->first}, {b, got->second}}) {
            std::string& kept = kept_sides[side++];
            size_t at = 0;
            for (const Range& r : ranges) {
                ASSERT_LT(r.start, r.end);
                ASSERT_LE(r.end, text.size());
                ASSERT_TRUE(at == 0 || r.start > at) << "adjacent ranges in " << text;
                ASSERT_NE((static_cast<unsigned char>(text[r.start]) & 0xC0), 0x80u);
                kept += text.substr(at, r.start - at);
                at = r.end;
            }
            kept += text.substr(at);
            std::erase_if(kept, [](char c) { return c == ' ' || c == '\t'; });
        }
        // Only white space between ranges is ever absorbed into them: the rest is what both sides keep.
        EXPECT_EQ(kept_sides[0], kept_sides[1]) << "'" << a << "' against '" << b << "'";
    }
}

TEST(HunkInlineChanges, PairsRemovedWithAddedLines) {
    auto removed = [](std::string_view text) {
        return DiffLine{text, 1, std::nullopt, false, LineKind::Removed};
    };
    auto added = [](std::string_view text) {
        return DiffLine{text, std::nullopt, 1, false, LineKind::Added};
    };
    auto context = [](std::string_view text) { return DiffLine{text, 1, 1, false, LineKind::Context}; };

    DiffLines three_and_one = {removed("foo bar baz"), removed("foo bar baz"), removed("foo bar baz"),
                               added("foo qux baz"), context("end")};
    EXPECT_EQ(hunk_inline_changes(three_and_one), (std::vector<Ranges>{{{4, 7}}, {}, {}, {{4, 7}}, {}}));

    DiffLines ends_removed = {context("x"), removed("foo bar baz"), removed("foo qux baz")};
    EXPECT_EQ(hunk_inline_changes(ends_removed), (std::vector<Ranges>(3)));

    DiffLines context_between = {removed("foo bar baz"), context("c"), added("foo qux baz")};
    EXPECT_EQ(hunk_inline_changes(context_between), (std::vector<Ranges>(3)));

    DiffLines two_blocks = {removed("let x = 1;"), added("let x = 2;"), added("extra"),  context("c"),
                            added("lonely"),       removed("a b c d"),  added("a x y d")};
    EXPECT_EQ(hunk_inline_changes(two_blocks),
              (std::vector<Ranges>{{{8, 9}}, {{8, 9}}, {}, {}, {}, {{2, 5}}, {{2, 5}}}));
    EXPECT_TRUE(hunk_inline_changes(DiffLines{}).empty());

    // The sparse form: only the marked lines, in line order even where a block pairs several lines
    // (the removed ones' marks come before the added ones').
    EXPECT_EQ(hunk_inline_marks(two_blocks),
              (std::vector<LineRanges>{{0, {{8, 9}}}, {1, {{8, 9}}}, {5, {{2, 5}}}, {6, {{2, 5}}}}));
    DiffLines two_by_two = {removed("foo bar baz"), removed("one two three"), added("foo qux baz"),
                            added("one six three")};
    EXPECT_EQ(hunk_inline_marks(two_by_two),
              (std::vector<LineRanges>{{0, {{4, 7}}}, {1, {{4, 7}}}, {2, {{4, 7}}}, {3, {{4, 7}}}}));
    DiffLines only_added = {added("a"), added("b"), context("c"), added("d")};
    EXPECT_TRUE(hunk_inline_marks(only_added).empty());
}

}  // namespace
}  // namespace tavrine::inline_diff
