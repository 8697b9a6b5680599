/*
 * Reduces each code point to what matching compares: a class and its forms without case or
 * accents. `fold_of` puts together the results of `class_of`, `strip_accent` and `lower`, each of
 * which answers ASCII without ICU, and keeps them per thread.
 */
#include "fuzzy/fold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <vector>

namespace tavrine::app::fuzzy::detail {
namespace {

uint8_t class_of(char32_t c) {
    if (c < 128) return ascii_classes[c];
    if (u_isUWhiteSpace(c)) return WhiteSpace;
    // Case is tested before `u_isalpha`, which also holds for cased letters and would class them
    // as Letter.
    if (u_isUUppercase(c)) return Upper;
    if (u_isULowercase(c)) return Lower;
    if (u_isdigit(c)) return Number;
    if (u_isalpha(c)) return Letter;
    return NonWord;
}

}  // namespace

char32_t strip_accent(char32_t c) {
    if (c < 128) return c;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return c;
    icu::UnicodeString decomposition;
    if (!nfd->getDecomposition(static_cast<UChar32>(c), decomposition)) return c;
    UChar32 base = decomposition.char32At(0);
    // What follows the base must be non-spacing marks alone: é splits into e and U+0301 and gives
    // e, while a Hangul syllable splits into further letters and stays whole.
    for (int32_t i = U16_LENGTH(base); i < decomposition.length();) {
        UChar32 mark = decomposition.char32At(i);
        if (u_charType(mark) != U_NON_SPACING_MARK) return c;
        i += U16_LENGTH(mark);
    }
    return static_cast<char32_t>(base);
}

char32_t lower(char32_t c) { return c < 128 ? ascii_lower[c] : static_cast<char32_t>(u_tolower(c)); }

Fold fold_of(char32_t c) {
    auto work_out = [](char32_t c) {
        char32_t bare = strip_accent(c);
        return Fold{lower(c), bare, lower(bare), class_of(c), true};
    };
    constexpr char32_t CACHED = 0x3000;
    // Higher code points are worked out on each call, which bounds the cache at 0x3000 entries a
    // thread.
    if (c >= CACHED) return work_out(c);
    thread_local std::vector<Fold> cache(CACHED);
    Fold& fold = cache[c];
    if (!fold.known) fold = work_out(c);
    return fold;
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    int32_t i = 0, n = static_cast<int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        // Moves `i` on even over malformed bytes, so the loop ends.
        U8_NEXT(text.data(), i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

}  // namespace tavrine::app::fuzzy::detail
