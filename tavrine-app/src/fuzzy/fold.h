// How the matcher sees one character: its class, which decides the bonus of landing on it, and its forms
// without case and without accents. ASCII is answered from tables; any other code point asks ICU, once
// per thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrine::app::fuzzy::detail {

// Of one file's own, as `places.h` says.
namespace {

enum Class : uint8_t { WhiteSpace, Delimiter, NonWord, Lower, Upper, Letter, Number };

constexpr std::array<uint8_t, 128> ascii_classes = [] {
    std::array<uint8_t, 128> classes{};
    for (int c = 0; c < 128; ++c) {
        if (c >= 'a' && c <= 'z')
            classes[c] = Lower;
        else if (c >= 'A' && c <= 'Z')
            classes[c] = Upper;
        else if (c >= '0' && c <= '9')
            classes[c] = Number;
        else if (c == ' ' || (c >= '\t' && c <= '\r'))
            classes[c] = WhiteSpace;
        else if (c == '/')
            classes[c] = Delimiter;
        else
            classes[c] = NonWord;
    }
    return classes;
}();

constexpr std::array<unsigned char, 256> ascii_lower = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return table;
}();

}  // namespace

// The base letter of an accented letter (é -> e), else the character itself.
char32_t strip_accent(char32_t c);
char32_t lower(char32_t c);

// What matching needs of one code point. Asking ICU costs far more than the rest of folding a name, and
// names repeat the same few accented letters, so each one below CACHED is asked once per thread.
struct Fold {
    char32_t lower = 0, stripped = 0, lower_stripped = 0;
    uint8_t cls = 0;
    bool known = false;
};

Fold fold_of(char32_t c);

// The code points of UTF-8 text, with U+FFFD for what is not UTF-8.
std::u32string decode(std::string_view text);

}  // namespace tavrine::app::fuzzy::detail
