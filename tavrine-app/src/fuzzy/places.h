// Where a word's characters occur in a name: found 64 places at a time in the bytes of a snapshot, in
// two words per character for a short name, or one code point at a time. Inlined into the scoring loops,
// which spend their time here.
//
// These helpers, the scores' tables and the steps of `rows.h` are in an unnamed namespace, of each file
// its own, as they were when the matcher was one file: GCC then inlines the scoring templates made over
// them as it did (`Matcher::best` over `Marks` into `Matcher::collect`), and kept them out of line when
// other files could name their types.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "fuzzy/score.h"

namespace tavrine::app::fuzzy::detail {

namespace {

// What a name's bytes are compared against to find a character: the places where `byte & mask == base`.
struct Key {
    unsigned char base, mask;
};

// Bit k set where text[k] holds the key, for 64 places. Places past the name hold whatever follows it (the
// next name, or the padding after the last) and are the caller's to ignore. Always inlined: a name is
// searched several times, and a call costs about as much as the search.
[[gnu::always_inline]] inline uint64_t places64(const unsigned char* text, Key key) {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(static_cast<char>(key.base));
    const __m128i mask = _mm_set1_epi8(static_cast<char>(key.mask));
    auto at = [&](int k) {
        __m128i chunk = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * k)), mask);
        return uint64_t(uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle))));
    };
    return at(0) | at(1) << 16 | at(2) << 32 | at(3) << 48;
#else
    uint64_t bits = 0;
    for (int k = 0; k < 64; ++k) bits |= uint64_t((text[k] & key.mask) == key.base) << k;
    return bits;
#endif
}

// The bits of the first `count` places of a block of 64.
inline uint64_t first_bits(uint32_t count) { return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1; }

// A name as bytes, searched 64 places at a time: its codes, or for a word that asks for case, its
// characters.
struct Bytes {
    const unsigned char* text;
    uint32_t length;
    bool coded;

    [[nodiscard]] Key key(char32_t c) const {
        if (!coded) return {static_cast<unsigned char>(c), 0xff};
        const CodeKey key = code_keys[c & 0x7f];
        return {key.base, key.mask};
    }

    // The first place at or after `from` holding `c`, else `length`.
    [[nodiscard]] uint32_t find(char32_t c, uint32_t from) const {
        for (uint32_t at = from; at < length; at += 64) {
            uint64_t bits = places64(text + at, key(c));
            if (bits != 0) return std::min(length, at + uint32_t(std::countr_zero(bits)));
        }
        return length;
    }
    // The last place before `before` holding `c`; the caller knows there is one.
    [[nodiscard]] uint32_t rfind(char32_t c, uint32_t before) const {
        for (;;) {
            uint32_t at = before >= 64 ? before - 64 : 0;
            uint64_t bits = places64(text + at, key(c)) & first_bits(before - at);
            if (bits != 0) return at + 63 - uint32_t(std::countl_zero(bits));
            before = at;
        }
    }
    // Calls `f` with each place from `lo` to `hi` holding `c`, in order.
    template <class F>
    void each(char32_t c, uint32_t lo, uint32_t hi, F&& f) const {
        for (uint32_t at = lo; at <= hi; at += 64) {
            uint64_t bits = places64(text + at, key(c)) & first_bits(hi - at + 1);
            for (; bits != 0; bits &= bits - 1) f(at + uint32_t(std::countr_zero(bits)));
        }
    }
    // The best bonus over the places holding `c`, else -1; `codes` are the name's codes.
    [[nodiscard]] int32_t best_bonus(char32_t c, const uint8_t* codes) const {
#if defined(__SSE2__)
        // Bonus levels plus one where `c` is and zero elsewhere, the largest kept per lane.
        static constexpr std::array<uint8_t, 32> tail = [] {
            std::array<uint8_t, 32> t{};
            for (size_t k = 0; k < 16; ++k) t[k] = 0xff;
            return t;
        }();
        const Key wanted = key(c);
        const __m128i needle = _mm_set1_epi8(static_cast<char>(wanted.base));
        const __m128i mask = _mm_set1_epi8(static_cast<char>(wanted.mask));
        const __m128i one = _mm_set1_epi8(1), three = _mm_set1_epi8(3);
        const __m128i last_level = _mm_set1_epi8(static_cast<char>(SINGLE_CODES - 1));
        const __m128i single_level = _mm_set1_epi8(static_cast<char>(code_levels[SINGLE_CODES] + 1));
        __m128i best = _mm_setzero_si128();
        for (uint32_t at = 0; at < length; at += 16) {
            __m128i hit = _mm_cmpeq_epi8(
                _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)), mask), needle);
            if (length - at < 16)
                hit = _mm_and_si128(
                    hit, _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail.data() + 16 - (length - at))));
            // A code's level is its low two bits below SINGLE_CODES and fixed above.
            const __m128i code = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + at));
            const __m128i leveled = _mm_cmpeq_epi8(_mm_min_epu8(code, last_level), code);
            const __m128i level =
                _mm_or_si128(_mm_and_si128(leveled, _mm_add_epi8(_mm_and_si128(code, three), one)),
                             _mm_andnot_si128(leveled, single_level));
            best = _mm_max_epu8(best, _mm_and_si128(hit, level));
        }
        best = _mm_max_epu8(best, _mm_srli_si128(best, 8));
        best = _mm_max_epu8(best, _mm_srli_si128(best, 4));
        best = _mm_max_epu8(best, _mm_srli_si128(best, 2));
        best = _mm_max_epu8(best, _mm_srli_si128(best, 1));
        const int32_t level = int32_t(_mm_cvtsi128_si32(best) & 0xff) - 1;
        return level < 0 ? -1 : letter_bonuses[level];
#else
        int32_t best = -1;
        const Key wanted = key(c);
        for (uint32_t j = 0; j < length; ++j)
            if ((text[j] & wanted.mask) == wanted.base)
                best = std::max<int32_t>(best, code_bonuses[codes[j]]);
        return best;
#endif
    }
};

// A name of at most 128 characters as the places of each character a word holds, found in one pass
// over the name: every later look for a character reads two words instead of the name again.
struct Marks {
    static constexpr uint32_t MAX = 128;
    const uint8_t* slot;     // per ASCII character, its row in `places`
    const uint64_t* places;  // two words per character of the word, bit j set where it occurs
    uint32_t length;

    [[nodiscard]] const uint64_t* of(char32_t c) const { return places + 2 * slot[c]; }
    // The places of `c` from `from` on.
    [[nodiscard]] uint32_t find(char32_t c, uint32_t from) const {
        if (from >= length) return length;
        const uint64_t* bits = of(c);
        if (from < 64) {
            const uint64_t low = bits[0] & ~first_bits(from);
            if (low != 0) return uint32_t(std::countr_zero(low));
            from = 64;
        }
        const uint64_t high = bits[1] & ~first_bits(from - 64);
        return high != 0 ? 64 + uint32_t(std::countr_zero(high)) : length;
    }
    [[nodiscard]] uint32_t rfind(char32_t c, uint32_t before) const {
        const uint64_t* bits = of(c);
        if (before > 64) {
            const uint64_t high = bits[1] & first_bits(before - 64);
            if (high != 0) return 127 - uint32_t(std::countl_zero(high));
            before = 64;
        }
        return 63 - uint32_t(std::countl_zero(bits[0] & first_bits(before)));
    }
    template <class F>
    void each(char32_t c, uint32_t lo, uint32_t hi, F&& f) const {
        const uint64_t* bits = of(c);
        for (uint32_t w = lo / 64; w <= hi / 64; ++w) {
            uint64_t word = bits[w];
            if (w == lo / 64) word &= ~first_bits(lo % 64);
            if (w == hi / 64) word &= first_bits(hi % 64 + 1);
            for (; word != 0; word &= word - 1) f(64 * w + uint32_t(std::countr_zero(word)));
        }
    }
    [[nodiscard]] int32_t best_bonus(char32_t c, const uint8_t* codes) const {
        int32_t best = -1;
        each(c, 0, length - 1, [&](uint32_t j) { best = std::max<int32_t>(best, code_bonuses[codes[j]]); });
        return best;
    }
};

struct Wide {
    const char32_t* text;
    uint32_t length;

    [[nodiscard]] uint32_t find(char32_t c, uint32_t from) const {
        while (from < length && text[from] != c) ++from;
        return from;
    }
    [[nodiscard]] uint32_t rfind(char32_t c, uint32_t before) const {
        do --before;
        while (text[before] != c);
        return before;
    }
    template <class F>
    void each(char32_t c, uint32_t lo, uint32_t hi, F&& f) const {
        for (uint32_t j = lo; j <= hi; ++j)
            if (text[j] == c) f(j);
    }
    [[nodiscard]] int32_t best_bonus(char32_t c, const uint8_t* codes) const {
        int32_t best = -1;
        for (uint32_t j = 0; j < length; ++j)
            if (text[j] == c) best = std::max<int32_t>(best, code_bonuses[codes[j]]);
        return best;
    }
};

// Whether the word's characters occur in the name in this order, noting the earliest place of each.
template <class T>
bool occurs(const char32_t* q, uint32_t m, const T& text, uint32_t* first) {
    if (m == 0 || m > text.length) return false;
    uint32_t j = 0;
    for (uint32_t i = 0; i < m; ++i, ++j) {
        j = text.find(q[i], j);
        if (j >= text.length) return false;
        first[i] = j;
    }
    return true;
}

}  // namespace
}  // namespace tavrine::app::fuzzy::detail
