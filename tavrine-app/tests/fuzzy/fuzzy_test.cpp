#include "fuzzy/fuzzy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "fuzzy_test_support.h"

namespace tavrine::app::fuzzy {
namespace {

using test::one_at_a_time;

using Ranges = std::vector<ByteRange>;

std::vector<uint32_t> filtered(std::string_view query, const std::vector<std::string>& names) {
    Haystacks haystacks;
    for (const auto& name : names) haystacks.add(name);
    Matcher matcher;
    std::vector<Match> out;
    matcher.filter(Pattern::parse(query), haystacks, {}, true, out);
    std::vector<uint32_t> order;
    for (const Match& match : out) order.push_back(match.index);
    return order;
}

TEST(Fuzzy, MatchesAndHighlights) {
    struct Case {
        const char* name;
        std::string query;
        std::string text;
        std::optional<Ranges> ranges;  // none: no match
    } cases[] = {
        {"scattered letters give one range each", "mn", "main", Ranges{{0, 1}, {3, 4}}},
        {"adjacent letters merge into one range", "ain", "main", Ranges{{1, 4}}},
        {"an upper-case word matches case exactly", "Fix", "Fix-login", Ranges{{0, 3}}},
        {"an upper-case word misses other cases", "Fix", "fix-login", std::nullopt},
        {"a lower-case word matches upper case", "fix", "Fix-login", Ranges{{0, 3}}},
        {"a lower-case word matches lower case", "fix", "fix-login", Ranges{{0, 3}}},
        {"a plain word matches accented letters, which keep their bytes", "cafe", "Café/menu",
         Ranges{{0, 5}}},
        {"an accented letter is a single character between others", "cem", "Café/menu",
         Ranges{{0, 1}, {3, 5}, {6, 7}}},
        {"an accented word matches accents exactly", "café", "cafe", std::nullopt},
        {"an accented word matches itself", "café", "le café", Ranges{{3, 8}}},
        {"an escaped space stays in the word", "a\\ b", "a b", Ranges{{0, 3}}},
        {"an escaped space must be matched", "a\\ b", "ab", std::nullopt},
        {"a backslash before anything else is literal", "a\\b", "a\\b", Ranges{{0, 3}}},
        {"both words must match", "src main", "src/main.cpp", Ranges{{0, 3}, {4, 8}}},
        {"one missing word rejects the name", "src zzz", "src/main.cpp", std::nullopt},
        {"overlapping words highlight once", "ma ai", "main", Ranges{{0, 3}}},
        {"letters out of order do not match", "nm", "main", std::nullopt},
        {"a word longer than the name", "mainly", "main", std::nullopt},
        {"an invalid byte is one character", "ab",
         "a\xff"
         "b",
         Ranges{{0, 1}, {2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto match = match_text(c.query, c.text);
        ASSERT_EQ(match.has_value(), c.ranges.has_value());
        if (match) {
            EXPECT_EQ(match->ranges, *c.ranges);
        }
    }
}

TEST(Fuzzy, BlankQueriesHaveNoWords) {
    for (const char* query : {"", " ", "    "}) {
        SCOPED_TRACE(query);
        EXPECT_TRUE(Pattern::parse(query).blank());
    }
    EXPECT_EQ(Pattern::parse("  a  b ").atoms().size(), 2u);
    EXPECT_EQ(Pattern::parse("\\ ").atoms()[0].text, " ");
}

TEST(Fuzzy, BetterMatchesRankFirstWhateverTheEntryOrder) {
    EXPECT_EQ(filtered("main", {"xmaxixnx", "main"}), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(filtered("main", {"main", "xmaxixnx"}), (std::vector<uint32_t>{0, 1}));
    // A word start after '/' beats a letter inside a word, a word start beats a run broken by gaps.
    EXPECT_EQ(filtered("b", {"abc", "a/bc"}), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(filtered("fl", {"xfxxl", "src/file_list"}), (std::vector<uint32_t>{1, 0}));
}

TEST(Fuzzy, EqualScoresKeepEntryOrder) {
    std::vector<std::string> names = {"zeta/one", "alpha/one", "mid/one", "beta/one"};
    EXPECT_EQ(filtered("one", names), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(filtered("zzz", names), (std::vector<uint32_t>{}));
}

TEST(Fuzzy, WordScoresAreSixteenBitsAndAddUp) {
    Haystacks names;
    names.add("src/main.cpp");
    names.add(std::string(5000, 'a'));
    Matcher matcher;
    auto src = matcher.score(Atom::make("src"), names, 0);
    auto main = matcher.score(Atom::make("main"), names, 0);
    ASSERT_TRUE(src && main);
    EXPECT_EQ(matcher.score(Pattern::parse("src main"), names, 0), uint32_t(*src) + uint32_t(*main));
    // A very long word saturates instead of wrapping around.
    EXPECT_EQ(matcher.score(Atom::make(std::string(4999, 'a')), names, 1), UINT16_MAX);
}

// Filtering scores words by a faster route than the one that finds the highlighted characters; both
// must agree on every name, whatever its case, accents, delimiters and repeated letters.
TEST(Fuzzy, FilteringScoresAgreeWithHighlightedMatches) {
    const std::vector<std::string> pieces = {"a", "b", "s", "A", "S", "/",  "_",
                                             " ", "1", "é", "É", "e", "ss", "\xff"};
    std::mt19937 rng(11);
    auto some = [&](size_t most) {
        std::string text;
        for (size_t k = 1 + rng() % most; k > 0; --k) text += pieces[rng() % pieces.size()];
        return text;
    };
    Haystacks names;
    for (int i = 0; i < 300; ++i) names.add(some(30));
    names.add(std::string(70, 'a') + "/" + std::string(70, 'b'));
    Matcher matcher;
    size_t matched = 0;
    for (int w = 0; w < 300; ++w) {
        std::string word = some(w % 3 == 0 ? 1 : 5);
        if (word.find(' ') != std::string::npos) continue;
        Atom atom = Atom::make(word);
        for (size_t i = 0; i < names.size(); ++i) {
            auto quick = matcher.score(atom, names, i);
            auto full = matcher.match(atom, names, i);
            ASSERT_EQ(quick.has_value(), full.has_value()) << word << " in " << names.text(i);
            if (quick) {
                ASSERT_EQ(*quick, full->score) << word << " in " << names.text(i);
                ++matched;
            }
        }
    }
    EXPECT_GT(matched, 1000u);  // the table above must exercise matches, not only misses
}

// A one-letter word is scored from what folding noted of each name, without reading it: the score must be
// the one of the highlighted match wherever the letter's best place is (inside a word, after a change of
// case, after "_" or a space, after "/" or at the start, on an accented letter), and the other short words
// that take the general route must agree too.
TEST(Fuzzy, OneLetterWordsScoreAsTheirHighlightedMatch) {
    const std::vector<std::string> texts = {"xxbxx",  "xAxBx", "aa_bb",   "aa bb", "aa/bb", "b",       "Bee",
                                            "cafébé", "xxé",   "naïve_b", "b1/x2", "éÉb",   "DiffBar", "x"};
    Haystacks names;
    for (const auto& text : texts) names.add(text);
    Matcher matcher;
    for (const char* word : {"b", "e", "x", "B", "é", "1", "_", "/", "bb", "eb"}) {
        SCOPED_TRACE(word);
        std::vector<Match> expected;
        for (uint32_t i = 0; i < names.size(); ++i)
            if (auto one = matcher.match(Atom::make(word), names, i)) expected.push_back({i, one->score});
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Match& a, const Match& b) { return a.score > b.score; });
        std::vector<Match> got;
        matcher.filter(Pattern::parse(word), names, {}, true, got);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t r = 0; r < got.size(); ++r) {
            EXPECT_EQ(got[r].index, expected[r].index) << "row " << r;
            EXPECT_EQ(got[r].score, expected[r].score) << names.text(got[r].index);
        }
    }
}

void expect_same(const std::vector<Match>& got, const std::vector<Match>& expected, const Haystacks& names) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t r = 0; r < got.size(); ++r) {
        ASSERT_EQ(got[r].index, expected[r].index) << "row " << r << ": " << names.text(expected[r].index);
        ASSERT_EQ(got[r].score, expected[r].score) << names.text(got[r].index);
    }
}

// Filtering `names` by each query gives what matching them one at a time gives.
void expect_filters_as_one_at_a_time(const Haystacks& names, const std::vector<std::string>& queries) {
    Matcher matcher;
    for (const std::string& query : queries) {
        SCOPED_TRACE(query);
        const Pattern pattern = Pattern::parse(query);
        std::vector<Match> got;
        matcher.filter(pattern, names, {}, true, got);
        expect_same(got, one_at_a_time(pattern, names, matcher), names);
    }
}

// Filtering finds a word's characters in a short name all at once and reads the name no further: its
// matches and scores must be those of matching one name at a time with highlights, for names that end
// or put a character on either side of the 64th and 128th places, accented and upper-case names, words
// that repeat a character, case-sensitive words, and several words at once.
TEST(Fuzzy, FilteringAgreesWithHighlightedMatchesOnEveryLength) {
    std::vector<std::string> texts = {"ab",   "ba",      "aab",   "abab",    "a/b/a/b",
                                      "AbAb", "café/ab", "ÉaB b", "@a`b[A{B"};
    for (const char* more : {"DiffParser_x9y", "x9Y a.b", "A-B@b", "src/DiffParser.cpp detail/Ab"})
        texts.push_back(more);
    for (size_t length : {62, 63, 64, 65, 66, 126, 127, 128, 129, 130, 200}) {
        texts.push_back(std::string(length - 2, 'x') + "ab");
        texts.push_back("a" + std::string(length - 2, 'x') + "b");
        texts.push_back(std::string(length - 1, 'b') + "a");
        std::string around(length, 'x');
        for (size_t k : {size_t(0), size_t(63), size_t(64), size_t(127), length - 1})
            if (k < length) around[k] = k % 2 ? 'b' : 'a';
        texts.push_back(around);
    }
    const std::vector<std::string> pieces = {"a", "b", "A", "B", "/", "_", " ", "é", "xxxxxxxxxxxxxxxx"};
    std::mt19937 rng(3);
    for (int i = 0; i < 400; ++i) {
        std::string text;
        for (size_t k = 1 + rng() % 24; k > 0; --k) text += pieces[rng() % pieces.size()];
        texts.push_back(text);
    }
    Haystacks names;
    for (const auto& text : texts) names.add(text);
    Matcher matcher;
    for (const char* query : {"ab", "ba",  "aab", "abab", "bb",    "aa", "a/b", "Ab", "aB", "a b", "ab ba",
                              "xb", "xxa", "a_b", "abé",  "AB ab", "dp", "9y",  "@b", "a`", "dP",  "a.b"}) {
        SCOPED_TRACE(query);
        const Pattern pattern = Pattern::parse(query);
        std::vector<Match> got;
        matcher.filter(pattern, names, {}, true, got);
        expect_same(got, one_at_a_time(pattern, names, matcher, false), names);
    }
}

// Filtering keeps each character folded together with what landing on it earns in a single byte: every
// ASCII character after every kind of character (space, slash, other punctuation, lower, upper, digit,
// the start), upper-case and accented letters and digits, wide forms that fold to no ASCII character,
// signs that fold to ASCII ones, and characters on either side of the 64th and 128th places must be found
// and scored as the highlighted match finds them, by one-character, longer and case-sensitive words.
TEST(Fuzzy, FilteringReadsEachCharacterAndItsBonusFromOneByte) {
    Haystacks names;
    const std::vector<std::string> before = {"", " ", "/", ".", "x", "X", "7", "\xc3\xa9", "\xef\xbc\xa1"};
    for (const std::string& start : before)
        for (int c = 1; c < 128; ++c) {
            const std::string one(1, static_cast<char>(c));
            names.add(start + one);
            names.add(start + one + "q" + one);
            names.add(start + one + "Q" + one + "_" + one + "1");
        }
    for (const char* name : {"\xc3\x89"
                             "cole/caf\xc3\xa9",
                             "\xef\xbc\xa1\xef\xbc\xa2/ab",
                             "\xe2\x84\xaa"
                             "elvin k",
                             "a\xcd\xbe"
                             "b;c",
                             "\xc3\xa0\xc3\xa9\xc3\xae/AEI e", "m\xc3\xbcnchen M\xc3\x9cNCHEN",
                             "\xe6\x97\xa5\xe6\x9c\xac/ja_JP"})
        names.add(name);
    for (size_t length : {63, 64, 65, 127, 128, 129}) {
        std::string edge(length, '.');
        for (size_t k : {size_t(0), size_t(62), size_t(63), size_t(64), size_t(126), size_t(127), length - 1})
            if (k < length) edge[k] = "aB9/_ "[k % 6];
        names.add(edge);
        names.add("\xc3\xa9" + edge);
    }
    std::vector<std::string> queries = {"q1",  "qq", "e/c", "ab", "kk", "k",  ";",  "a;", "ee",  "ae",
                                        "aei", "Ab", "B9",  "a9", "9/", "_ ", "ja", "M",  "mun", "Mu"};
    for (int c = 33; c < 127; ++c) queries.push_back(std::string(1, static_cast<char>(c)));
    queries.push_back("\\ ");
    expect_filters_as_one_at_a_time(names, queries);
}

// Every code point, after every kind of character: what filtering keeps of it finds and scores it as
// the highlighted match does, for every ASCII character a word can hold.
TEST(Fuzzy, EveryCodePointFiltersAsItHighlights) {
    Haystacks names;
    const char* separators[] = {" ", "/", ".", "x", "X", "7"};
    std::string name;
    size_t in_name = 0;
    for (char32_t c = 128; c < 0x110000; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        name += separators[c % 6];
        if (c < 0x800) {
            name += static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            name += static_cast<char>(0xE0 | (c >> 12));
            name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            name += static_cast<char>(0xF0 | (c >> 18));
            name += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        name += static_cast<char>(0x80 | (c & 0x3F));
        if (++in_name == 24) {
            names.add(name);
            name.clear();
            in_name = 0;
        }
    }
    names.add(name);
    std::vector<std::string> queries;
    for (int c = 33; c < 127; ++c)
        if (c != 'x' && c != 'X' && c != '7' && c != '/' && c != '.')
            queries.push_back(std::string(1, char(c)));
    expect_filters_as_one_at_a_time(names, queries);
}

// Names folded in parts and joined must match exactly as the same names folded in one list: the texts,
// the scores and the highlights of every word, the accented and case-sensitive ones included, in parts
// that hold only plain names, only accented ones, or none.
TEST(Fuzzy, NamesFoldedInPartsMatchAsOneList) {
    const std::vector<std::vector<std::string>> parts = {
        {"src/main.cpp", "Café/menu"}, {}, {"docs/READ me", "plain"}, {"naïve/É", "résumé_b", "x"}};
    Haystacks whole, joined;
    for (const auto& part : parts) {
        Haystacks folded;
        for (const auto& name : part) {
            whole.add(name);
            folded.add(name);
        }
        joined.append(folded);
    }
    ASSERT_EQ(joined.size(), whole.size());
    Matcher matcher;
    for (const char* query : {"m", "main", "cafe", "Café", "é", "E", "me", "re b", "x"}) {
        SCOPED_TRACE(query);
        const Pattern pattern = Pattern::parse(query);
        for (size_t i = 0; i < whole.size(); ++i) {
            ASSERT_EQ(joined.text(i), whole.text(i));
            EXPECT_EQ(matcher.score(pattern, joined, i), matcher.score(pattern, whole, i)) << whole.text(i);
            Ranges a, b;
            EXPECT_EQ(matcher.highlights(pattern, joined, i, a), matcher.highlights(pattern, whole, i, b));
            EXPECT_EQ(a, b) << whole.text(i);
        }
        std::vector<Match> a, b;
        matcher.filter(pattern, joined, {}, true, a);
        matcher.filter(pattern, whole, {}, true, b);
        ASSERT_EQ(a.size(), b.size());
        for (size_t r = 0; r < a.size(); ++r) EXPECT_EQ(a[r].index, b[r].index);
    }
}

// A list folded again in the same haystacks, after a clear, matches as a list folded afresh: nothing
// filtering reads of a name, the characters or what is kept beside them, outlives the clear.
TEST(Fuzzy, NamesFoldedAgainAfterAClearMatchAsAFreshList) {
    const std::vector<std::string> before = {"a much longer first name/with café and status", "zz",
                                             "résumé/Status_bar.cpp", std::string(150, 's') + "tatus"};
    const std::vector<std::string> after = {"status", "src/Café/view.cpp", "naïve/StatusBar", "x/y"};
    Haystacks reused, fresh;
    for (const auto& name : before) reused.add(name);
    Matcher matcher;
    std::vector<Match> out;
    matcher.filter(Pattern::parse("st"), reused, {}, true, out);
    reused.clear();
    for (const auto& name : after) {
        reused.add(name);
        fresh.add(name);
    }
    for (const char* query : {"st", "status", "Status", "cafe", "café", "s v", "y"}) {
        SCOPED_TRACE(query);
        const Pattern pattern = Pattern::parse(query);
        std::vector<Match> a, b;
        matcher.filter(pattern, reused, {}, true, a);
        matcher.filter(pattern, fresh, {}, true, b);
        ASSERT_EQ(a.size(), b.size());
        for (size_t r = 0; r < a.size(); ++r) {
            EXPECT_EQ(a[r].index, b[r].index);
            EXPECT_EQ(a[r].score, b[r].score);
        }
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(matcher.score(pattern, reused, i), matcher.score(pattern, fresh, i)) << after[i];
    }
}

TEST(Fuzzy, SubstringAtomsFoldLikeFuzzyOnes) {
    Haystacks names;
    names.add("docs/Café.md");
    names.add("src/cafeteria.cpp");
    names.add("c-a-f-e");
    Matcher matcher;
    struct Case {
        const char* word;
        size_t index;
        std::optional<Ranges> ranges;
    } cases[] = {
        {"cafe", 0, Ranges{{5, 10}}}, {"cafe", 1, Ranges{{4, 8}}},
        {"cafe", 2, std::nullopt},  // only as a subsequence
        {"Cafe", 1, std::nullopt},    {"café", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " in " + std::string(names.text(c.index)));
        auto match = matcher.match(Atom::make(c.word, AtomKind::Substring), names, c.index);
        ASSERT_EQ(match.has_value(), c.ranges.has_value());
        if (match) {
            EXPECT_EQ(match->ranges, *c.ranges);
        }
    }
}

TEST(Fuzzy, GrowingQueriesNarrowOnlyWhenEveryWordExtendsItsOldOne) {
    struct Case {
        const char* older;
        const char* newer;
        bool narrows;
    } cases[] = {
        {"ma", "mai", true},     {"ma", "ma in", true},  {"ma in", "ma ind", true},
        {"ma in", "man", false}, {"a\\", "a\\ ", false},  // the word "a\" became "a "
        {"ma", "Ma", false},     {"ma", "maÉ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.older) + " -> " + c.newer);
        EXPECT_EQ(Pattern::parse(c.newer).narrows(Pattern::parse(c.older)), c.narrows);
    }
}

TEST(Fuzzy, FilterGivesTheSameMatchesWhetherItNarrowsOrNot) {
    Haystacks names;
    std::vector<std::string> texts = {"a b/c", "ab/c",     "a\\b", "a\\ b",
                                      "Main",  "main.cpp", "maín", "xmaxixnx"};
    for (const auto& text : texts) names.add(text);
    Matcher matcher;
    for (std::vector<const char*> typed : std::vector<std::vector<const char*>>{
             {"m", "ma", "mai", "main"}, {"a", "a\\", "a\\ ", "a\\ b"}, {"a", "a ", "a b", "a b/"}}) {
        Filter filter;
        for (const char* query : typed) {
            SCOPED_TRACE(query);
            filter.update(query, names, matcher);
            std::vector<Match> fresh;
            matcher.filter(Pattern::parse(query), names, {}, true, fresh);
            ASSERT_EQ(filter.matches().size(), fresh.size());
            for (size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(filter.matches()[i].index, fresh[i].index);
        }
    }
}

// A list long enough to be filtered in stretches side by side must come back exactly as scoring one name
// at a time and sorting stably gives it, whether all names are searched or the older matches; words with
// accents see names added after an earlier such word.
TEST(Fuzzy, LargeListsComeBackInTheOrderOfOneNameAtATime) {
    const std::vector<std::string> pieces = {"src/", "Café/", "view", "_", "s", "résumé", "Status", "b", "/"};
    std::mt19937 rng(5);
    Haystacks names;
    for (int i = 0; i < 200'000; ++i) {
        std::string text;
        for (size_t k = 1 + rng() % 6; k > 0; --k) text += pieces[rng() % pieces.size()];
        names.add(text);
    }
    Matcher matcher;
    auto one_at_a_time = [&](const Pattern& pattern) {
        std::vector<Match> expected;
        for (uint32_t i = 0; i < names.size(); ++i)
            if (auto score = matcher.score(pattern, names, i)) expected.push_back({i, *score});
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Match& a, const Match& b) { return a.score > b.score; });
        return expected;
    };
    auto same = [](std::span<const Match> got, const std::vector<Match>& expected) {
        if (got.size() != expected.size()) return false;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i].index != expected[i].index || got[i].score != expected[i].score) return false;
        return true;
    };
    Filter filter;
    for (const char* query : {"s", "sv", "sview", "café", "Status s"}) {
        SCOPED_TRACE(query);
        filter.update(query, names, matcher);
        EXPECT_TRUE(same(filter.matches(), one_at_a_time(Pattern::parse(query))));
    }
    names.add("late/café");
    filter.reset();
    filter.update("café", names, matcher);
    EXPECT_TRUE(same(filter.matches(), one_at_a_time(Pattern::parse("café"))));
    EXPECT_TRUE(
        std::ranges::any_of(filter.matches(), [&](const Match& m) { return m.index == names.size() - 1; }));
}

// A filter's matches against those of a fresh matcher over all names, row by row.
::testing::AssertionResult same_as_fresh(std::span<const Match> got, const Haystacks& names,
                                         std::string_view query) {
    Matcher fresh;
    std::vector<Match> expected;
    fresh.filter(Pattern::parse(query), names, {}, true, expected);
    if (got.size() != expected.size()) return ::testing::AssertionFailure() << "count " << got.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].index != expected[i].index || got[i].score != expected[i].score)
            return ::testing::AssertionFailure() << "row " << i << " is " << names.text(got[i].index);
    return ::testing::AssertionSuccess() << expected.size();
}

// A filter that scores a grown query from what the run before kept must give exactly what a fresh
// matcher gives over all names, whatever was typed: the last word growing (a letter at a time, or several
// at once), smart case flipping on an upper-case letter, a deletion, a space and a new word (of one letter,
// of one upper-case letter or of one other character), a word growing
// in the middle, repeated letters, names too long to keep a row for and names that are not ASCII, and a
// last letter that recurs past where the longer word can still use it. The list spans many stretches and
// threads, so rows that followed the wrong match or outlived their query would show.
TEST(Fuzzy, ScoringOnFromTheLastKeystrokeMatchesAFreshFilter) {
    const std::vector<std::string> pieces = {"src/",  "Status", "sss",  "s",  "t",  "a", "_",
                                             "café/", "résumé", "view", "b",  "/",  "x", "ba",
                                             "Ab",    "c",      " ",    "ta", "Tab"};
    std::mt19937 rng(23);
    Haystacks names;
    for (int i = 0; i < 40'000; ++i) {
        std::string text;
        for (size_t k = 1 + rng() % 12; k > 0; --k) text += pieces[rng() % pieces.size()];
        // Every so often a name longer than any kept row, with its letters spread over it.
        if (i % 97 == 0)
            for (int r = 0; r < 12; ++r) text += pieces[rng() % pieces.size()] + std::string(12, '-');
        names.add(text);
    }
    // The last "b" recurs after the last "c": kept in the row of "ab", never used by "abc".
    names.add("a_b_a_b_c_b_b");
    names.add(std::string(200, 's') + "tatus");
    Matcher matcher;
    const std::vector<std::vector<const char*>> typed = {
        {"s", "st", "sta", "stat", "statu", "status"},
        {"s", "sta", "statu"},                   // several letters at once, as pasted
        {"st", "sta", "staT", "staTu", "stat"},  // smart case on, then off again
        {"sta", "st", "sta", "stat"},            // a deletion
        {"v", "vi", "view", "view ", "view s", "view sr", "view src"},
        {"vi s", "vie s", "view s", "view sr"},  // a word growing in the middle
        {"s", "ss", "sss", "ssss", "sssst"},     // repeated letters
        {"a", "ab", "abc", "abcb", "abcbb"},
        {"r", "re", "rés", "résu", "résum"},  // not ASCII
        {"c", "ca", "caf", "café", "café s", "café st"},
        {"b", "b_", "b_a", "b a", "b ab", "b abc"},
        {"x", "x-", "x--", "x---"},
        {"s", "s _", "s _t", "s _ta"},              // a new word of one character other than a letter
        {"view", "view S", "view St", "view Sta"},  // or of one upper-case letter
    };
    for (const auto& queries : typed) {
        Filter filter;
        for (const char* query : queries) {
            SCOPED_TRACE(query);
            filter.update(query, names, matcher);
            EXPECT_TRUE(same_as_fresh(filter.matches(), names, query));
        }
        // After a reset everything starts over.
        filter.reset();
        filter.update(queries.front(), names, matcher);
        EXPECT_TRUE(same_as_fresh(filter.matches(), names, queries.front()));
    }
}

// What a filter keeps for its next keystroke is its own: two filters typing in turn over one matcher
// and one list each get what a fresh filter would, and so does a filter reset after its list was folded
// again with as many other names.
TEST(Fuzzy, KeptRowsBelongToTheirFilterAndList) {
    std::mt19937 rng(29);
    auto some_names = [&](const std::vector<std::string>& pieces) {
        Haystacks names;
        for (int i = 0; i < 20'000; ++i) {
            std::string text;
            for (size_t k = 1 + rng() % 8; k > 0; --k) text += pieces[rng() % pieces.size()];
            names.add(text);
        }
        return names;
    };
    Haystacks names = some_names({"src/", "status", "t", "a", "_", "bar", "/"});
    Matcher matcher;
    Filter one, two;
    const std::vector<std::pair<const char*, const char*>> turns = {
        {"s", "b"}, {"st", "ba"}, {"sta", "bar"}, {"stat", "bar s"}, {"statu", "bar st"}};
    for (const auto& [first, second] : turns) {
        SCOPED_TRACE(std::string(first) + " / " + second);
        one.update(first, names, matcher);
        two.update(second, names, matcher);
        EXPECT_TRUE(same_as_fresh(one.matches(), names, first));
        EXPECT_TRUE(same_as_fresh(two.matches(), names, second));
    }
    // The same count of other names, folded into the same list object.
    names.clear();
    Haystacks other = some_names({"status/", "s", "x", "tt", "a"});
    names.append(other);
    one.reset();
    one.update("st", names, matcher);
    one.update("sta", names, matcher);
    EXPECT_TRUE(same_as_fresh(one.matches(), names, "sta"));
}

// The threads that help filter a long list stay with their matcher between runs: a matcher that has
// used them, then been moved, filters on with the same results, lists long and short in turn, and a
// matcher that goes with its threads asleep does not wait on them.
TEST(Fuzzy, MatchersKeepTheirHelpingThreadsAcrossRunsAndMoves) {
    Haystacks names;
    for (int i = 0; i < 60'000; ++i)
        names.add(i % 3 ? "src/view_" + std::to_string(i) : "docs/" + std::to_string(i));
    const Pattern pattern = Pattern::parse("sv");
    std::vector<Match> expected;
    Matcher matcher;
    matcher.filter(pattern, names, {}, true, expected);
    ASSERT_EQ(expected.size(), 40'000u);
    std::vector<uint32_t> few = {0, 1, 2, 4};
    std::vector<Match> got;
    for (int round = 0; round < 20; ++round) {
        Matcher moved = std::move(matcher);
        moved.filter(pattern, names, {}, true, got);
        ASSERT_EQ(got.size(), expected.size());
        ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin(), [](const Match& a, const Match& b) {
            return a.index == b.index && a.score == b.score;
        }));
        moved.filter(pattern, names, few, false, got);
        ASSERT_EQ(got.size(), 3u);
        matcher = std::move(moved);
    }
}

// A run of the helping threads ends once this thread has done all the work that is left: a helper that
// comes late is let off, and one at work is waited for. Runs short enough for helpers to come late, one
// right after the other on a machine kept busy, each give exactly the results of the first.
TEST(Fuzzy, HelpersThatComeLateLoseNoWork) {
    Haystacks names;
    for (int i = 0; i < 12'000; ++i)
        names.add(i % 3 ? "src/view_" + std::to_string(i) : "docs/" + std::to_string(i));
    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t)
        busy.emplace_back([&] {
            while (!done.load(std::memory_order_relaxed)) {}
        });
    Matcher matcher;
    std::vector<Match> first[2], got;
    const Pattern patterns[2] = {Pattern::parse("sv"), Pattern::parse("d1")};
    for (int p = 0; p < 2; ++p) matcher.filter(patterns[p], names, {}, true, first[p]);
    EXPECT_EQ(first[0].size(), 8'000u);
    bool all_same = true;
    for (int round = 0; round < 400 && all_same; ++round) {
        const int p = round % 2;
        matcher.filter(patterns[p], names, {}, true, got);
        all_same = std::ranges::equal(got, first[p], [](const Match& a, const Match& b) {
            return a.index == b.index && a.score == b.score;
        });
    }
    done = true;
    for (std::thread& thread : busy) thread.join();
    EXPECT_TRUE(all_same);
}

}  // namespace
}  // namespace tavrine::app::fuzzy
