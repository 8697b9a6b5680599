// What one filter run keeps for the next, so that a keystroke that only grows the last word scores it
// from there: per stretch of matches, a record of each match with the final row of the word's table in
// its name; and how a query differs from the one the records were kept for.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzy/pattern.h"
#include "fuzzy/rows.h"

namespace tavrine::app::fuzzy {
namespace detail {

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
