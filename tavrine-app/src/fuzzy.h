// The fuzzy matcher shared by the branch picker, the command palette and the file-history finder, set up
// for paths: a query's words are matched as subsequences of each name, scored higher where they land on
// word starts and run together, and the highlighted characters come back as byte ranges of the name.
//
// Names are folded once per snapshot (`Haystacks`); a `Matcher` holds the scratch memory that every match
// reuses, so filtering allocates nothing per name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::app::fuzzy {

namespace detail {
struct Snapshot;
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

enum class AtomKind : uint8_t { Fuzzy, Substring };

// One word of a query. Smart case: a word without upper-case letters matches either case. Smart accents:
// a word without accented letters also matches accented ones.
struct Atom {
    std::u32string chars;
    AtomKind kind = AtomKind::Fuzzy;
    bool ignore_case = true;
    bool ignore_accents = true;
    bool ascii = true;
    uint64_t mask = 0;  // as Haystacks::Name::mask
    std::string text;   // the word as typed, unescaped

    [[nodiscard]] static Atom make(std::string_view word, AtomKind kind = AtomKind::Fuzzy);
};

// A query split into words at spaces; a backslash right before a space keeps that space in the word and
// empty words are dropped. No other character is special.
class Pattern {
public:
    Pattern() = default;
    [[nodiscard]] static Pattern parse(std::string_view query, AtomKind kind = AtomKind::Fuzzy);

    [[nodiscard]] bool blank() const { return atoms_.empty(); }
    [[nodiscard]] std::span<const Atom> atoms() const { return atoms_; }
    // Whether every name this pattern matches is also matched by `older`, so a filter may search only
    // the older matches: each older word is a prefix of the word at its place (`a\` followed by a space
    // turns the word "a\" into "a ", which is not).
    [[nodiscard]] bool narrows(const Pattern& older) const;

private:
    std::vector<Atom> atoms_;
};

// Names folded for matching, kept for one snapshot of a list. Every name keeps one byte per character of
// its ASCII-folded form with its word-start bonus, so that ASCII words, nearly every word typed, compare
// bytes in every name. The code points of the names that are not ASCII, in their case- and accent-folded
// forms, are worked out only when a word with such letters first asks for them.
class Haystacks {
public:
    void reserve(size_t count, size_t bytes);
    void add(std::string_view name);
    // Adds the names of `part` after these, as though each had been added here: long lists are folded
    // in parts side by side and joined.
    void append(const Haystacks& part);
    void clear();

    [[nodiscard]] size_t size() const { return names_.size(); }
    [[nodiscard]] std::string_view text(size_t index) const;
    // Changes whenever a name is added or the list cleared, and differs between lists: what a filter run
    // kept for the next holds only while this stays. Not to be asked from two threads at once.
    [[nodiscard]] uint64_t version() const;

    struct Name {
        uint32_t bytes_start = 0;
        uint32_t bytes_length = 0;
        uint32_t wide_start = 0;  // into the per-code-point arrays; UINT32_MAX for an ASCII name
        uint32_t wide_length = 0;
        uint64_t mask = 0;  // which folded characters occur, a bit per letter or digit: a cheap first check
        // Per letter a to z, two bits: the best word-start bonus where it occurs in the folded name, so a
        // query of one letter is scored without reading the name.
        uint64_t letters = 0;
        // Characters as ASCII words see them: the bytes of an ASCII name, else its code points.
        [[nodiscard]] uint32_t ascii_length() const {
            return wide_start == UINT32_MAX ? bytes_length : wide_length;
        }
    };
    [[nodiscard]] const Name& name(size_t index) const { return names_[index]; }
    // The bytes of an ASCII name in lower case (what its ASCII words compare against).
    [[nodiscard]] std::string_view lowered(size_t index) const {
        return std::string_view(folded_).substr(names_[index].bytes_start, names_[index].bytes_length);
    }

    // The code points of every name that is not ASCII, one form of four: bit 0 set folds case, bit 1
    // strips accents. Each name's stretch starts at its `wide_start` and ends in a 0.
    [[nodiscard]] const char32_t* form(unsigned which) const;

private:
    friend class Matcher;
    friend struct detail::Snapshot;

    // Searched 64 bytes at a time, so these end in that many zero bytes: a search from any place in a
    // name stays within them.
    static constexpr size_t PADDING = 64;

    std::string bytes_;
    // Per character of every name, from its `bytes_start`: the character lower-cased with its accents
    // stripped when that is ASCII, else 0x80 (for an ASCII name simply its bytes in lower case).
    std::string folded_;
    // The same characters as filtering reads them: each folded character together with what a match there
    // earns for landing on a word start, worked out once here instead of on every keystroke, in one byte.
    std::string codes_;
    // Per code point of the names that are not ASCII, from their `wide_start`: the character with its
    // accents stripped when that is ASCII, else 0x80, for ASCII words that ask for case.
    std::string narrow_;
    std::vector<Name> names_;
    // What filtering reads of every name before its characters, 16 bytes a name apart from the rest, so
    // that a keystroke over a long list reads no more of each than it needs: where its codes start, how
    // many there are (`Name::ascii_length`) and its `Name::mask`.
    struct Hot {
        uint32_t start = 0;
        uint32_t length = 0;
        uint64_t mask = 0;
        static Hot of(const Name& name) { return {name.bytes_start, name.ascii_length(), name.mask}; }
    };
    std::vector<Hot> hot_;
    mutable std::array<std::u32string, 4> forms_;
    mutable unsigned built_ = 0;    // which `forms_` are current
    mutable uint64_t version_ = 0;  // 0 until asked after a change
    void changed();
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
    // Runs `work(t)` for t from 0 to `threads` - 1, t = 0 on this thread, and returns when all are done.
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

// Keeps the last query's matches so that typing on narrows the search to them, and scores them from what
// the last run worked out while only the last word grows.
class Filter {
public:
    Filter();
    ~Filter();
    Filter(Filter&&) noexcept;
    Filter& operator=(Filter&&) noexcept;

    // Results in `matches()`: of all names in `names`, which must be the same snapshot between calls
    // until `reset`.
    void update(std::string_view query, const Haystacks& names, Matcher& matcher);
    void reset();
    // Readies what filtering `count` names with `matcher` works in (`Matcher::reserve`), for a list
    // that many keystrokes will filter.
    void reserve(size_t count, Matcher& matcher);

    [[nodiscard]] const Pattern& pattern() const { return pattern_; }
    [[nodiscard]] std::span<const Match> matches() const { return matches_; }

private:
    Pattern pattern_;
    bool valid_ = false;
    std::vector<Match> matches_;
    std::vector<uint32_t> candidates_;
    std::vector<uint32_t> in_order_;  // the indices of `matches_`, in name order
    std::unique_ptr<Carry> carry_;    // aligned with `in_order_`
};

// A single name matched without a snapshot (one-off checks and tests).
[[nodiscard]] std::optional<WordMatch> match_text(std::string_view query, std::string_view name);

}  // namespace tavrine::app::fuzzy
