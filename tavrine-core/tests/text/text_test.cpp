/*
 * Checks the byte-level text helpers: UTF-8 repair and validation, trimming, splitting, cutting by
 * characters and the ASCII test. One table drives both lossy_utf8 and is_utf8, so the repaired
 * text and the verdict on validity are held to the same inputs.
 */
#include "text/text.h"

#include <gtest/gtest.h>

namespace tavrine {
namespace {

using namespace std::string_literals;

TEST(LossyUtf8, ReplacesEachMaximalInvalidPart) {
    const std::string r = "\xef\xbf\xbd";  // U+FFFD
    struct Case {
        const char* name;
        std::string bytes, want;
        bool valid;
    };
    // One replacement stands for the longest prefix that could still have begun a character. E2 82
    // is such a prefix and gives one; in E0 80 80 the second byte can't follow E0, so each of the
    // three bytes gives its own. The s suffix keeps the NUL, where a plain literal would end.
    const Case cases[] = {
        {"ascii_and_nul", "a\0b"s, "a\0b"s, true},
        {"two_three_four_byte", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
        {"lone_continuation", "a\x80z", "a" + r + "z", false},
        {"invalid_lead_bytes", "\xc0\xc1\xf5\xff", r + r + r + r, false},
        {"truncated_at_end", "ok\xe2\x82", "ok" + r, false},
        {"truncated_four_byte_then_ascii", "\xf0\x9f\x98!", r + "!", false},
        {"overlong_three_byte", "\xe0\x80\x80", r + r + r, false},
        {"surrogate", "\xed\xa0\x80", r + r + r, false},
        {"above_unicode", "\xf4\x90\x80\x80", r + r + r + r, false},
        {"highest_code_point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", true},
        {"latin1_word", "caf\xe9", "caf" + r, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(text::lossy_utf8(c.bytes), c.want) << c.name;
        EXPECT_EQ(text::is_utf8(c.bytes), c.valid) << c.name;
    }
}

TEST(TextHelpers, TrimAndSplit) {
    EXPECT_EQ(text::trim(" \t\r\n x y \n\v\f"), "x y");
    EXPECT_EQ(text::trim(" \n "), "");
    EXPECT_EQ(text::split("a::b:", ':'), (std::vector<std::string_view>{"a", "", "b", ""}));
    EXPECT_EQ(text::split("", ':'), (std::vector<std::string_view>{""}));
}

TEST(TakeChars, CountsCharactersNotBytes) {
    EXPECT_EQ(text::take_chars("0123456789", 8), "01234567");
    EXPECT_EQ(text::take_chars("abc", 8), "abc");
    EXPECT_EQ(text::take_chars("", 8), "");
    std::string got = text::take_chars(
        "\xC3\xA9"
        "1234567890",
        8);
    EXPECT_EQ(got,
              "\xC3\xA9"
              "1234567");
    // Eight characters take nine bytes here, since the first one is two bytes long.
    EXPECT_EQ(got.size(), 9u);
}

// One byte of 0x80 or above anywhere, in texts either side of the eight- and 32-byte steps, is found.
TEST(IsAscii, FindsAHighByteAtEveryPlace) {
    for (size_t length = 0; length <= 70; ++length) {
        std::string plain(length, 'a');
        EXPECT_TRUE(text::is_ascii(plain)) << length;
        for (size_t at = 0; at < length; ++at) {
            std::string high = plain;
            // Alternates the lowest and the highest byte that has the top bit set.
            high[at] = static_cast<char>(at % 2 ? 0x80 : 0xFF);
            EXPECT_FALSE(text::is_ascii(high)) << length << " at " << at;
        }
    }
}

}  // namespace
}  // namespace tavrine
