/*
 * Checks a JSON parser that refuses repeated keys, overlong UTF-8, unpaired surrogates and
 * excessive nesting as well as plain syntax errors. Texts go through Document::parse, whose result
 * is tested for success before root() is used; values are then reached through Ref with find,
 * first and next, and read by typed accessors that yield nothing when the value doesn't fit.
 * Further tests sweep string offsets and integer limits, and repeat the duplicate and lookup
 * checks with a Keys table passed to the parser.
 */
#include "text/strict_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavrine::strict_json {
namespace {

// Builds an object with k0 to k39 and one closing member. The loop leaves a comma after k39, so
// that last member is needed for valid JSON; it either repeats k33 or adds a new key. The two
// results differ in nothing else that matters, so a refusal can only come from the repeat.
std::string many_keys(bool repeat_one) {
    std::string out = "{";
    for (int i = 0; i < 40; ++i) out += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    out += repeat_one ? "\"k33\":0}" : "\"last\":0}";
    return out;
}

TEST(StrictJson, AcceptsJsonAndRefusesEverythingElse) {
    // Equal keys are a repeat only within one object: "a" may appear again inside the value of
    // "a". An integer too large for 64 bits is still valid JSON and is accepted.
    const std::pair<const char*, std::string> valid[] = {
        {"scalars_in_a_list", R"([true,false,null,0,-0,12,-3,"s",1.5,2e-3,1E+2,{}])"},
        {"white_space_around_and_inside", " \t\r\n{ \"a\" : [ 1 , 2 ] }\n"},
        {"nested_equal_keys_in_different_objects", R"({"a":{"a":1},"b":{"a":2}})"},
        {"many_keys", many_keys(false)},
        {"escapes", R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")"},
        {"long_string_with_delete_and_non_ascii", "\"abcdefghijklmnop\x7F\xC3\xA9qrstuvwx\\\"yz\""},
        {"raw_utf8_and_del", "\"d\xC3\xA9j\xC3\xA0 \x7f\""},
        {"integer_beyond_64_bits_is_a_float", "18446744073709551616"},
    };
    for (auto& [name, text] : valid) EXPECT_TRUE(Document::parse(text)) << name;

    const std::pair<const char*, std::string> invalid[] = {
        {"empty", ""},
        {"only_white_space", "  "},
        {"key_twice", R"({"a":1,"a":2})"},
        {"key_twice_nested", R"({"x":[{"a":1,"b":2,"a":3}]})"},
        {"key_twice_after_many", many_keys(true)},
        {"key_twice_once_escaped", R"({"a":1,"\u0061":2})"},
        {"two_values", "{}{}"},
        {"trailing_text", "{} x"},
        {"byte_order_mark", "\xEF\xBB\xBF{}"},
        {"form_feed_around", "\f{}"},
        {"trailing_comma", "[1,]"},
        {"missing_colon", R"({"a" 1})"},
        {"single_quotes", "{'a':1}"},
        {"leading_zero", "01"},
        {"lone_minus", "-"},
        {"fraction_without_digits", "1."},
        {"exponent_without_digits", "1e"},
        {"plus_sign", "+1"},
        {"nan", "NaN"},
        {"raw_control_character", "\"a\x01\""},
        {"raw_line_feed", "\"a\nb\""},
        {"invalid_utf8", "\"a\xFF\""},
        // Past the first eight bytes of a string, where the scanner takes eight at a time.
        {"raw_control_character_far_in", "\"abcdefghijklmnop\x1F\""},
        {"raw_delete_then_control_far_in", "\"abcdefgh\x7F\x05ijklmnop\""},
        {"invalid_utf8_far_in", "\"abcdefghijklmnop\xFFq\""},
        {"unterminated_long_string", "\"abcdefghijklmnopqrstuvwxyz"},
        {"overlong_utf8", "\"\xC0\xAF\""},
        {"lone_high_surrogate", R"("\ud83d")"},
        {"lone_low_surrogate", R"("\ude00")"},
        {"unknown_escape", R"("\x41")"},
        {"short_unicode_escape", R"("\u12")"},
        {"unterminated_string", "\"abc"},
        {"unclosed_object", R"({"a":1)"},
        {"bare_word", "nul"},
        {"too_deep", std::string(300, '[') + std::string(300, ']')},
    };
    for (auto& [name, text] : invalid) EXPECT_FALSE(Document::parse(text)) << name;
}

TEST(StrictJson, ValuesAndTheirViews) {
    auto doc = Document::parse(
        R"({"s":"a\"b\u00e9\ud83d\ude00","u":4294967295,"big":4294967296,"neg":-9223372036854775808,)"
        R"("zero":-0,"f":1.0,"list":["x","y"],"n":null})");
    // The assertion must stop the test here, since every line below reads through doc.
    ASSERT_TRUE(doc);
    Ref root = doc->root();
    EXPECT_EQ(root.find("s").as_string(), "a\"b\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(root.find("u").as_u32(), 4294967295u);
    // 4294967296 is 2^32, one past the largest 32-bit value, so the narrow accessor yields nothing
    // while the 64-bit one succeeds.
    EXPECT_FALSE(root.find("big").as_u32());
    EXPECT_EQ(root.find("big").as_i64(), 4294967296);
    EXPECT_EQ(root.find("neg").as_i64(), INT64_MIN);
    EXPECT_FALSE(root.find("neg").as_u64());
    EXPECT_EQ(root.find("zero").as_u64(), 0u);
    // The spelling decides the type: 1.0 is a float although its value is whole, and it isn't
    // converted to an integer on request.
    EXPECT_EQ(root.find("f").type(), Type::Float);
    EXPECT_FALSE(root.find("f").as_i64());
    EXPECT_TRUE(root.find("n").is_null());
    // A missing key gives a Ref that tests false, as does stepping past the last list item further
    // down.
    EXPECT_FALSE(root.find("missing"));
    EXPECT_FALSE(root.find("s").as_u64());
    // Lookups in any order find every member.
    EXPECT_EQ(root.find("list").first().as_string(), "x");
    EXPECT_EQ(root.find("list").first().next().as_string(), "y");
    EXPECT_FALSE(root.find("list").first().next().next());
    EXPECT_EQ(root.find("u").as_u64(), 4294967295u);
}

// Strings are scanned eight bytes at a time: whatever special byte ends the plain run, at whichever
// offset it falls, the string must end, decode or be refused exactly there.
TEST(StrictJson, EverySpecialByteIsFoundAtEveryOffset) {
    // Offsets 0 to 19 put the special byte at each place within an eight-byte step at least twice,
    // and the 16 bytes of tail leave more than one full step after it.
    for (size_t k = 0; k < 20; ++k) {
        std::string run(k, 'a');
        const std::string tail = "bcdefghijklmnopq";
        // The pieces are joined at run time, so the 'b' that opens the tail can't be drawn into
        // the hex escape before it.
        const std::pair<std::string, std::optional<std::string>> cases[] = {
            {run + "\\\"" + tail, run + "\"" + tail},
            {run + "\\n" + tail, run + "\n" + tail},
            {run + "\xC3\xA9" + tail, run + "\xC3\xA9" + tail},
            {run + "\x7F" + tail, run + "\x7F" + tail},
            {run + "\x1F" + tail, std::nullopt},
            {run + "\xFF" + tail, std::nullopt},
            {run + "\"" + tail, std::nullopt},  // the string ends early, and the rest is not JSON
        };
        for (auto& [inner, decoded] : cases) {
            const std::string text = "[\"" + inner + "\"]";
            auto doc = Document::parse(text);
            // Both sides must agree before the next step, because a decoded value is expected only
            // where parsing succeeded and doc is dereferenced there.
            ASSERT_EQ(doc.has_value(), decoded.has_value()) << k << ": " << inner;
            if (decoded) {
                EXPECT_EQ(doc->root().first().as_string(), *decoded) << k << ": " << inner;
            }
        }
    }
}

TEST(StrictJson, IntegersUpToSixtyFourBitsAreExact) {
    // The digit count alone can't settle the fit: 18446744073709551615 and 18446744073709551616
    // both have 20 digits. The last case is UINT64_MAX with a zero appended, which a check that
    // looks only at the final addition could miss.
    const std::pair<std::string, std::optional<uint64_t>> cases[] = {
        {"9999999999999999999", 9999999999999999999ULL},
        {"10000000000000000000", 10000000000000000000ULL},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"184467440737095516150", std::nullopt},
    };
    for (auto& [text, value] : cases) {
        auto doc = Document::parse(text);
        ASSERT_TRUE(doc) << text;
        EXPECT_EQ(doc->root().as_u64(), value) << text;
        EXPECT_EQ(doc->root().type(), value ? Type::Unsigned : Type::Float) << text;
    }
}

// With Keys, the listed names are told apart by number and the others as texts; both kinds must still
// refuse a repeat and be found, whatever their mix.
TEST(StrictJson, NumberedAndOtherKeysAreCheckedAndFoundAlike) {
    // A name's number is its position in this list, counted from 0. Only a whole name matches, so
    // "clien" gives NONE.
    const Keys keys{"id", "ts", "via", "client"};
    EXPECT_EQ(keys.id("id"), 0);
    EXPECT_EQ(keys.id("client"), 3);
    EXPECT_EQ(keys.id("clien"), Keys::NONE);
    EXPECT_EQ(keys.id(""), Keys::NONE);

    // Left without its closing brace so that each case can append its own ending. It holds id and
    // x0 to x19, which makes "x13" or "x0" in an ending a repeat.
    std::string many_others = "{\"id\":1";
    for (int i = 0; i < 20; ++i) many_others += ",\"x" + std::to_string(i) + "\":" + std::to_string(i);
    const std::pair<const char*, std::string> valid[] = {
        {"mixed", R"({"x":1,"id":"a","y":2,"ts":3,"via":{"client":"c","x":4}})"},
        {"numbered_name_in_two_objects", R"({"id":1,"via":{"id":2}})"},
        {"many_other_keys", many_others + "}"},
    };
    for (auto& [name, text] : valid) EXPECT_TRUE(Document::parse(text, &keys)) << name;
    const std::pair<const char*, std::string> invalid[] = {
        {"numbered_twice", R"({"id":1,"ts":2,"id":3})"},
        {"numbered_twice_once_escaped", R"({"id":1,"\u0069d":2})"},
        {"numbered_twice_nested", R"({"via":{"client":"a","client":"b"}})"},
        {"other_twice", R"({"x":1,"id":2,"x":3})"},
        {"other_twice_among_numbered", R"({"ts":1,"x":2,"id":3,"via":null,"x":4})"},
        {"other_twice_after_many", many_others + ",\"x13\":0}"},
        {"other_twice_after_many_with_a_numbered_one_between", many_others + ",\"ts\":0,\"x0\":0}"},
    };
    for (auto& [name, text] : invalid) EXPECT_FALSE(Document::parse(text, &keys)) << name;

    // Listed and unlisted keys alternate at both levels, so a lookup of either kind has to pass
    // over members of the other.
    auto doc = Document::parse(R"({"x":1,"id":"a","y":2,"ts":3,"via":{"x":5,"client":"c"}})", &keys);
    ASSERT_TRUE(doc);
    Ref root = doc->root();
    EXPECT_EQ(root.find(keys.id("ts")).as_u64(), 3u);
    // A listed name can be looked up by its text as well as by its number.
    EXPECT_EQ(root.find("id").as_string(), "a");
    EXPECT_EQ(root.find("y").as_u64(), 2u);
    EXPECT_EQ(root.find("x").as_u64(), 1u);
    EXPECT_EQ(root.find("via").find("client").as_string(), "c");
    EXPECT_EQ(root.find("via").find("x").as_u64(), 5u);
    EXPECT_FALSE(root.find("client")) << "a member of the nested object only";
    // x and y are unlisted keys too, yet NONE must not match them: it means no number, not any
    // unlisted member.
    EXPECT_FALSE(root.find(Keys::NONE));
    EXPECT_FALSE(root.find("z"));
}

}  // namespace
}  // namespace tavrine::strict_json
