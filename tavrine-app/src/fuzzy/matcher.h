// Scores a query's words in the names of a snapshot: one name with its highlights (matcher.cpp), or a
// whole list at once, shared out among threads for a long one (filter.cpp). A `Matcher` holds the scratch
// memory that every match reuses, so filtering allocates nothing per name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzzy/haystacks.h"
#include "fuzzy/pattern.h"

namespace tavrine::app::fuzzy {

namespace detail {
struct Kept;
}  // namespace detail

// What a filter run leaves for the next one over its matches, so that a query whose last word only grew
// is scored from it: per match, the scores of the other words and the last word's final table row. Kept
// by a `Filter`; opaque to everyone else.
class Carry;

// Start inclusive, end exclusive, in bytes of the original name.
struct ByteRange {
    uint32_t start = 0;
    uint32_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

// The score and highlights of one name, or of one word in it.
struct WordMatch {
    uint16_t score = 0;
    std::vector<ByteRange> ranges;
};

struct Match {
    uint32_t index = 0;  // into the haystacks
    uint32_t score = 0;  // the sum of the words' scores
};

class Matcher {
public:
    Matcher();
    ~Matcher();
    Matcher(Matcher&&) noexcept;
    Matcher& operator=(Matcher&&) noexcept;

    // The word's score in the name, nothing when it does not occur.
    [[nodiscard]] std::optional<uint16_t> score(const Atom& atom, const Haystacks& names, size_t index);
    // The same with the matched characters' byte ranges, one range per run of adjacent characters.
    [[nodiscard]] std::optional<WordMatch> match(const Atom& atom, const Haystacks& names, size_t index);
    // Every word must match; the scores add up.
    [[nodiscard]] std::optional<uint32_t> score(const Pattern& pattern, const Haystacks& names, size_t index);
    // The matched characters of all words, merged into sorted byte ranges; false when a word misses.
    bool highlights(const Pattern& pattern, const Haystacks& names, size_t index,
                    std::vector<ByteRange>& out);

    // Matches of `pattern` among `candidates` (all names when empty and `all` is set), best score first,
    // equal scores in candidate order. `out` is reused; `order`, when given, gets the matched names in
    // candidate order. With `carry`, what it holds is used when it was left by the run whose `order` the
    // candidates are and the query only grew at its end, and it is then replaced by what this run leaves
    // (aligned with `order`, which must be given).
    void filter(const Pattern& pattern, const Haystacks& names, std::span<const uint32_t> candidates,
                bool all, std::vector<Match>& out, std::vector<uint32_t>* order = nullptr,
                Carry* carry = nullptr);
    // Makes the memory that filtering `count` names works in, and what `carry` keeps between runs,
    // ready now, threads included: fresh memory costs more to touch than a keystroke's work.
    void reserve(size_t count, Carry* carry = nullptr);

private:
    template <class Text>
    std::optional<uint16_t> run(const Atom& atom, const Text& text, std::vector<uint32_t>* positions);
    // The score alone of a fuzzy word, for filtering.
    std::optional<uint16_t> quick(const Atom& atom, const Haystacks& names, size_t index);
    template <class T>
    uint16_t best(const char32_t* word, uint32_t m, const T& text, const uint8_t* bonuses,
                  const uint32_t* first);
    // The final row of the last `best` of two characters or more: where its word's last character
    // lands, and the word's best score ending there.
    const uint32_t* row_spots_ = nullptr;
    const int32_t* row_values_ = nullptr;
    uint32_t row_count_ = 0;

    std::vector<int32_t> table_;
    std::vector<uint32_t> spots_[2];
    std::vector<int32_t> values_[2];
    // A word of the pattern being filtered, with its score when known early.
    struct Word {
        const char32_t* chars;
        uint32_t length;
        uint32_t first;  // where its stretch of `first_` starts
        uint16_t score;
        // An ASCII word of two characters or more: its characters once each (`count` from `distinct`
        // in `distinct_`), the row of each ASCII character among them (128 from `table` in `slots_`),
        // and where their places in the name at hand start in `places_`.
        uint32_t table, distinct, count, places;
        bool marked;  // whether those places were found for the name at hand
    };
    std::vector<uint8_t> slots_;
    std::vector<unsigned char> distinct_;
    std::vector<uint64_t> places_;
    std::vector<Word> words_;
    std::vector<uint32_t> order_;  // of `words_`, as they are looked for
    std::vector<uint32_t> first_, last_;
    std::vector<uint32_t> positions_, merged_;
    std::vector<Match> sorted_;
    // What one stretch of a list being filtered found. Threads fill neighbouring stretches at once, so
    // each keeps to cache lines of its own.
    struct alignas(64) Stretch {
        std::vector<Match> found;      // in candidate order
        std::vector<uint32_t> counts;  // matches per score, then where those of each score go
        size_t start = 0;              // where the stretch's matches start in candidate order
        bool overflow = false;         // a score beyond the counts
    };
    std::vector<Stretch> stretches_;
    std::vector<uint32_t> starts_;  // per score, where its matches start in the result
    // Per block of consecutive stretches and per score: its matches, and where the next of them goes.
    std::vector<uint32_t> block_counts_, block_places_;
    // Where each stretch of the run starts among the candidates, and the candidates' end.
    std::vector<size_t> bounds_;
    // The matches among `candidates[begin, end)` (names `begin` to `end` when `all`), in that order.
    // With `keep`, what the next run may use of each match is written there, in the same order.
    void collect(const Pattern& pattern, const Haystacks& names, std::span<const uint32_t> candidates,
                 bool all, size_t begin, size_t end, std::vector<Match>& out, detail::Kept* keep = nullptr);
    // The same for candidates that are the matches of the stretch `stretch` of the run `carry` was left
    // by, for a query whose last word has grown by `grown` characters (none when it is unchanged) or,
    // when `added`, a query with one more word at its end.
    void collect_on(const Pattern& pattern, const Haystacks& names, std::span<const uint32_t> candidates,
                    size_t begin, size_t end, std::vector<Match>& out, const Carry& carry, size_t stretch,
                    uint32_t grown, bool added, detail::Kept& keep);
    // Names per thread below which another thread costs more than it saves, the most threads used, and
    // the names of one stretch that a thread takes at a time.
    static constexpr size_t STRETCH = 4096;
    static constexpr size_t PIECE = 1024;
    static constexpr size_t MAX_THREADS = 16;
    // The threads and the stretches that filtering this many names is shared out in.
    static size_t threads_for(size_t names);
    static size_t pieces_for(size_t names);
    struct Helper;
    std::vector<std::unique_ptr<Helper>> helpers_;
    // The threads that help this matcher, started on the first long list and kept, asleep between
    // filter runs, until the matcher goes: starting them on every keystroke cost more than some runs.
    class Crew;
    std::unique_ptr<Crew> crew_;
    // Runs `work(t)` for t from 0 to `threads` - 1, t = 0 on this thread, and returns when all are done;
    // a helper that comes to it only after `work(0)` has returned is let off (`Crew::run`), so `work` takes
    // its share of the work from what is left rather than by `t`.
    template <class F>
    void side_by_side(size_t threads, F&& work);
    // One name that is not ASCII, decoded for scoring with positions: its code points in the four forms
    // of `Haystacks::form`, their classes and their byte offsets (with the name's end last).
    template <class F>
    auto with_text(const Atom& atom, const Haystacks& names, size_t index, F&& f);
    void to_ranges(const Haystacks& names, size_t index, std::span<const uint32_t> sorted,
                   std::vector<ByteRange>& out) const;
    std::array<std::u32string, 4> wide_;
    std::vector<uint8_t> classes_;
    std::vector<uint32_t> offsets_;
};

// The scratch memory of one more thread filtering stretches of a large list.
struct Matcher::Helper {
    Matcher matcher;
};

}  // namespace tavrine::app::fuzzy
