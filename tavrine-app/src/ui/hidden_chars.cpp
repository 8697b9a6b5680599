/*
 * Finds hidden characters in UTF-8 text by decoding one character and testing it against fixed
 * code point ranges. The scan over a whole text checks the lead byte first, so ASCII is never
 * decoded.
 */
#include "ui/hidden_chars.h"

#include <unicode/utf8.h>

namespace tavrine::app::ui {

bool is_hidden_char(char32_t c) {
    if (c < 0x00AD) return false;
    return c == 0x00AD || c == 0x061C || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F && c != 0x200C && c != 0x200D) || (c >= 0x2028 && c <= 0x2029) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F);
}

std::size_t hidden_char_length(std::string_view text, std::size_t at) {
    // Bytes below 0xC2 are ASCII, continuation bytes or invalid leads, so no hidden character
    // starts there.
    if (at >= text.size() || static_cast<unsigned char>(text[at]) < 0xC2) return 0;
    auto i = static_cast<int32_t>(at);
    auto n = static_cast<int32_t>(text.size());
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c < 0 || !is_hidden_char(static_cast<char32_t>(c))) return 0;
    // i now lies past the character: U+200B gives 3.
    return static_cast<std::size_t>(i) - at;
}

bool holds_hidden_chars(std::string_view text) {
    // Every hidden character starts with one of these lead bytes: skip plain text by the byte.
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A range added to is_hidden_char needs its lead byte here too, or the scan misses it.
        auto b = static_cast<unsigned char>(text[at]);
        if ((b == 0xC2 || b == 0xD8 || b == 0xE1 || b == 0xE2 || b == 0xEF || b == 0xF3) &&
            hidden_char_length(text, at))
            return true;
    }
    return false;
}

}  // namespace tavrine::app::ui
