// The matcher as it was before its folding and filtering were reworked, kept only so that the benchmarks
// can time it beside the current one in the same run and check that both give the same results. Included
// by one source file per benchmark program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::bench::fuzzy_before {

namespace detail {
struct Snapshot;
}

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

// Names folded for matching, kept for one snapshot of a list. Pure ASCII names are stored as they are;
// other names also keep, per code point, their case- and accent-folded forms and their byte offsets, so
// a match position maps back to exactly one original character.
class Haystacks {
public:
    void reserve(size_t count, size_t bytes);
    void add(std::string_view name);
    void clear();

    [[nodiscard]] size_t size() const { return names_.size(); }
    [[nodiscard]] std::string_view text(size_t index) const;
    // The name's bytes in ASCII lower case.
    [[nodiscard]] const unsigned char* lowered(size_t index) const {
        return reinterpret_cast<const unsigned char*>(lowered_.data()) + names_[index].bytes_start;
    }

    struct Name {
        uint32_t bytes_start = 0;
        uint32_t bytes_length = 0;
        uint32_t wide_start = 0;  // into the folded arrays; UINT32_MAX for an ASCII name
        uint32_t wide_length = 0;
        uint64_t mask = 0;  // which folded characters occur, by their value modulo 64: a cheap first check
    };
    [[nodiscard]] const Name& name(size_t index) const { return names_[index]; }

    // Per code point of the non-ASCII names: as written, lower case, accents stripped, both; and the
    // byte offset where it starts.
    std::u32string original, lower, stripped, lower_stripped;
    std::vector<uint32_t> offsets;

private:
    friend class Matcher;
    friend struct detail::Snapshot;

    // Searched 64 bytes at a time, so these end in that many zero bytes: a search from any place in a
    // name stays within them.
    static constexpr size_t PADDING = 64;
    [[nodiscard]] std::array<std::string*, 5> padded() {
        return {&bytes_, &lowered_, &bonuses_, &narrow_stripped_, &narrow_lower_stripped_};
    }

    std::string bytes_, lowered_;
    std::vector<Name> names_;
    // Per character of every name, from its `bytes_start`: what a match there earns for landing on a
    // word start, worked out once here instead of on every keystroke.
    std::string bonuses_;
    // Per code point of the non-ASCII names, beside `lower_stripped` and `stripped`: the folded character
    // when it is ASCII, else 0x80, so that an ASCII word compares bytes in every name.
    std::string narrow_lower_stripped_, narrow_stripped_;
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
    // equal scores in candidate order. `out` is reused.
    void filter(const Pattern& pattern, const Haystacks& names, std::span<const uint32_t> candidates,
                bool all, std::vector<Match>& out);

private:
    template <class Text>
    std::optional<uint16_t> run(const Atom& atom, const Text& text, std::vector<uint32_t>* positions);
    // The score alone of a fuzzy word, for filtering.
    std::optional<uint16_t> quick(const Atom& atom, const Haystacks& names, size_t index);
    template <class T>
    uint16_t best(const char32_t* word, uint32_t m, const T& text, const uint8_t* bonuses,
                  const uint32_t* first);

    std::vector<int32_t> table_;
    std::vector<uint32_t> spots_[2];
    std::vector<int32_t> values_[2];
    // A word of the pattern being filtered, with its score when known early.
    struct Word {
        const char32_t* chars;
        uint32_t length;
        uint32_t first;  // where its stretch of `first_` starts
        uint16_t score;
    };
    std::vector<Word> words_;
    std::vector<uint32_t> order_;  // of `words_`, as they are looked for
    std::vector<uint32_t> first_, last_;
    std::vector<uint32_t> positions_, merged_;
    std::vector<Match> sorted_;
};

// Keeps the last query's matches so that typing on narrows the search to them.
class Filter {
public:
    // Results in `matches()`: of all names in `names`, which must be the same snapshot between calls
    // until `reset`.
    void update(std::string_view query, const Haystacks& names, Matcher& matcher);
    void reset();

    [[nodiscard]] const Pattern& pattern() const { return pattern_; }
    [[nodiscard]] std::span<const Match> matches() const { return matches_; }

private:
    Pattern pattern_;
    bool valid_ = false;
    std::vector<Match> matches_;
    std::vector<uint32_t> candidates_;
    std::vector<uint64_t> kept_;
};

// A single name matched without a snapshot (one-off checks and tests).
[[nodiscard]] std::optional<WordMatch> match_text(std::string_view query, std::string_view name);

}  // namespace tavrine::bench::fuzzy_before

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace tavrine::bench::fuzzy_before {
namespace {

// Scores: a matched character earns SCORE_MATCH plus the bonus of where it lands; gaps between matched
// characters cost GAP_START for the first skipped character and GAP_EXTENSION for each further one. The
// first character of a word counts its bonus twice, so a word that starts at a word start wins.
constexpr int32_t SCORE_MATCH = 16;
constexpr int32_t GAP_START = 3;
constexpr int32_t GAP_EXTENSION = 1;
constexpr int32_t BONUS_BOUNDARY = SCORE_MATCH / 2;
constexpr int32_t BONUS_AFTER_SPACE = BONUS_BOUNDARY;
constexpr int32_t BONUS_AFTER_DELIMITER = BONUS_BOUNDARY + 1;
constexpr int32_t BONUS_CAMEL = BONUS_BOUNDARY - GAP_START;
constexpr int32_t BONUS_NON_WORD = BONUS_BOUNDARY;
constexpr int32_t BONUS_CONSECUTIVE = GAP_START + GAP_EXTENSION;
constexpr int32_t FIRST_CHAR_MULTIPLIER = 2;
constexpr int32_t NONE = std::numeric_limits<int32_t>::min() / 2;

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

uint8_t class_of(char32_t c) {
    if (c < 128) return ascii_classes[c];
    if (u_isUWhiteSpace(c)) return WhiteSpace;
    if (u_isUUppercase(c)) return Upper;
    if (u_isULowercase(c)) return Lower;
    if (u_isdigit(c)) return Number;
    if (u_isalpha(c)) return Letter;
    return NonWord;
}

// The start of a name counts as the position after a delimiter.
int32_t bonus(uint8_t previous, uint8_t current) {
    if (current >= Lower) {
        switch (previous) {
        case WhiteSpace: return BONUS_AFTER_SPACE;
        case Delimiter: return BONUS_AFTER_DELIMITER;
        case NonWord: return BONUS_BOUNDARY;
        default: break;
        }
        if (previous == Lower && current == Upper) return BONUS_CAMEL;
        if (previous != Number && current == Number) return BONUS_CAMEL;
        return 0;
    }
    return BONUS_NON_WORD;
}

// The base letter of an accented letter (é -> e), else the character itself.
char32_t strip_accent(char32_t c) {
    if (c < 128) return c;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return c;
    icu::UnicodeString decomposition;
    if (!nfd->getDecomposition(static_cast<UChar32>(c), decomposition)) return c;
    UChar32 base = decomposition.char32At(0);
    for (int32_t i = U16_LENGTH(base); i < decomposition.length();) {
        UChar32 mark = decomposition.char32At(i);
        if (u_charType(mark) != U_NON_SPACING_MARK) return c;
        i += U16_LENGTH(mark);
    }
    return static_cast<char32_t>(base);
}

char32_t lower(char32_t c) { return c < 128 ? ascii_lower[c] : static_cast<char32_t>(u_tolower(c)); }

uint64_t mask_bit(char32_t folded) { return uint64_t(1) << (folded & 63); }

std::u32string decode(std::string_view text) {
    std::u32string out;
    int32_t i = 0, n = static_cast<int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(text.data(), i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 128) return false;
    return true;
}

// The name as the matcher sees it: folded characters to compare and original ones for the bonuses.
struct AsciiText {
    const unsigned char* compared;  // lowered when the word ignores case
    const unsigned char* bytes;
    uint32_t length;
    [[nodiscard]] uint32_t size() const { return length; }
    [[nodiscard]] char32_t at(uint32_t j) const { return compared[j]; }
    [[nodiscard]] uint8_t cls(uint32_t j) const { return ascii_classes[bytes[j] & 0x7f]; }
    // The first place at or after `from` holding `c`, else `length`.
    [[nodiscard]] uint32_t find(char32_t c, uint32_t from) const {
        const void* hit = std::memchr(compared + from, int(c), length - from);
        return hit ? uint32_t(static_cast<const unsigned char*>(hit) - compared) : length;
    }
    // The last place before `before` holding `c`; the caller knows there is one.
    [[nodiscard]] uint32_t rfind(char32_t c, uint32_t before) const {
        return uint32_t(static_cast<const unsigned char*>(memrchr(compared, int(c), before)) - compared);
    }
};

struct WideText {
    const char32_t* folded;
    const char32_t* original;
    uint32_t length;
    [[nodiscard]] uint32_t size() const { return length; }
    [[nodiscard]] char32_t at(uint32_t j) const { return folded[j]; }
    [[nodiscard]] uint8_t cls(uint32_t j) const { return class_of(original[j]); }
    [[nodiscard]] uint32_t find(char32_t c, uint32_t from) const {
        while (from < length && folded[from] != c) ++from;
        return from;
    }
    [[nodiscard]] uint32_t rfind(char32_t c, uint32_t before) const {
        do --before;
        while (folded[before] != c);
        return before;
    }
};

template <class Text>
int32_t bonus_at(const Text& text, uint32_t j) {
    return bonus(j == 0 ? uint8_t(Delimiter) : text.cls(j - 1), text.cls(j));
}

uint16_t clamp_score(int32_t score) {
    return static_cast<uint16_t>(std::clamp<int32_t>(score, 0, std::numeric_limits<uint16_t>::max()));
}

}  // namespace

Atom Atom::make(std::string_view word, AtomKind kind) {
    Atom atom;
    atom.kind = kind;
    atom.text = std::string(word);
    atom.chars = decode(word);
    for (char32_t c : atom.chars) {
        if (c >= 128) atom.ascii = false;
        if (lower(c) != c) atom.ignore_case = false;
        if (strip_accent(c) != c) atom.ignore_accents = false;
        atom.mask |= mask_bit(lower(strip_accent(c)));
    }
    return atom;
}

Pattern Pattern::parse(std::string_view query, AtomKind kind) {
    Pattern pattern;
    std::string word;
    auto finish = [&] {
        if (!word.empty()) pattern.atoms_.push_back(Atom::make(word, kind));
        word.clear();
    };
    for (size_t i = 0; i < query.size(); ++i) {
        char c = query[i];
        if (c == '\\' && i + 1 < query.size() && query[i + 1] == ' ') {
            word.push_back(' ');
            ++i;
        } else if (c == ' ') {
            finish();
        } else {
            word.push_back(c);
        }
    }
    finish();
    return pattern;
}

bool Pattern::narrows(const Pattern& older) const {
    if (older.atoms_.size() > atoms_.size()) return false;
    for (size_t i = 0; i < older.atoms_.size(); ++i) {
        if (older.atoms_[i].kind != atoms_[i].kind) return false;
        if (!atoms_[i].text.starts_with(older.atoms_[i].text)) return false;
    }
    return true;
}

void Haystacks::reserve(size_t count, size_t bytes) {
    names_.reserve(count);
    bytes_.reserve(bytes + PADDING);
    lowered_.reserve(bytes + PADDING);
    bonuses_.reserve(bytes + PADDING);
}

void Haystacks::add(std::string_view text) {
    // The padding goes while a name is added and comes back after it.
    if (!names_.empty())
        for (std::string* bytes : padded()) bytes->resize(bytes->size() - PADDING);
    Name name;
    name.bytes_start = static_cast<uint32_t>(bytes_.size());
    name.bytes_length = static_cast<uint32_t>(text.size());
    name.wide_start = UINT32_MAX;
    bytes_.append(text);
    for (unsigned char c : text) {
        lowered_.push_back(static_cast<char>(ascii_lower[c]));
        if (c < 128) name.mask |= mask_bit(ascii_lower[c]);
    }
    const size_t bonuses_start = bonuses_.size();
    bonuses_.resize(bonuses_start + text.size());
    if (is_ascii(text)) {
        uint8_t previous = Delimiter;
        for (size_t j = 0; j < text.size(); ++j) {
            uint8_t current = ascii_classes[static_cast<unsigned char>(text[j])];
            bonuses_[bonuses_start + j] = static_cast<char>(bonus(previous, current));
            previous = current;
        }
    } else {
        name.wide_start = static_cast<uint32_t>(original.size());
        int32_t i = 0, n = static_cast<int32_t>(text.size());
        while (i < n) {
            offsets.push_back(static_cast<uint32_t>(i));
            UChar32 raw;
            U8_NEXT(text.data(), i, n, raw);
            char32_t c = raw < 0 ? U'\uFFFD' : static_cast<char32_t>(raw);
            char32_t bare = strip_accent(c);
            original.push_back(c);
            lower.push_back(fuzzy_before::lower(c));
            stripped.push_back(bare);
            lower_stripped.push_back(fuzzy_before::lower(bare));
            name.mask |= mask_bit(fuzzy_before::lower(bare));
            narrow_stripped_.push_back(bare < 128 ? static_cast<char>(bare) : '\x80');
            narrow_lower_stripped_.push_back(
                lower_stripped.back() < 128 ? static_cast<char>(lower_stripped.back()) : '\x80');
        }
        uint8_t previous = Delimiter;
        for (size_t k = name.wide_start; k < original.size(); ++k) {
            uint8_t current = class_of(original[k]);
            bonuses_[bonuses_start + (k - name.wide_start)] = static_cast<char>(bonus(previous, current));
            previous = current;
        }
        offsets.push_back(static_cast<uint32_t>(n));  // the end of the name, so ranges can close on it
        name.wide_length = static_cast<uint32_t>(original.size()) - name.wide_start;
        // Keeps the offsets aligned with the code points: one extra entry per name.
        original.push_back(0);
        lower.push_back(0);
        stripped.push_back(0);
        lower_stripped.push_back(0);
        narrow_stripped_.push_back(0);
        narrow_lower_stripped_.push_back(0);
    }
    names_.push_back(name);
    for (std::string* bytes : padded()) bytes->append(PADDING, '\0');
}

void Haystacks::clear() {
    bytes_.clear();
    lowered_.clear();
    names_.clear();
    original.clear();
    lower.clear();
    stripped.clear();
    lower_stripped.clear();
    offsets.clear();
    bonuses_.clear();
    narrow_stripped_.clear();
    narrow_lower_stripped_.clear();
}

std::string_view Haystacks::text(size_t index) const {
    const Name& name = names_[index];
    return std::string_view(bytes_).substr(name.bytes_start, name.bytes_length);
}

template <class Text>
std::optional<uint16_t> Matcher::run(const Atom& atom, const Text& text, std::vector<uint32_t>* positions) {
    const uint32_t m = static_cast<uint32_t>(atom.chars.size());
    const uint32_t n = text.size();
    if (m == 0 || m > n) return std::nullopt;
    const char32_t* q = atom.chars.data();

    if (atom.kind == AtomKind::Substring) {
        int32_t best = NONE;
        uint32_t best_start = 0;
        for (uint32_t s = 0; s + m <= n; ++s) {
            if (text.at(s) != q[0]) continue;
            uint32_t k = 1;
            while (k < m && text.at(s + k) == q[k]) ++k;
            if (k < m) continue;
            int32_t score = SCORE_MATCH + bonus_at(text, s) * FIRST_CHAR_MULTIPLIER;
            for (k = 1; k < m; ++k) score += SCORE_MATCH + std::max(bonus_at(text, s + k), BONUS_CONSECUTIVE);
            if (score > best) best = score, best_start = s;
        }
        if (best == NONE) return std::nullopt;
        if (positions)
            for (uint32_t k = 0; k < m; ++k) positions->push_back(best_start + k);
        return clamp_score(best);
    }

    // The cheap check first: the earliest place of each character in order, then the latest; a
    // character can only match between the two, which bounds the table below.
    first_.resize(m);
    last_.resize(m);
    uint32_t j = 0;
    for (uint32_t i = 0; i < m; ++i, ++j) {
        j = text.find(q[i], j);
        if (j >= n) return std::nullopt;
        first_[i] = j;
    }
    j = n;
    for (uint32_t i = m; i-- > 0;) {
        j = text.rfind(q[i], j);
        last_[i] = j;
    }
    // best[i][j]: the best score of the word's first i+1 characters with character i matched at j.
    const bool keep = positions != nullptr;
    table_.resize(size_t(keep ? m : 2) * n);
    auto row = [&](uint32_t i) { return table_.data() + size_t(keep ? i : i % 2) * n; };

    int32_t* cur = row(0);
    for (j = first_[0]; j <= last_[0]; ++j)
        cur[j] = text.at(j) == q[0] ? SCORE_MATCH + bonus_at(text, j) * FIRST_CHAR_MULTIPLIER : NONE;
    for (uint32_t i = 1; i < m; ++i) {
        const int32_t* prev = row(i - 1);
        cur = row(i);
        const uint32_t lo = first_[i - 1], hi = last_[i - 1];
        // The best earlier match followed by a gap that ends right before j.
        int32_t gap = NONE;
        for (uint32_t k = lo; k + 2 <= first_[i] && k <= hi; ++k)
            gap = std::max(gap, prev[k] - GAP_START - int32_t(first_[i] - 2 - k) * GAP_EXTENSION);
        for (j = first_[i]; j <= last_[i]; ++j) {
            if (j > first_[i] && j - 2 >= lo && j - 2 <= hi) gap = std::max(gap, prev[j - 2] - GAP_START);
            int32_t value = NONE;
            if (text.at(j) == q[i]) {
                int32_t b = bonus_at(text, j);
                int32_t best = gap + b;
                if (j - 1 >= lo && j - 1 <= hi && prev[j - 1] != NONE)
                    best = std::max(best, prev[j - 1] + std::max(b, BONUS_CONSECUTIVE));
                if (best > NONE / 2) value = SCORE_MATCH + best;
            }
            cur[j] = value;
            gap -= GAP_EXTENSION;
        }
    }

    int32_t best = NONE;
    uint32_t end = 0;
    for (j = first_[m - 1]; j <= last_[m - 1]; ++j)
        if (cur[j] > best) best = cur[j], end = j;
    if (best == NONE) return std::nullopt;

    if (positions) {
        size_t base = positions->size();
        positions->resize(base + m);
        (*positions)[base + m - 1] = end;
        for (uint32_t i = m - 1; i > 0; --i) {
            const int32_t* prev = row(i - 1);
            const int32_t want = row(i)[end] - SCORE_MATCH;
            const int32_t b = bonus_at(text, end);
            const uint32_t lo = first_[i - 1], hi = last_[i - 1];
            uint32_t from = end;
            if (end - 1 >= lo && end - 1 <= hi && prev[end - 1] != NONE &&
                prev[end - 1] + std::max(b, BONUS_CONSECUTIVE) == want) {
                from = end - 1;
            } else if (end >= 2) {
                for (uint32_t k = std::min(end - 2, hi) + 1; k-- > lo;) {
                    if (prev[k] != NONE &&
                        prev[k] - GAP_START - int32_t(end - 2 - k) * GAP_EXTENSION + b == want) {
                        from = k;
                        break;
                    }
                }
            }
            end = from;
            (*positions)[base + i - 1] = end;
        }
    }
    return clamp_score(best);
}

namespace {

// Bit k set where text[k] == c, for 64 places. Places past the name hold whatever follows it (the next
// name, or the padding after the last) and are the caller's to ignore.
uint64_t places64(const unsigned char* text, unsigned char c) {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(static_cast<char>(c));
    auto at = [&](int k) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * k));
        return uint64_t(uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle))));
    };
    return at(0) | at(1) << 16 | at(2) << 32 | at(3) << 48;
#else
    uint64_t bits = 0;
    for (int k = 0; k < 64; ++k) bits |= uint64_t(text[k] == c) << k;
    return bits;
#endif
}

// The bits of the first `count` places of a block of 64.
uint64_t first_bits(uint32_t count) { return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1; }

// A name as bytes, searched 64 places at a time.
struct Bytes {
    const unsigned char* text;
    uint32_t length;

    // The first place at or after `from` holding `c`, else `length`.
    [[nodiscard]] uint32_t find(char32_t c, uint32_t from) const {
        for (uint32_t at = from; at < length; at += 64) {
            uint64_t bits = places64(text + at, static_cast<unsigned char>(c));
            if (bits != 0) return std::min(length, at + uint32_t(std::countr_zero(bits)));
        }
        return length;
    }
    // The last place before `before` holding `c`; the caller knows there is one.
    [[nodiscard]] uint32_t rfind(char32_t c, uint32_t before) const {
        for (;;) {
            uint32_t at = before >= 64 ? before - 64 : 0;
            uint64_t bits = places64(text + at, static_cast<unsigned char>(c)) & first_bits(before - at);
            if (bits != 0) return at + 63 - uint32_t(std::countl_zero(bits));
            before = at;
        }
    }
    // Calls `f` with each place from `lo` to `hi` holding `c`, in order.
    template <class F>
    void each(char32_t c, uint32_t lo, uint32_t hi, F&& f) const {
        for (uint32_t at = lo; at <= hi; at += 64) {
            uint64_t bits = places64(text + at, static_cast<unsigned char>(c)) & first_bits(hi - at + 1);
            for (; bits != 0; bits &= bits - 1) f(at + uint32_t(std::countr_zero(bits)));
        }
    }
    // The best of `bonuses` over the places holding `c`, else -1.
    [[nodiscard]] int32_t best_bonus(char32_t c, const uint8_t* bonuses) const {
#if defined(__SSE2__)
        // Bonuses plus one where `c` is and zero elsewhere, the largest kept per lane.
        static constexpr std::array<uint8_t, 32> tail = [] {
            std::array<uint8_t, 32> t{};
            for (size_t k = 0; k < 16; ++k) t[k] = 0xff;
            return t;
        }();
        const __m128i needle = _mm_set1_epi8(static_cast<char>(c));
        const __m128i one = _mm_set1_epi8(1);
        __m128i best = _mm_setzero_si128();
        for (uint32_t at = 0; at < length; at += 16) {
            __m128i hit =
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)), needle);
            if (length - at < 16)
                hit = _mm_and_si128(
                    hit, _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail.data() + 16 - (length - at))));
            __m128i bonus =
                _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bonuses + at)), one);
            best = _mm_max_epu8(best, _mm_and_si128(hit, bonus));
        }
        best = _mm_max_epu8(best, _mm_srli_si128(best, 8));
        best = _mm_max_epu8(best, _mm_srli_si128(best, 4));
        best = _mm_max_epu8(best, _mm_srli_si128(best, 2));
        best = _mm_max_epu8(best, _mm_srli_si128(best, 1));
        return int32_t(_mm_cvtsi128_si32(best) & 0xff) - 1;
#else
        int32_t best = -1;
        for (uint32_t j = 0; j < length; ++j)
            if (text[j] == c) best = std::max<int32_t>(best, bonuses[j]);
        return best;
#endif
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
    [[nodiscard]] int32_t best_bonus(char32_t c, const uint8_t* bonuses) const {
        int32_t best = -1;
        for (uint32_t j = 0; j < length; ++j)
            if (text[j] == c) best = std::max<int32_t>(best, bonuses[j]);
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

namespace detail {

// The snapshot's arrays, looked up once per filter run.
struct Snapshot {
    explicit Snapshot(const Haystacks& h)
        : names(h.names_.data()),
          bytes(reinterpret_cast<const unsigned char*>(h.bytes_.data())),
          lowered(reinterpret_cast<const unsigned char*>(h.lowered_.data())),
          narrow(reinterpret_cast<const unsigned char*>(h.narrow_stripped_.data())),
          narrow_lower(reinterpret_cast<const unsigned char*>(h.narrow_lower_stripped_.data())),
          bonuses(reinterpret_cast<const uint8_t*>(h.bonuses_.data())),
          original(h.original.data()),
          lower(h.lower.data()),
          stripped(h.stripped.data()),
          lower_stripped(h.lower_stripped.data()) {}

    const Haystacks::Name* names;
    const unsigned char *bytes, *lowered, *narrow, *narrow_lower;
    const uint8_t* bonuses;
    const char32_t *original, *lower, *stripped, *lower_stripped;

    // The name as an ASCII word compares it; such a word has no accents, so it matches accented letters.
    [[nodiscard]] Bytes ascii(const Atom& atom, const Haystacks::Name& name) const {
        if (name.wide_start == UINT32_MAX)
            return {(atom.ignore_case ? lowered : bytes) + name.bytes_start, name.bytes_length};
        return {(atom.ignore_case ? narrow_lower : narrow) + name.wide_start, name.wide_length};
    }
    // The name as any other word compares it; only for a name that is not ASCII.
    [[nodiscard]] Wide wide(const Atom& atom, const Haystacks::Name& name) const {
        const char32_t* folded = atom.ignore_case ? (atom.ignore_accents ? lower_stripped : lower)
                                                  : (atom.ignore_accents ? stripped : original);
        return {folded + name.wide_start, name.wide_length};
    }
};

}  // namespace detail

// The same best score as `run` finds, but over the places where each character occurs rather than over
// every place in its window: names are short and a letter occurs in them a few times, so a row of the
// table holds a handful of entries. A row keeps, per occurrence of the word's character i, the best score
// of the word's first i+1 characters ending there; the best gap before a place j is the best of
// score(k) - GAP_START - (j-2-k) * GAP_EXTENSION over the earlier row's places k <= j-2, kept as a running
// maximum of score(k) + k * GAP_EXTENSION while both rows are walked in order. `first` comes from
// `occurs`.
template <class T>
uint16_t Matcher::best(const char32_t* q, uint32_t m, const T& text, const uint8_t* bonuses,
                       const uint32_t* first) {
    if (m == 1) {
        // One character: its best place is the one with the best bonus.
        return clamp_score(SCORE_MATCH + text.best_bonus(q[0], bonuses) * FIRST_CHAR_MULTIPLIER);
    }
    // A character can only match between its earliest place and its latest, which ends every row.
    last_.resize(m);
    uint32_t j = text.length;
    for (uint32_t i = m; i-- > 0;) last_[i] = j = text.rfind(q[i], j);

    const uint32_t n = text.length;
    for (int r = 0; r < 2; ++r) {
        if (spots_[r].size() < n) spots_[r].resize(n);
        if (values_[r].size() < n) values_[r].resize(n);
    }
    uint32_t* spots = spots_[0].data();
    int32_t* values = values_[0].data();
    uint32_t count = 0;
    text.each(q[0], first[0], last_[0], [&](uint32_t j) {
        spots[count] = j;
        values[count] = SCORE_MATCH + bonuses[j] * FIRST_CHAR_MULTIPLIER;
        ++count;
    });
    for (uint32_t i = 1; i < m; ++i) {
        uint32_t* next_spots = spots_[i % 2].data();
        int32_t* next_values = values_[i % 2].data();
        uint32_t next_count = 0, k = 0;
        bool gap_open = false;
        int32_t gap_key = 0;
        text.each(q[i], first[i], last_[i], [&](uint32_t j) {
            for (; k < count && spots[k] + 2 <= j; ++k) {
                int32_t key = values[k] + int32_t(spots[k]) * GAP_EXTENSION;
                if (!gap_open || key > gap_key) gap_key = key, gap_open = true;
            }
            const int32_t b = bonuses[j];
            bool any = gap_open;
            int32_t value = gap_open ? gap_key - GAP_START - (int32_t(j) - 2) * GAP_EXTENSION + b : 0;
            if (k < count && spots[k] + 1 == j) {
                int32_t run_on = values[k] + std::max(b, BONUS_CONSECUTIVE);
                value = any ? std::max(value, run_on) : run_on;
                any = true;
            }
            if (!any) return;
            next_spots[next_count] = j;
            next_values[next_count] = SCORE_MATCH + value;
            ++next_count;
        });
        spots = next_spots;
        values = next_values;
        count = next_count;
    }
    // The earliest places form a match, so the last row is never empty.
    return clamp_score(*std::max_element(values, values + count));
}

std::optional<uint16_t> Matcher::quick(const Atom& atom, const Haystacks& names, size_t index) {
    const detail::Snapshot snapshot(names);
    const Haystacks::Name& name = snapshot.names[index];
    const char32_t* q = atom.chars.data();
    const uint32_t m = static_cast<uint32_t>(atom.chars.size());
    const uint8_t* bonuses = snapshot.bonuses + name.bytes_start;
    first_.resize(m);
    if (atom.ascii) {
        Bytes text = snapshot.ascii(atom, name);
        if (!occurs(q, m, text, first_.data())) return std::nullopt;
        return best(q, m, text, bonuses, first_.data());
    }
    if (name.wide_start == UINT32_MAX) return std::nullopt;
    Wide text = snapshot.wide(atom, name);
    if (!occurs(q, m, text, first_.data())) return std::nullopt;
    return best(q, m, text, bonuses, first_.data());
}

namespace {

template <class F>
auto with_text(const Atom& atom, const Haystacks& names, size_t index, F&& f) {
    const Haystacks::Name& name = names.name(index);
    if (name.wide_start == UINT32_MAX) {
        auto bytes = reinterpret_cast<const unsigned char*>(names.text(index).data());
        return f(AsciiText{atom.ignore_case ? names.lowered(index) : bytes, bytes, name.bytes_length}, true);
    }
    const std::u32string& folded = atom.ignore_case
                                       ? (atom.ignore_accents ? names.lower_stripped : names.lower)
                                       : (atom.ignore_accents ? names.stripped : names.original);
    return f(
        WideText{folded.data() + name.wide_start, names.original.data() + name.wide_start, name.wide_length},
        false);
}

void to_ranges(const Haystacks& names, size_t index, std::span<const uint32_t> sorted,
               std::vector<ByteRange>& out) {
    const Haystacks::Name& name = names.name(index);
    const bool ascii = name.wide_start == UINT32_MAX;
    auto byte_of = [&](uint32_t c) { return ascii ? c : names.offsets[name.wide_start + c]; };
    for (size_t i = 0; i < sorted.size();) {
        size_t k = i + 1;
        while (k < sorted.size() && sorted[k] == sorted[k - 1] + 1) ++k;
        out.push_back({byte_of(sorted[i]), byte_of(sorted[k - 1] + 1)});
        i = k;
    }
}

}  // namespace

std::optional<uint16_t> Matcher::score(const Atom& atom, const Haystacks& names, size_t index) {
    if ((atom.mask & ~names.name(index).mask) != 0) return std::nullopt;
    if (atom.kind == AtomKind::Fuzzy) return quick(atom, names, index);
    return with_text(atom, names, index, [&](const auto& text, bool ascii) -> std::optional<uint16_t> {
        if (ascii && !atom.ascii) return std::nullopt;
        return run(atom, text, nullptr);
    });
}

std::optional<WordMatch> Matcher::match(const Atom& atom, const Haystacks& names, size_t index) {
    positions_.clear();
    auto score = with_text(atom, names, index, [&](const auto& text, bool ascii) -> std::optional<uint16_t> {
        if (ascii && !atom.ascii) return std::nullopt;
        return run(atom, text, &positions_);
    });
    if (!score) return std::nullopt;
    WordMatch result{*score, {}};
    to_ranges(names, index, positions_, result.ranges);
    return result;
}

std::optional<uint32_t> Matcher::score(const Pattern& pattern, const Haystacks& names, size_t index) {
    uint32_t total = 0;
    for (const Atom& atom : pattern.atoms()) {
        auto one = score(atom, names, index);
        if (!one) return std::nullopt;
        total += *one;
    }
    return total;
}

bool Matcher::highlights(const Pattern& pattern, const Haystacks& names, size_t index,
                         std::vector<ByteRange>& out) {
    out.clear();
    merged_.clear();
    for (const Atom& atom : pattern.atoms()) {
        positions_.clear();
        auto score =
            with_text(atom, names, index, [&](const auto& text, bool ascii) -> std::optional<uint16_t> {
                if (ascii && !atom.ascii) return std::nullopt;
                return run(atom, text, &positions_);
            });
        if (!score) return false;
        merged_.insert(merged_.end(), positions_.begin(), positions_.end());
    }
    std::sort(merged_.begin(), merged_.end());
    merged_.erase(std::unique(merged_.begin(), merged_.end()), merged_.end());
    to_ranges(names, index, merged_, out);
    return true;
}

void Matcher::filter(const Pattern& pattern, const Haystacks& names, std::span<const uint32_t> candidates,
                     bool all, std::vector<Match>& out) {
    out.clear();
    // Most names miss a character of some word: one check of all the words' characters turns them away
    // before any word is scored.
    uint64_t needed = 0;
    for (const Atom& atom : pattern.atoms()) needed |= atom.mask;
    // Then every word is looked for before any is scored, since looking is far cheaper: where each word's
    // characters first occur goes to `first_`, one stretch per word. A word of one ASCII character is
    // scored as it is looked for.
    const std::span<const Atom> atoms = pattern.atoms();
    words_.clear();
    uint32_t firsts = 0;
    for (const Atom& atom : atoms) {
        words_.push_back({atom.chars.data(), static_cast<uint32_t>(atom.chars.size()), firsts, 0});
        firsts += words_.back().length;
    }
    first_.resize(firsts);
    // Longer words are rarer, so looking for them first turns names away sooner.
    order_.resize(atoms.size());
    for (uint32_t a = 0; a < order_.size(); ++a) order_[a] = a;
    std::stable_sort(order_.begin(), order_.end(),
                     [&](uint32_t x, uint32_t y) { return words_[x].length > words_[y].length; });
    const detail::Snapshot snapshot(names);
    auto consider = [&](uint32_t index) {
        const Haystacks::Name& name = snapshot.names[index];
        if ((needed & ~name.mask) != 0) return;
        const bool ascii_name = name.wide_start == UINT32_MAX;
        const uint8_t* bonuses = snapshot.bonuses + name.bytes_start;
        for (uint32_t a : order_) {
            const Atom& atom = atoms[a];
            Word& word = words_[a];
            if (atom.kind != AtomKind::Fuzzy) continue;
            if (atom.ascii) {
                Bytes text = snapshot.ascii(atom, name);
                if (word.length == 1) {
                    int32_t bonus = text.best_bonus(word.chars[0], bonuses);
                    if (bonus < 0) return;
                    word.score = static_cast<uint16_t>(SCORE_MATCH + bonus * FIRST_CHAR_MULTIPLIER);
                } else if (!occurs(word.chars, word.length, text, first_.data() + word.first)) {
                    return;
                }
            } else if (ascii_name || !occurs(word.chars, word.length, snapshot.wide(atom, name),
                                             first_.data() + word.first)) {
                return;
            }
        }
        uint32_t total = 0;
        for (size_t a = 0; a < atoms.size(); ++a) {
            const Atom& atom = atoms[a];
            const Word& word = words_[a];
            if (atom.kind != AtomKind::Fuzzy) {
                auto one = score(atom, names, index);
                if (!one) return;
                total += *one;
            } else if (!atom.ascii) {
                total += best(word.chars, word.length, snapshot.wide(atom, name), bonuses,
                              first_.data() + word.first);
            } else if (word.length == 1) {
                total += word.score;
            } else {
                total += best(word.chars, word.length, snapshot.ascii(atom, name), bonuses,
                              first_.data() + word.first);
            }
        }
        out.push_back({index, total});
    };
    if (all) {
        // The names are read in order and most are looked at: fetching a few names ahead hides the wait
        // for memory.
        const uint32_t count = static_cast<uint32_t>(names.size());
        for (uint32_t i = 0; i < count; ++i) {
            if (i + 8 < count) {
                const Haystacks::Name& ahead = snapshot.names[i + 8];
                __builtin_prefetch(snapshot.lowered + ahead.bytes_start);
                __builtin_prefetch(snapshot.bonuses + ahead.bytes_start);
            }
            consider(i);
        }
    } else {
        for (uint32_t index : candidates) consider(index);
    }
    // Best first, equal scores in candidate order: a stable radix sort on the inverted score, one pass
    // per byte that differs among the scores.
    uint32_t all_or = 0, all_and = UINT32_MAX;
    for (const Match& match : out) all_or |= ~match.score, all_and &= ~match.score;
    sorted_.resize(out.size());
    for (int shift = 0; shift < 32; shift += 8) {
        if (((all_or ^ all_and) >> shift & 0xff) == 0) continue;
        std::array<uint32_t, 257> counts{};
        for (const Match& match : out) ++counts[((~match.score >> shift) & 0xff) + 1];
        for (size_t b = 1; b < counts.size(); ++b) counts[b] += counts[b - 1];
        for (const Match& match : out) sorted_[counts[(~match.score >> shift) & 0xff]++] = match;
        out.swap(sorted_);
    }
}

void Filter::update(std::string_view query, const Haystacks& names, Matcher& matcher) {
    Pattern pattern = Pattern::parse(query);
    if (pattern.blank()) {
        matches_.clear();
        for (uint32_t i = 0; i < names.size(); ++i) matches_.push_back({i, 0});
        pattern_ = std::move(pattern);
        valid_ = true;
        return;
    }
    if (valid_ && !pattern_.blank() && pattern.narrows(pattern_)) {
        // The older matches back in name order, through a bit per name rather than a sort.
        kept_.assign((names.size() + 63) / 64, 0);
        for (const Match& match : matches_) kept_[match.index / 64] |= uint64_t(1) << (match.index % 64);
        candidates_.clear();
        for (size_t w = 0; w < kept_.size(); ++w)
            for (uint64_t bits = kept_[w]; bits != 0; bits &= bits - 1)
                candidates_.push_back(uint32_t(w * 64 + std::countr_zero(bits)));
        matcher.filter(pattern, names, candidates_, false, matches_);
    } else {
        matcher.filter(pattern, names, {}, true, matches_);
    }
    pattern_ = std::move(pattern);
    valid_ = true;
}

void Filter::reset() {
    valid_ = false;
    matches_.clear();
    pattern_ = Pattern();
}

std::optional<WordMatch> match_text(std::string_view query, std::string_view name) {
    Pattern pattern = Pattern::parse(query);
    if (pattern.blank()) return std::nullopt;
    Haystacks names;
    names.add(name);
    Matcher matcher;
    auto score = matcher.score(pattern, names, 0);
    if (!score) return std::nullopt;
    WordMatch result;
    result.score = clamp_score(static_cast<int32_t>(std::min<uint32_t>(*score, UINT16_MAX)));
    matcher.highlights(pattern, names, 0, result.ranges);
    return result;
}

}  // namespace tavrine::bench::fuzzy_before
