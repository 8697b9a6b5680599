#include "ui/utf16_index.h"

#include "services/qstring_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrine::app {
namespace {

// Labels show raw bytes (paths): every byte that is not part of a well-formed sequence is one U+FFFD,
// as in the QString that Qt lays out, so that offsets measured on it map back onto the bytes.
TEST(Utf16Index, BytesThatAreNotUtf8MapOneToOneLikeTheQString) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t units;
    };
    const Case cases[] = {
        {"lone continuation bytes", "a\x80\x80z", 4},
        {"cut-off sequence", "a\xE2\x82z", 4},
        {"cut-off at the end", "ab\xF0\x9F\x98", 5},
        {"overlong slash", "\xC0\xAF", 2},
        {"surrogate half", "\xED\xA0\x80", 3},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 4},
        {"valid four bytes between bad ones", "\xFF\xF0\x9F\x98\x80\xFE", 4},
        {"byte order mark at the start", "\xEF\xBB\xBFx", 2},
        {"latin-1 path", "caf\xE9/\xE9t\xE9", 8},
    };
    for (const Case& c : cases) {
        const QString shown = to_qstring(c.text);
        EXPECT_EQ(static_cast<std::size_t>(shown.size()), c.units) << c.name;
        EXPECT_EQ(Utf16Index::utf16_length(c.text), c.units) << c.name;
        Utf16Index index(c.text);
        EXPECT_EQ(index.utf16_length(), c.units) << c.name;
        // Walking the characters gives each one's offsets; the map agrees with the walk both ways.
        std::size_t characters = 0;
        Utf16Index::for_each_character(c.text, [&](std::size_t byte, std::size_t unit) {
            EXPECT_EQ(index.to_utf16(c.text, byte), unit) << c.name << " byte " << byte;
            EXPECT_EQ(index.to_byte(c.text, unit), byte) << c.name << " unit " << unit;
            ++characters;
        });
        EXPECT_LE(characters, c.units + 1) << c.name;
    }
}

}  // namespace
}  // namespace tavrine::app
