// What one filter run keeps for the next, so that a keystroke that only grows the last word scores it
// from there: the final row of the word's table in each matched name, the records of a stretch of
// matches, and the steps that make a row from the one before.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzy/pattern.h"
#include "fuzzy/places.h"
#include "fuzzy/score.h"

namespace tavrine::app::fuzzy {
namespace detail {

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

// What one stretch of a filter run keeps of each of its matches, in their order there, for the next run:
// a record a match, written and read in order. A record holds how many entries its row has (none where
// no row was worked out: a longer name, or a word of one letter scored without reading the name), the
// last word's score, the other words' scores summed when the query has several, then the row.
struct alignas(64) Kept {
    std::vector<uint8_t> bytes;
    size_t used = 0;   // of `bytes`
    size_t count = 0;  // records
    size_t start = 0;  // where its matches start among all of the run's, in candidate order

    static constexpr size_t LONGEST = 1 + 2 + 4 + 3 * Marks::MAX;

    // Writes through a plain pointer: the vector's own end would be stored on every match.
    class Writer {
    public:
        Writer(Kept& kept, bool others) : kept_(kept), head_(others ? 7 : 3) {
            kept.count = 0;
            at_ = kept.bytes.data();
            end_ = at_ + kept.bytes.size();
        }
        // Where the next match's row goes, with room for the longest.
        uint8_t* row() {
            if (size_t(end_ - at_) < LONGEST) grow();
            return at_ + head_;
        }
        // The next match, whose row of `count` entries was written where `row` said.
        void put(uint32_t others, uint16_t last, uint32_t count) {
            if (count == 0 && size_t(end_ - at_) < head_) grow();  // else `row` made room
            at_[0] = static_cast<uint8_t>(count);
            std::memcpy(at_ + 1, &last, sizeof last);
            if (head_ == 7) std::memcpy(at_ + 3, &others, sizeof others);
            at_ += head_ + 3 * count;
            ++kept_.count;
        }
        void close() { kept_.used = static_cast<size_t>(at_ - kept_.bytes.data()); }

    private:
        [[gnu::noinline]] void grow() {
            const size_t at = static_cast<size_t>(at_ - kept_.bytes.data());
            kept_.bytes.resize(std::max(2 * kept_.bytes.size(), at + 64 * LONGEST));
            at_ = kept_.bytes.data() + at;
            end_ = kept_.bytes.data() + kept_.bytes.size();
        }
        Kept& kept_;
        uint8_t *at_, *end_;
        uint32_t head_;
    };

    // Reads the records of consecutive stretches in order.
    class Reader {
    public:
        Reader(const Kept* stretches, bool others) : stretch_(stretches), head_(others ? 7 : 3) {
            at_ = stretch_->bytes.data();
        }
        struct Record {
            uint32_t others;
            uint16_t last;
            Row row;
        };
        Record next() {
            while (left_ == 0) {
                if (started_) ++stretch_;
                started_ = true;
                at_ = stretch_->bytes.data();
                left_ = stretch_->count;
            }
            --left_;
            __builtin_prefetch(at_ + 512);
            Record record{0, 0, {nullptr, at_[0]}};
            std::memcpy(&record.last, at_ + 1, sizeof record.last);
            if (head_ == 7) std::memcpy(&record.others, at_ + 3, sizeof record.others);
            record.row.entries = at_ + head_;
            at_ += head_ + 3 * record.row.count;
            return record;
        }

    private:
        const Kept* stretch_;
        const uint8_t* at_;
        size_t left_ = 0;
        uint32_t head_;
        bool started_ = false;
    };
};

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

// How a query differs from the one a carry was left for, when only at its end: its last word grew by
// `grown` characters (none when the words are the same), or one word was `added`.
struct Growth {
    bool usable = false;
    uint32_t grown = 0;
    bool added = false;
};

Growth growth(const Pattern& older, const Pattern& newer);

}  // namespace detail

class Carry {
public:
    // The stretches the last run left, and those the next one writes.
    std::array<std::vector<detail::Kept>, 2> kept;
    unsigned current = 0;  // which of `kept` the last run left
    size_t pieces = 0;     // how many of its stretches it filled
    Pattern pattern;       // the query it was left for
    uint64_t version = 0;  // of the names it was left for
    size_t count = 0;      // of its matches
    bool valid = false;
};

}  // namespace tavrine::app::fuzzy
