// A row of a word's table as filtering works it out over the places of the word's characters in a name:
// its first row, and each next row from the one before. Inlined into the loops that filter a list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzzy/places.h"
#include "fuzzy/score.h"

namespace tavrine::app::fuzzy::detail {

// A row of the table of one word in a name of at most Marks::MAX characters, as the next keystroke takes
// it up: per place of the word's last character, in order, the place and the best score of the word
// ending there, three bytes (a place fits a byte; with at most that many characters every score fits 16
// bits).
struct Row {
    const uint8_t* entries;
    uint32_t count;
    [[nodiscard]] uint32_t spot(uint32_t k) const { return entries[3 * k]; }
    [[nodiscard]] int32_t value(uint32_t k) const {
        int16_t v;
        std::memcpy(&v, entries + 3 * k + 1, sizeof v);
        return v;
    }
};

inline void put_entry(uint8_t* entries, uint32_t k, uint32_t spot, int32_t value) {
    entries[3 * k] = static_cast<uint8_t>(spot);
    const int16_t v = static_cast<int16_t>(value);
    std::memcpy(entries + 3 * k + 1, &v, sizeof v);
}

// Of one file's own, as `places.h` says.
namespace {

// The places of `c` in a name of at most Marks::MAX characters after `after` (every place when it is
// negative), a bit each. A name of at most 64 reads its first 64 places twice and keeps nothing of the
// second read: lengths fall about as often on either side of 64, so a test there is guessed wrong.
struct Bits {
    uint64_t low, high;
};
[[gnu::always_inline]] inline Bits places_after(const Bytes& text, char32_t c, int32_t after) {
    const Key key = text.key(c);
    const bool two = text.length > 64;
    Bits bits{places64(text.text, key) & first_bits(text.length),
              places64(text.text + (two ? 64 : 0), key) & (two ? first_bits(text.length - 64) : 0)};
    const uint32_t from = static_cast<uint32_t>(after + 1);
    if (from >= 64) {
        bits.low = 0;
        bits.high &= ~first_bits(from - 64);
    } else {
        bits.low &= ~first_bits(from);
    }
    return bits;
}

// A row just worked out: how many entries it has, and the best score among them (meaningless when it has
// none), so that the word's score needs no second pass over the row.
struct Made {
    uint32_t count;
    int32_t best;
};

// The first row of a word: every place of its first character.
[[gnu::always_inline]] inline Made first_row(Bits bits, const uint8_t* codes, uint8_t* entries) {
    uint32_t count = 0;
    int32_t best = NONE;
    for (uint32_t half = 0; half < 2; ++half) {
        for (uint64_t left = half ? bits.high : bits.low; left != 0; left &= left - 1) {
            const uint32_t j = 64 * half + uint32_t(std::countr_zero(left));
            const int32_t value = SCORE_MATCH + code_bonuses[codes[j]] * FIRST_CHAR_MULTIPLIER;
            put_entry(entries, count++, j, value);
            best = std::max(best, value);
        }
    }
    return {count, best};
}

// The row of the word's next character from the row before, one step of `Matcher::best` with the same
// arithmetic; `bits` are the character's places after the earliest of the row before. Written without
// branches on the scores, which names make unpredictable: before any earlier place opens a gap, its
// best stands far below every score, and a place that neither follows a gap nor runs on is dropped.
[[gnu::always_inline]] inline Made next_row(Row before, Bits bits, const uint8_t* codes, uint8_t* entries) {
    constexpr int32_t FAR = NONE / 4;
    uint32_t count = 0, k = 0;
    int32_t gap_key = FAR, best = FAR;
    for (uint32_t half = 0; half < 2; ++half) {
        for (uint64_t left = half ? bits.high : bits.low; left != 0; left &= left - 1) {
            const uint32_t j = 64 * half + uint32_t(std::countr_zero(left));
            for (; k < before.count && before.spot(k) + 2 <= j; ++k)
                gap_key = std::max(gap_key, before.value(k) + int32_t(before.spot(k)) * GAP_EXTENSION);
            const int32_t b = code_bonuses[codes[j]];
            const int32_t gap = gap_key - GAP_START - (int32_t(j) - 2) * GAP_EXTENSION + b;
            const bool runs_on = k < before.count && before.spot(k) + 1 == j;
            const int32_t run_on = runs_on ? before.value(k) + std::max(b, BONUS_CONSECUTIVE) : FAR;
            const int32_t value = std::max(gap, run_on);
            put_entry(entries, count, j, SCORE_MATCH + value);
            count += value > FAR / 2;
            // A dropped place's value stands below every kept one's.
            best = std::max(best, value);
        }
    }
    return {count, SCORE_MATCH + best};
}

}  // namespace
}  // namespace tavrine::app::fuzzy::detail
