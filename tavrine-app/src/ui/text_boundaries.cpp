/*
 * Answers cursor movement questions about UTF-8 text. Grapheme steps ask an ICU iterator shared by
 * the thread, word steps classify code points decoded one at a time, and line steps search for
 * '\n'. A word stop is then checked against the grapheme boundaries and moved if it falls inside a
 * cluster. Each grapheme query opens a UText over the caller's bytes, points the iterator at it,
 * asks one question and closes it, so a result must be read before the close.
 */
#include "ui/text_boundaries.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace tavrine::app {
namespace {

// One character iterator for the thread, pointed at each text in turn: creating one loads ICU's rules.
icu::BreakIterator* graphemes(std::string_view text, UText* utext) {
    // A failed creation stays null for the life of the thread; later calls then use the code point
    // fallback without trying again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    if (!iterator) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // The UText refers to the caller's bytes without copying them, so `text` must stay alive and
    // unchanged until the caller has asked its question.
    utext_openUTF8(utext, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return nullptr;
    iterator->setText(utext, status);
    return U_SUCCESS(status) ? iterator.get() : nullptr;
}

// The code point before / at `offset`, with the offset moved past it.
char32_t decode_prev(std::string_view text, std::size_t& offset) {
    int32_t i = static_cast<int32_t>(offset);
    UChar32 c;
    // Needs `offset` above 0. Malformed bytes give a negative `c`, returned as U+FFFD, but the
    // offset still moves, so the word loops come to an end.
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
    offset = static_cast<std::size_t>(i);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

char32_t decode_next(std::string_view text, std::size_t& offset) {
    int32_t i = static_cast<int32_t>(offset);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    offset = static_cast<std::size_t>(i);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool is_word(char32_t c) { return char_class(c) == CharClass::Word; }

}  // namespace

CharClass char_class(char32_t c) {
    auto u = static_cast<UChar32>(c);
    // The N mask covers letter-like and other numbers as well as digits, so "½" is a word
    // character. A combining acute accent is not Alphabetic and ends up as Other.
    if (c == U'_' || u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(u) & U_GC_N_MASK) != 0)
        return CharClass::Word;
    if (u_hasBinaryProperty(u, UCHAR_WHITE_SPACE)) return CharClass::Whitespace;
    return CharClass::Other;
}

std::size_t prev_grapheme_boundary(std::string_view text, std::size_t offset) {
    if (offset == 0) return 0;
    if (offset > text.size()) offset = text.size();
    UText utext = UTEXT_INITIALIZER;
    icu::BreakIterator* it = graphemes(text, &utext);
    std::size_t result = 0;
    if (it) {
        // With a UTF-8 UText the iterator's positions are byte offsets, so they need no
        // conversion.
        int32_t at = it->preceding(static_cast<int32_t>(offset));
        result = at == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(at);
    } else {
        decode_prev(text, offset);
        result = offset;
    }
    utext_close(&utext);
    return result;
}

std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    UText utext = UTEXT_INITIALIZER;
    icu::BreakIterator* it = graphemes(text, &utext);
    std::size_t result = text.size();
    if (it) {
        int32_t at = it->following(static_cast<int32_t>(offset));
        result = at == icu::BreakIterator::DONE ? text.size() : static_cast<std::size_t>(at);
    } else {
        decode_next(text, offset);
        result = offset;
    }
    utext_close(&utext);
    return result;
}

bool is_grapheme_boundary(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset >= text.size()) return true;
    UText utext = UTEXT_INITIALIZER;
    icu::BreakIterator* it = graphemes(text, &utext);
    // Without an iterator each offset passes as a boundary, which leaves the word functions at
    // their code point stop.
    bool result = !it || it->isBoundary(static_cast<int32_t>(offset));
    utext_close(&utext);
    return result;
}

std::size_t prev_word_start(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::size_t at = offset;
    // `before` is a copy, so the character that ends a loop is not consumed. In "ab, cd" from 4,
    // the first loop passes the space and comma to 2, the second passes "ab" to 0.
    while (at > 0) {
        std::size_t before = at;
        if (is_word(decode_prev(text, before))) break;
        at = before;
    }
    while (at > 0) {
        std::size_t before = at;
        if (!is_word(decode_prev(text, before))) break;
        at = before;
    }
    return is_grapheme_boundary(text, at) ? at : prev_grapheme_boundary(text, at);
}

std::size_t next_word_end(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::size_t at = offset;
    while (at < text.size()) {
        std::size_t after = at;
        if (is_word(decode_next(text, after))) break;
        at = after;
    }
    while (at < text.size()) {
        std::size_t after = at;
        if (!is_word(decode_next(text, after))) break;
        at = after;
    }
    // For "e" followed by U+0301 the loop stops at 1, between letter and accent; the cluster ends
    // at 3, which is returned.
    return is_grapheme_boundary(text, at) ? at : next_grapheme_boundary(text, at);
}

std::size_t line_start(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    // Searching from `offset - 1` leaves out a line feed at `offset` itself: in "ab\ncd" offset 2
    // gives 0 and offset 3 gives 3. Offset 0 is handled apart because the subtraction would wrap.
    std::size_t nl = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
    return nl == std::string_view::npos ? 0 : nl + 1;
}

std::size_t line_end(std::string_view text, std::size_t offset) {
    // An offset past the end needs no clamp: `find` returns npos and the text's length results.
    std::size_t nl = text.find('\n', offset);
    return nl == std::string_view::npos ? text.size() : nl;
}

}  // namespace tavrine::app
