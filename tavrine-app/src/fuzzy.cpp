#include "fuzzy.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace tavrine::app::fuzzy {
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
    bytes_.reserve(bytes);
    lowered_.reserve(bytes);
}

void Haystacks::add(std::string_view text) {
    Name name;
    name.bytes_start = static_cast<uint32_t>(bytes_.size());
    name.bytes_length = static_cast<uint32_t>(text.size());
    name.wide_start = UINT32_MAX;
    bytes_.append(text);
    for (unsigned char c : text) {
        lowered_.push_back(static_cast<char>(ascii_lower[c]));
        if (c < 128) name.mask |= mask_bit(ascii_lower[c]);
    }
    if (!is_ascii(text)) {
        name.wide_start = static_cast<uint32_t>(original.size());
        int32_t i = 0, n = static_cast<int32_t>(text.size());
        while (i < n) {
            offsets.push_back(static_cast<uint32_t>(i));
            UChar32 raw;
            U8_NEXT(text.data(), i, n, raw);
            char32_t c = raw < 0 ? U'\uFFFD' : static_cast<char32_t>(raw);
            char32_t bare = strip_accent(c);
            original.push_back(c);
            lower.push_back(fuzzy::lower(c));
            stripped.push_back(bare);
            lower_stripped.push_back(fuzzy::lower(bare));
            name.mask |= mask_bit(fuzzy::lower(bare));
        }
        offsets.push_back(static_cast<uint32_t>(n));  // the end of the name, so ranges can close on it
        name.wide_length = static_cast<uint32_t>(original.size()) - name.wide_start;
        // Keeps the offsets aligned with the code points: one extra entry per name.
        original.push_back(0);
        lower.push_back(0);
        stripped.push_back(0);
        lower_stripped.push_back(0);
    }
    names_.push_back(name);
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
    auto consider = [&](uint32_t index) {
        if (auto total = score(pattern, names, index)) out.push_back({index, *total});
    };
    if (all) {
        for (uint32_t i = 0; i < names.size(); ++i) consider(i);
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
        candidates_.clear();
        for (const Match& match : matches_) candidates_.push_back(match.index);
        std::sort(candidates_.begin(), candidates_.end());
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

}  // namespace tavrine::app::fuzzy
