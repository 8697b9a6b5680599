#include "fuzzy.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "text/text.h"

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
constexpr int32_t bonus(uint8_t previous, uint8_t current) {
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

// What matching needs of one code point. Asking ICU costs far more than the rest of folding a name, and
// names repeat the same few accented letters, so each one below CACHED is asked once per thread.
struct Fold {
    char32_t lower = 0, stripped = 0, lower_stripped = 0;
    uint8_t cls = 0;
    bool known = false;
};

Fold fold_of(char32_t c) {
    auto work_out = [](char32_t c) {
        char32_t bare = strip_accent(c);
        return Fold{lower(c), bare, lower(bare), class_of(c), true};
    };
    constexpr char32_t CACHED = 0x3000;
    if (c >= CACHED) return work_out(c);
    thread_local std::vector<Fold> cache(CACHED);
    Fold& fold = cache[c];
    if (!fold.known) fold = work_out(c);
    return fold;
}

// `bonus` by the classes of the previous and the current character.
constexpr std::array<std::array<uint8_t, 8>, 8> bonus_table = [] {
    std::array<std::array<uint8_t, 8>, 8> table{};
    for (uint8_t previous = 0; previous < 8; ++previous)
        for (uint8_t current = 0; current < 8; ++current)
            table[previous][current] = static_cast<uint8_t>(bonus(previous, current));
    return table;
}();

// The bonuses a letter can land on, in order: `Haystacks::Name::letters` keeps which one, two bits each.
constexpr std::array<uint8_t, 4> letter_bonuses = {0, BONUS_CAMEL, BONUS_BOUNDARY, BONUS_AFTER_DELIMITER};
constexpr std::array<uint8_t, 16> letter_levels = [] {
    std::array<uint8_t, 16> levels{};
    for (uint8_t level = 0; level < 4; ++level) levels[letter_bonuses[level]] = level;
    return levels;
}();
static_assert([] {
    for (uint8_t previous = 0; previous < 8; ++previous)
        for (uint8_t current = Lower; current < 8; ++current) {
            const int32_t b = bonus(previous, current);
            if (b >= 16 || letter_bonuses[letter_levels[b]] != b) return false;
        }
    return true;
}());

// A bit of its own for each letter and digit, so that the check is exact for what words are mostly made
// of; every other character shares one of the remaining bits.
constexpr uint8_t mask_place(char32_t folded) {
    if (folded >= 'a' && folded <= 'z') return static_cast<uint8_t>(folded - 'a');
    if (folded >= '0' && folded <= '9') return static_cast<uint8_t>(26 + (folded - '0'));
    return static_cast<uint8_t>(36 + folded % 28);
}

constexpr std::array<uint8_t, 128> ascii_mask_places = [] {
    std::array<uint8_t, 128> places{};
    for (char32_t c = 0; c < 128; ++c) places[c] = mask_place(c);
    return places;
}();

uint64_t mask_bit(char32_t folded) {
    return uint64_t(1) << (folded < 128 ? ascii_mask_places[folded] : mask_place(folded));
}

// Each character of a name is kept for filtering as one byte holding both its folded form and its bonus,
// so that the scorer reads one stream per name. A letter or digit can land on four bonuses (its level in
// `letter_bonuses`): it takes four codes from 4 * its place, and a word's character is found in a block of
// 64 with one mask and one compare. The folded characters that are not ASCII (0x80) take four more; every
// other ASCII character is never a word's part and always earns BONUS_NON_WORD, so it takes one code.
// 0xff is no character's code.
constexpr uint8_t WIDE_CODES = 36 * 4;
constexpr uint8_t SINGLE_CODES = WIDE_CODES + 4;
constexpr uint8_t NO_CODE = 0xff;

constexpr int alnum_place(unsigned char folded) {
    if (folded >= 'a' && folded <= 'z') return folded - 'a';
    if (folded >= '0' && folded <= '9') return 26 + (folded - '0');
    return -1;
}

// Per folded ASCII character: its first code, and the mask that keeps of a code what tells characters
// apart.
struct CodeKey {
    uint8_t base = NO_CODE, mask = 0xff;
};
constexpr std::array<CodeKey, 128> code_keys = [] {
    std::array<CodeKey, 128> keys{};
    uint8_t next = SINGLE_CODES;
    for (int c = 0; c < 128; ++c) {
        if (c >= 'A' && c <= 'Z') continue;  // folded away
        const int place = alnum_place(static_cast<unsigned char>(c));
        keys[c] = place >= 0 ? CodeKey{static_cast<uint8_t>(4 * place), 0xfc} : CodeKey{next++, 0xff};
    }
    return keys;
}();
static_assert(code_keys['~'].base < NO_CODE);

// The code of a folded character (0x80 for one that is not ASCII) with the bonus where it is.
constexpr uint8_t code_of(unsigned char folded, uint8_t bonus) {
    if (folded >= 128) return static_cast<uint8_t>(WIDE_CODES + letter_levels[bonus]);
    const CodeKey key = code_keys[folded];
    return key.mask == 0xff ? key.base : static_cast<uint8_t>(key.base + letter_levels[bonus]);
}

// A code's bonus level, and its bonus.
constexpr std::array<uint8_t, 256> code_levels = [] {
    std::array<uint8_t, 256> levels{};
    for (int code = 0; code < 256; ++code)
        levels[code] = code < SINGLE_CODES ? uint8_t(code & 3) : letter_levels[BONUS_NON_WORD];
    return levels;
}();
constexpr std::array<uint8_t, 256> code_bonuses = [] {
    std::array<uint8_t, 256> bonuses{};
    for (int code = 0; code < 256; ++code) bonuses[code] = letter_bonuses[code_levels[code]];
    return bonuses;
}();
// Characters other than letters and digits earn BONUS_NON_WORD wherever they are, so their one code holds
// their bonus too.
static_assert(letter_bonuses[letter_levels[BONUS_NON_WORD]] == BONUS_NON_WORD);
static_assert([] {
    for (uint8_t previous = 0; previous < 8; ++previous)
        for (uint8_t current = 0; current < Lower; ++current)
            if (bonus(previous, current) != BONUS_NON_WORD) return false;
    return true;
}());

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
    const uint8_t* classes;
    uint32_t length;
    [[nodiscard]] uint32_t size() const { return length; }
    [[nodiscard]] char32_t at(uint32_t j) const { return folded[j]; }
    [[nodiscard]] uint8_t cls(uint32_t j) const { return classes[j]; }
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

// A pause in a short wait for other threads.
inline void cpu_relax() {
#if defined(__SSE2__)
    _mm_pause();
#endif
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
    hot_.reserve(count);
    for (std::string* array : {&bytes_, &folded_, &codes_}) array->reserve(bytes + PADDING);
}

namespace {

// Room for `length` more characters at the end of an array whose last PADDING bytes are zeros: the new
// characters go over the old padding and the array ends in zeros again.
unsigned char* append_padded(std::string& array, size_t length, size_t padding) {
    const size_t start = array.empty() ? 0 : array.size() - padding;
    array.resize(start + length + padding);
    return reinterpret_cast<unsigned char*>(array.data()) + start;
}

}  // namespace

void Haystacks::add(std::string_view text) {
    Name name;
    name.bytes_start = static_cast<uint32_t>(bytes_.empty() ? 0 : bytes_.size() - PADDING);
    name.bytes_length = static_cast<uint32_t>(text.size());
    name.wide_start = UINT32_MAX;
    const size_t n = text.size();
    std::memcpy(append_padded(bytes_, n, PADDING), text.data(), n);
    unsigned char* folded = append_padded(folded_, n, PADDING);
    unsigned char* codes = append_padded(codes_, n, PADDING);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    uint64_t mask = 0;
    uint8_t previous = Delimiter;
    std::array<uint8_t, 26> levels{};
    if (tavrine::text::is_ascii(text)) {
        for (size_t j = 0; j < n; ++j) {
            const unsigned char c = in[j];
            const uint8_t current = ascii_classes[c];
            folded[j] = ascii_lower[c];
            codes[j] = code_of(folded[j], bonus_table[previous][current]);
            mask |= mask_bit(folded[j]);
            previous = current;
        }
    } else {
        // One entry per code point and a closing 0, which the wide forms keep too.
        name.wide_start = static_cast<uint32_t>(narrow_.empty() ? 0 : narrow_.size() - PADDING);
        unsigned char* narrow = append_padded(narrow_, n + 1, PADDING);
        int32_t i = 0, k = 0, end = static_cast<int32_t>(n);
        while (i < end) {
            char32_t c;
            uint8_t current;
            if (in[i] < 128) {
                c = in[i++];
                current = ascii_classes[c];
                folded[k] = ascii_lower[c];
                narrow[k] = static_cast<unsigned char>(c);
            } else {
                UChar32 raw;
                U8_NEXT(text.data(), i, end, raw);
                c = raw < 0 ? U'\uFFFD' : static_cast<char32_t>(raw);
                const Fold fold = fold_of(c);
                current = fold.cls;
                folded[k] =
                    fold.lower_stripped < 128 ? static_cast<unsigned char>(fold.lower_stripped) : 0x80;
                narrow[k] = fold.stripped < 128 ? static_cast<unsigned char>(fold.stripped) : 0x80;
                c = fold.lower_stripped;
            }
            codes[k] = code_of(folded[k], bonus_table[previous][current]);
            mask |= mask_bit(c < 128 ? ascii_lower[c] : c);
            previous = current;
            ++k;
        }
        name.wide_length = static_cast<uint32_t>(k);
        narrow_.resize(name.wide_start + name.wide_length + 1 + PADDING);
    }
    // Every letter's best place, from the folded characters and their bonuses as a word reads them.
    const uint32_t length = name.ascii_length();
    for (uint32_t j = 0; j < length; ++j) {
        // Most letters are inside words, with no bonus to note.
        const unsigned code = codes[j];
        if (code >= 4 * 26 || (code & 3) == 0) continue;
        levels[code / 4] = std::max(levels[code / 4], uint8_t(code & 3));
    }
    uint64_t letters = 0;
    for (unsigned letter = 0; letter < 26; ++letter) letters |= uint64_t(levels[letter]) << (2 * letter);
    name.letters = letters;
    name.mask = mask;
    names_.push_back(name);
    hot_.push_back(Hot::of(name));
    changed();
}

void Haystacks::append(const Haystacks& part) {
    auto join = [](std::string& array, const std::string& more) {
        if (more.empty()) return size_t(0);
        const size_t start = array.empty() ? 0 : array.size() - PADDING;
        array.resize(start + more.size());  // the part's own padding ends the array
        std::memcpy(array.data() + start, more.data(), more.size());
        return start;
    };
    const size_t bytes = join(bytes_, part.bytes_);
    join(folded_, part.folded_);
    join(codes_, part.codes_);
    const size_t wide = join(narrow_, part.narrow_);
    names_.reserve(names_.size() + part.names_.size());
    hot_.reserve(hot_.size() + part.hot_.size());
    for (Name name : part.names_) {
        name.bytes_start += static_cast<uint32_t>(bytes);
        if (name.wide_start != UINT32_MAX) name.wide_start += static_cast<uint32_t>(wide);
        names_.push_back(name);
        hot_.push_back(Hot::of(name));
    }
    changed();
}

void Haystacks::clear() {
    for (std::string* array : {&bytes_, &folded_, &codes_, &narrow_}) array->clear();
    names_.clear();
    hot_.clear();
    for (auto& form : forms_) form.clear();
    changed();
}

void Haystacks::changed() {
    version_ = 0;  // numbered when next asked: lists are folded in parts side by side
    built_ = 0;
}

uint64_t Haystacks::version() const {
    // Shared by every list, so that no two lists, nor one list before and after a change, show the same.
    static std::atomic<uint64_t> versions{0};
    if (version_ == 0) version_ = versions.fetch_add(1, std::memory_order_relaxed) + 1;
    return version_;
}

std::string_view Haystacks::text(size_t index) const {
    const Name& name = names_[index];
    return std::string_view(bytes_).substr(name.bytes_start, name.bytes_length);
}

const char32_t* Haystacks::form(unsigned which) const {
    std::u32string& out = forms_[which];
    if ((built_ >> which & 1) == 0) {
        out.clear();
        out.reserve(narrow_.empty() ? 0 : narrow_.size() - PADDING);
        const bool fold_case = which & 1, strip = which & 2;
        for (const Name& name : names_) {
            if (name.wide_start == UINT32_MAX) continue;
            const char* text = bytes_.data() + name.bytes_start;
            int32_t i = 0, end = static_cast<int32_t>(name.bytes_length);
            while (i < end) {
                UChar32 raw;
                U8_NEXT(text, i, end, raw);
                char32_t c = raw < 0 ? U'\uFFFD' : static_cast<char32_t>(raw);
                if (c < 128) {
                    out.push_back(fold_case ? ascii_lower[c] : c);
                    continue;
                }
                const Fold fold = fold_of(c);
                out.push_back(fold_case ? (strip ? fold.lower_stripped : fold.lower)
                                        : (strip ? fold.stripped : c));
            }
            out.push_back(0);
        }
        built_ |= 1u << which;
    }
    return out.data();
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
uint64_t first_bits(uint32_t count) { return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1; }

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

}  // namespace

namespace detail {

// The snapshot's arrays, looked up once per filter run.
struct Snapshot {
    explicit Snapshot(const Haystacks& h)
        : haystacks(&h),
          names(h.names_.data()),
          hot(h.hot_.data()),
          bytes(reinterpret_cast<const unsigned char*>(h.bytes_.data())),
          folded(reinterpret_cast<const unsigned char*>(h.folded_.data())),
          narrow(reinterpret_cast<const unsigned char*>(h.narrow_.data())),
          codes(reinterpret_cast<const uint8_t*>(h.codes_.data())) {}

    const Haystacks* haystacks;
    const Haystacks::Name* names;
    const Haystacks::Hot* hot;
    const unsigned char *bytes, *folded, *narrow;
    const uint8_t* codes;
    std::array<const char32_t*, 4> forms{};

    // A name's hot record; made from its whole record (`cold`) for a pattern that reads that anyway.
    [[nodiscard]] Haystacks::Hot header(uint32_t index, bool cold) const {
        return cold ? Haystacks::Hot::of(names[index]) : hot[index];
    }
    // Asks early for the record `header` reads.
    void fetch_header(uint32_t index, bool cold) const {
        if (cold)
            __builtin_prefetch(&names[index]);
        else
            __builtin_prefetch(&hot[index]);
    }

    // The name as an ASCII word compares it; such a word has no accents, so it matches accented letters.
    // Reads the name's cold record only for a word that asks for case.
    [[nodiscard]] Bytes ascii(const Atom& atom, const Haystacks::Hot& hot,
                              const Haystacks::Name& name) const {
        if (atom.ignore_case) return {codes + hot.start, hot.length, true};
        if (name.wide_start == UINT32_MAX) return {bytes + name.bytes_start, name.bytes_length, false};
        return {narrow + name.wide_start, name.wide_length, false};
    }
    // The name as any other word compares it; only for a name that is not ASCII.
    [[nodiscard]] Wide wide(const Atom& atom, const Haystacks::Name& name) {
        const unsigned which = (atom.ignore_case ? 1u : 0u) | (atom.ignore_accents ? 2u : 0u);
        if (forms[which] == nullptr) forms[which] = haystacks->form(which);
        return {forms[which] + name.wide_start, name.wide_length};
    }
};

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

// The same best score as `run` finds, but over the places where each character occurs rather than over
// every place in its window: names are short and a letter occurs in them a few times, so a row of the
// table holds a handful of entries. A row keeps, per occurrence of the word's character i, the best score
// of the word's first i+1 characters ending there; the best gap before a place j is the best of
// score(k) - GAP_START - (j-2-k) * GAP_EXTENSION over the earlier row's places k <= j-2, kept as a running
// maximum of score(k) + k * GAP_EXTENSION while both rows are walked in order. `first` comes from
// `occurs`.
template <class T>
uint16_t Matcher::best(const char32_t* q, uint32_t m, const T& text, const uint8_t* codes,
                       const uint32_t* first) {
    if (m == 1) {
        // One character: its best place is the one with the best bonus.
        return clamp_score(SCORE_MATCH + text.best_bonus(q[0], codes) * FIRST_CHAR_MULTIPLIER);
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
        values[count] = SCORE_MATCH + code_bonuses[codes[j]] * FIRST_CHAR_MULTIPLIER;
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
            const int32_t b = code_bonuses[codes[j]];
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
    row_spots_ = spots;
    row_values_ = values;
    row_count_ = count;
    // The earliest places form a match, so the last row is never empty.
    return clamp_score(*std::max_element(values, values + count));
}

std::optional<uint16_t> Matcher::quick(const Atom& atom, const Haystacks& names, size_t index) {
    detail::Snapshot snapshot(names);
    const Haystacks::Name& name = snapshot.names[index];
    const char32_t* q = atom.chars.data();
    const uint32_t m = static_cast<uint32_t>(atom.chars.size());
    const uint8_t* codes = snapshot.codes + name.bytes_start;
    first_.resize(m);
    if (atom.ascii) {
        Bytes text = snapshot.ascii(atom, snapshot.hot[index], name);
        if (!occurs(q, m, text, first_.data())) return std::nullopt;
        return best(q, m, text, codes, first_.data());
    }
    if (name.wide_start == UINT32_MAX) return std::nullopt;
    Wide text = snapshot.wide(atom, name);
    if (!occurs(q, m, text, first_.data())) return std::nullopt;
    return best(q, m, text, codes, first_.data());
}

template <class F>
auto Matcher::with_text(const Atom& atom, const Haystacks& names, size_t index, F&& f) {
    const Haystacks::Name& name = names.name(index);
    if (name.wide_start == UINT32_MAX) {
        auto bytes = reinterpret_cast<const unsigned char*>(names.text(index).data());
        auto lowered = reinterpret_cast<const unsigned char*>(names.folded_.data()) + name.bytes_start;
        return f(AsciiText{atom.ignore_case ? lowered : bytes, bytes, name.bytes_length}, true);
    }
    const std::string_view text = names.text(index);
    for (auto& form : wide_) form.clear();
    classes_.clear();
    offsets_.clear();
    int32_t i = 0, end = static_cast<int32_t>(text.size());
    while (i < end) {
        offsets_.push_back(static_cast<uint32_t>(i));
        UChar32 raw;
        U8_NEXT(text.data(), i, end, raw);
        const char32_t c = raw < 0 ? U'\uFFFD' : static_cast<char32_t>(raw);
        const Fold fold = fold_of(c);
        wide_[0].push_back(c);
        wide_[1].push_back(fold.lower);
        wide_[2].push_back(fold.stripped);
        wide_[3].push_back(fold.lower_stripped);
        classes_.push_back(fold.cls);
    }
    offsets_.push_back(static_cast<uint32_t>(end));  // the end of the name, so ranges can close on it
    const unsigned which = (atom.ignore_case ? 1u : 0u) | (atom.ignore_accents ? 2u : 0u);
    return f(WideText{wide_[which].data(), classes_.data(), static_cast<uint32_t>(classes_.size())}, false);
}

void Matcher::to_ranges(const Haystacks& names, size_t index, std::span<const uint32_t> sorted,
                        std::vector<ByteRange>& out) const {
    const bool ascii = names.name(index).wide_start == UINT32_MAX;
    auto byte_of = [&](uint32_t c) { return ascii ? c : offsets_[c]; };
    for (size_t i = 0; i < sorted.size();) {
        size_t k = i + 1;
        while (k < sorted.size() && sorted[k] == sorted[k - 1] + 1) ++k;
        out.push_back({byte_of(sorted[i]), byte_of(sorted[k - 1] + 1)});
        i = k;
    }
}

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

void Matcher::collect(const Pattern& pattern, const Haystacks& names, std::span<const uint32_t> candidates,
                      bool all, size_t begin, size_t end, std::vector<Match>& out, detail::Kept* keep) {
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
    slots_.clear();
    distinct_.clear();
    uint32_t firsts = 0, rows = 0;
    for (const Atom& atom : atoms) {
        Word word{atom.chars.data(), static_cast<uint32_t>(atom.chars.size()), firsts, 0, 0, 0, 0, 0, false};
        firsts += word.length;
        if (atom.kind == AtomKind::Fuzzy && atom.ascii && word.length >= 2) {
            // Each character of the word once, and where its places go.
            word.table = static_cast<uint32_t>(slots_.size());
            word.distinct = static_cast<uint32_t>(distinct_.size());
            word.places = rows;
            slots_.resize(slots_.size() + 128, 0);
            for (char32_t c : atom.chars) {
                const unsigned char* begin = distinct_.data() + word.distinct;
                const unsigned char* end = distinct_.data() + distinct_.size();
                if (std::find(begin, end, static_cast<unsigned char>(c)) != end) continue;
                slots_[word.table + c] = static_cast<uint8_t>(distinct_.size() - word.distinct);
                distinct_.push_back(static_cast<unsigned char>(c));
            }
            word.count = static_cast<uint32_t>(distinct_.size()) - word.distinct;
            rows += 2 * word.count;
        }
        words_.push_back(word);
    }
    first_.resize(firsts);
    places_.resize(rows);
    // Longer words are rarer, so looking for them first turns names away sooner.
    order_.resize(atoms.size());
    for (uint32_t a = 0; a < order_.size(); ++a) order_[a] = a;
    std::stable_sort(order_.begin(), order_.end(),
                     [&](uint32_t x, uint32_t y) { return words_[x].length > words_[y].length; });
    auto marks_of = [&](const Word& word, uint32_t length) {
        return Marks{slots_.data() + word.table, places_.data() + word.places, length};
    };
    // The places of each of the word's characters in the name, two words each.
    auto mark = [&](const Word& word, const Bytes& text) {
        uint64_t* places = places_.data() + word.places;
        const unsigned char* chars = distinct_.data() + word.distinct;
        const uint64_t low = first_bits(text.length);
        for (uint32_t d = 0; d < word.count; ++d) {
            const Key key = text.key(chars[d]);
            places[2 * d] = places64(text.text, key) & low;
            places[2 * d + 1] =
                text.length > 64 ? places64(text.text + 64, key) & first_bits(text.length - 64) : 0;
        }
        return marks_of(word, text.length);
    };
    detail::Snapshot snapshot(names);
    // Written through a plain pointer: the vector's own end would be stored on every match.
    out.resize(end - begin);
    Match* found = out.data();
    size_t count = 0;
    std::optional<detail::Kept::Writer> kept;
    if (keep) kept.emplace(*keep, atoms.size() > 1);
    // ASCII words of two letters or more without upper-case letters, nearly all that are typed, read a
    // name's hot record alone; a pattern with any other word reads the whole record instead, which holds
    // the same.
    bool reads_text = false, cold = false;
    for (const Atom& atom : atoms) {
        const unsigned letter = atom.chars.empty() ? 26 : unsigned(atom.chars[0]) - 'a';
        const bool usual = atom.kind == AtomKind::Fuzzy && atom.ascii && atom.ignore_case;
        reads_text |= !(usual && atom.chars.size() == 1 && letter < 26);
        cold |= !(usual && atom.chars.size() >= 2);
    }
    // A last word of one character gets its row too, which the next keystroke grows: reading the names
    // now costs less than working the first row out then.
    const Atom& final_atom = atoms.back();
    const bool first_rows =
        keep && final_atom.kind == AtomKind::Fuzzy && final_atom.ascii && final_atom.chars.size() == 1;
    reads_text |= first_rows;
    auto header = [&](uint32_t index) { return snapshot.header(index, cold); };
    auto consider = [&](uint32_t index) {
        const Haystacks::Hot hot = header(index);
        if ((needed & ~hot.mask) != 0) return;
        const Haystacks::Name& name = snapshot.names[index];
        const uint8_t* codes = snapshot.codes + hot.start;
        for (uint32_t a : order_) {
            const Atom& atom = atoms[a];
            Word& word = words_[a];
            if (atom.kind != AtomKind::Fuzzy) continue;
            if (atom.ascii) {
                Bytes text = snapshot.ascii(atom, hot, name);
                const unsigned letter = unsigned(word.chars[0]) - 'a';
                if (word.length == 1 && atom.ignore_case && letter < 26) {
                    // Its presence is in the mask, checked above; its best place was found when folding.
                    const int32_t bonus = letter_bonuses[name.letters >> (2 * letter) & 3];
                    word.score = static_cast<uint16_t>(SCORE_MATCH + bonus * FIRST_CHAR_MULTIPLIER);
                } else if (word.length == 1) {
                    int32_t bonus = text.best_bonus(word.chars[0], codes);
                    if (bonus < 0) return;
                    word.score = static_cast<uint16_t>(SCORE_MATCH + bonus * FIRST_CHAR_MULTIPLIER);
                } else if (word.marked = text.length <= Marks::MAX; word.marked) {
                    const Marks marks = mark(word, text);
                    if (!occurs(word.chars, word.length, marks, first_.data() + word.first)) return;
                } else if (!occurs(word.chars, word.length, text, first_.data() + word.first)) {
                    return;
                }
            } else if (name.wide_start == UINT32_MAX ||
                       !occurs(word.chars, word.length, snapshot.wide(atom, name),
                               first_.data() + word.first)) {
                return;
            }
        }
        uint32_t total = 0;
        uint16_t one = 0;
        for (size_t a = 0; a < atoms.size(); ++a) {
            const Atom& atom = atoms[a];
            const Word& word = words_[a];
            if (atom.kind != AtomKind::Fuzzy) {
                auto scored = score(atom, names, index);
                if (!scored) return;
                one = *scored;
            } else if (!atom.ascii) {
                one = best(word.chars, word.length, snapshot.wide(atom, name), codes,
                           first_.data() + word.first);
            } else if (word.length == 1) {
                one = word.score;
            } else if (word.marked) {
                one = best(word.chars, word.length, marks_of(word, snapshot.ascii(atom, hot, name).length),
                           codes, first_.data() + word.first);
            } else {
                one = best(word.chars, word.length, snapshot.ascii(atom, hot, name), codes,
                           first_.data() + word.first);
            }
            total += one;
        }
        if (kept) {
            // The last word's score apart, and its final row when `best` has just worked it out over the
            // name's marks.
            const Atom& atom = atoms.back();
            const Word& word = words_.back();
            uint32_t entries = 0;
            if (atom.kind == AtomKind::Fuzzy && atom.ascii && word.length >= 2 && word.marked) {
                uint8_t* row = kept->row();
                for (uint32_t r = 0; r < row_count_; ++r) put_entry(row, r, row_spots_[r], row_values_[r]);
                entries = row_count_;
            } else if (first_rows) {
                const Bytes text = snapshot.ascii(atom, hot, name);
                if (text.length <= Marks::MAX)
                    entries = first_row(places_after(text, word.chars[0], -1), codes, kept->row()).count;
            }
            kept->put(total - one, one, entries);
        }
        found[count++] = {index, total};
    };
    // Most names looked at are far apart in memory, and each costs a wait for its characters and its
    // bonuses: the name a few places ahead is fetched early, its characters once its letters show that
    // they will be read.
    constexpr uint32_t AHEAD = 8;
    auto fetch = [&](uint32_t index) {
        const Haystacks::Hot ahead = header(index);
        if (!reads_text || (needed & ~ahead.mask) != 0) return;
        const uint32_t last = ahead.length == 0 ? 0 : ahead.length - 1;
        __builtin_prefetch(snapshot.codes + ahead.start);
        __builtin_prefetch(snapshot.codes + ahead.start + last);
    };
    if (all) {
        const uint32_t stop = static_cast<uint32_t>(end);
        for (uint32_t i = static_cast<uint32_t>(begin); i < stop; ++i) {
            if (i + AHEAD < stop) fetch(i + AHEAD);
            consider(i);
        }
    } else {
        const uint32_t* list = candidates.data();
        for (size_t i = begin; i < end; ++i) {
            if (i + 2 * AHEAD < end) snapshot.fetch_header(list[i + 2 * AHEAD], cold);
            if (i + AHEAD < end) fetch(list[i + AHEAD]);
            consider(list[i]);
        }
    }
    out.resize(count);
    if (kept) kept->close();
}

void Matcher::collect_on(const Pattern& pattern, const Haystacks& names, std::span<const uint32_t> candidates,
                         size_t begin, size_t end, std::vector<Match>& out, const Carry& carry,
                         size_t stretch, uint32_t grown, bool added, detail::Kept& keep) {
    // Only the last word is scored: every other is as it was, and the candidates match it.
    const Atom& atom = pattern.atoms().back();
    const char32_t* q = atom.chars.data();
    const uint32_t m = static_cast<uint32_t>(atom.chars.size());
    const bool rows = atom.kind == AtomKind::Fuzzy && atom.ascii;
    const unsigned letter = unsigned(q[0]) - 'a';
    const bool lettered = rows && m == 1 && atom.ignore_case && letter < 26;
    const bool cold = !atom.ignore_case || lettered;
    detail::Snapshot snapshot(names);
    out.resize(end - begin);
    Match* found = out.data();
    size_t count = 0;
    detail::Kept::Writer kept(keep, pattern.atoms().size() > 1);
    // What was kept of the candidates, from the stretch of the run before that holds the first.
    detail::Kept::Reader from(carry.kept[carry.current].data() + stretch, carry.pattern.atoms().size() > 1);
    // The rows between the first and the last, two in turn.
    std::array<std::array<uint8_t, 3 * Marks::MAX>, 2> between;
    // The word's rows from `row`, its characters from `first` on, one step each; the final row goes to
    // what is kept, its length and best score come back (no entries when a character does not follow).
    auto extend = [&](Row row, uint32_t first, const Bytes& text, const uint8_t* codes) -> Made {
        Made made{row.count, 0};
        for (uint32_t i = first; i < m; ++i) {
            uint8_t* to = i + 1 == m ? kept.row() : between[i % 2].data();
            made = next_row(row, places_after(text, q[i], int32_t(row.spot(0))), codes, to);
            if (made.count == 0) return made;
            row = Row{to, made.count};
        }
        return made;
    };
    // The same from nothing kept: the first row from every place of the word's first character.
    auto from_start = [&](const Bytes& text, const uint8_t* codes) -> Made {
        uint8_t* to = m == 1 ? kept.row() : between[0].data();
        const Made made = first_row(places_after(text, q[0], -1), codes, to);
        if (made.count == 0 || m == 1) return made;
        return extend(Row{to, made.count}, 1, text, codes);
    };
    auto header = [&](uint32_t index) { return snapshot.header(index, cold); };
    const uint32_t* list = candidates.data();
    constexpr uint32_t AHEAD = 8;
    const bool reads_text = (added || grown > 0) && !lettered;
    for (size_t i = begin; i < end; ++i) {
        if (reads_text) {
            if (i + 2 * AHEAD < end) snapshot.fetch_header(list[i + 2 * AHEAD], cold);
            if (i + AHEAD < end) {
                const Haystacks::Hot ahead = header(list[i + AHEAD]);
                // Both lines a name of up to 128 characters can take: a short name's second is mostly the
                // next one's first, and a test here would be guessed wrong about as often as right.
                __builtin_prefetch(snapshot.codes + ahead.start);
                __builtin_prefetch(snapshot.codes + ahead.start + 64);
            }
        }
        const detail::Kept::Reader::Record was = from.next();
        const uint32_t index = list[i];
        uint32_t others = was.others;
        Row row = was.row;
        uint16_t one = 0;
        uint32_t entries = 0;
        if (!added && grown == 0) {
            one = was.last;
            if (row.count != 0) std::memcpy(kept.row(), row.entries, 3 * row.count);
            entries = row.count;
        } else {
            if (added) others += was.last, row.count = 0;
            const Haystacks::Hot hot = header(index);
            if ((atom.mask & ~hot.mask) != 0) continue;
            const Haystacks::Name& name = snapshot.names[index];
            if (!rows) {
                auto scored = score(atom, names, index);
                if (!scored) continue;
                one = *scored;
            } else if (lettered) {
                const int32_t bonus = letter_bonuses[name.letters >> (2 * letter) & 3];
                one = static_cast<uint16_t>(SCORE_MATCH + bonus * FIRST_CHAR_MULTIPLIER);
            } else {
                const Bytes text = snapshot.ascii(atom, hot, name);
                const uint8_t* codes = snapshot.codes + hot.start;
                if (text.length > Marks::MAX) {
                    first_.resize(m);
                    if (!occurs(q, m, text, first_.data())) continue;
                    one = best(q, m, text, codes, first_.data());
                } else {
                    const Made made =
                        row.count != 0 ? extend(row, m - grown, text, codes) : from_start(text, codes);
                    if (made.count == 0) continue;
                    entries = made.count;
                    one = clamp_score(made.best);
                }
            }
        }
        kept.put(others, one, entries);
        found[count++] = {index, others + one};
    }
    out.resize(count);
    kept.close();
}

namespace {

constexpr int32_t MAX_BONUS = [] {
    int32_t most = 0;
    for (const auto& row : bonus_table)
        for (uint8_t b : row) most = std::max<int32_t>(most, b);
    return most;
}();

// No word scores more than every character landing on the best bonus, run together with the one before.
uint32_t top_score(const Pattern& pattern) {
    uint64_t top = 0;
    for (const Atom& atom : pattern.atoms()) {
        const uint64_t m = atom.chars.size();
        if (m == 0) continue;
        const uint64_t word = SCORE_MATCH + MAX_BONUS * FIRST_CHAR_MULTIPLIER +
                              (m - 1) * uint64_t(SCORE_MATCH + std::max(MAX_BONUS, BONUS_CONSECUTIVE));
        top += std::min<uint64_t>(word, std::numeric_limits<uint16_t>::max());
    }
    return static_cast<uint32_t>(std::min<uint64_t>(top, UINT32_MAX));
}

// Best first, equal scores in their present order: a stable radix sort on the inverted score, one pass
// per byte that differs among the scores.
void radix_sort(std::vector<Match>& out, std::vector<Match>& spare) {
    uint32_t all_or = 0, all_and = UINT32_MAX;
    for (const Match& match : out) all_or |= ~match.score, all_and &= ~match.score;
    spare.resize(out.size());
    for (int shift = 0; shift < 32; shift += 8) {
        if (((all_or ^ all_and) >> shift & 0xff) == 0) continue;
        std::array<uint32_t, 257> counts{};
        for (const Match& match : out) ++counts[((~match.score >> shift) & 0xff) + 1];
        for (size_t b = 1; b < counts.size(); ++b) counts[b] += counts[b - 1];
        for (const Match& match : out) spare[counts[(~match.score >> shift) & 0xff]++] = match;
        out.swap(spare);
    }
}

}  // namespace

class Matcher::Crew {
public:
    ~Crew() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    // Runs `call(context, t)` for t from 1 to `count` - 1 on the crew's threads and `call(context, 0)`
    // here, and returns once every one has returned.
    void run(size_t count, void (*call)(void*, size_t), void* context) {
        while (threads_.size() + 1 < count) {
            const size_t t = threads_.size() + 1;
            try {
                threads_.emplace_back([this, t] { serve(t); });
            } catch (const std::system_error&) {
                break;  // no thread to spare: this one does the rest
            }
        }
        const size_t helped = std::min(count, threads_.size() + 1);
        {
            std::lock_guard lock(mutex_);
            call_ = call;
            context_ = context;
            wanted_ = helped;
            remaining_ = helped - 1;
            ++round_;
        }
        if (helped > 1) wake_.notify_all();
        call(context, 0);
        for (size_t t = helped; t < count; ++t) call(context, t);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return remaining_ == 0; });
    }

private:
    void serve(size_t t) {
        uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
            if (stopping_) return;
            seen = round_;
            if (t >= wanted_) continue;
            auto* call = call_;
            void* context = context_;
            lock.unlock();
            call(context, t);
            lock.lock();
            if (--remaining_ == 0) done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    void (*call_)(void*, size_t) = nullptr;
    void* context_ = nullptr;
    uint64_t round_ = 0;
    size_t wanted_ = 0, remaining_ = 0;
    bool stopping_ = false;
};

Matcher::Matcher() = default;
Matcher::~Matcher() = default;
Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;

template <class F>
void Matcher::side_by_side(size_t threads, F&& work) {
    if (!crew_) crew_ = std::make_unique<Crew>();
    using Work = std::remove_reference_t<F>;
    crew_->run(
        threads, [](void* context, size_t t) { (*static_cast<Work*>(context))(t); },
        const_cast<void*>(static_cast<const void*>(&work)));
}

namespace {

// How a query differs from the one a carry was left for, when only at its end: its last word grew by
// `grown` characters (none when the words are the same), or one word was `added`.
struct Growth {
    bool usable = false;
    uint32_t grown = 0;
    bool added = false;
};

Growth growth(const Pattern& older, const Pattern& newer) {
    const std::span<const Atom> was = older.atoms(), now = newer.atoms();
    auto same = [](const Atom& a, const Atom& b) { return a.kind == b.kind && a.text == b.text; };
    if (was.empty() || now.size() < was.size() || now.size() > was.size() + 1) return {};
    if (!std::equal(was.begin(), was.end() - 1, now.begin(), same)) return {};
    const Atom &before = was.back(), &after = now[was.size() - 1];
    if (now.size() == was.size() + 1) return same(before, after) ? Growth{true, 0, true} : Growth{};
    if (same(before, after)) return {true, 0, false};
    // The rows kept are of the same word in the same name as compared, so the word must grow within its
    // kind and keep its case.
    const bool rows = after.kind == AtomKind::Fuzzy && after.ascii && before.kind == AtomKind::Fuzzy &&
                      before.ascii && before.ignore_case == after.ignore_case &&
                      after.text.starts_with(before.text);
    if (!rows) return {};
    return {true, static_cast<uint32_t>(after.chars.size() - before.chars.size()), false};
}

}  // namespace

size_t Matcher::threads_for(size_t names) {
    // One of the machine's threads is left to everything else: with all of them taken, a keystroke's
    // time swung with whatever else ran.
    const size_t machine = size_t(std::max(2u, std::thread::hardware_concurrency())) - 1;
    return std::min({machine, MAX_THREADS, (names + STRETCH - 1) / STRETCH});
}

size_t Matcher::pieces_for(size_t names) { return std::max<size_t>(1, (names + PIECE - 1) / PIECE); }

void Matcher::filter(const Pattern& pattern, const Haystacks& names, std::span<const uint32_t> candidates,
                     bool all, std::vector<Match>& out, std::vector<uint32_t>* order, Carry* carry) {
    // The wide forms are built on first use, so before any helper reads them.
    for (const Atom& atom : pattern.atoms())
        if (!atom.ascii) (void)names.form((atom.ignore_case ? 1u : 0u) | (atom.ignore_accents ? 2u : 0u));
    // Large lists are cut into short consecutive stretches that the threads take one at a time, so a
    // thread that starts late on a busy machine holds nobody up; each stretch keeps its matches in
    // candidate order.
    const size_t total = all ? names.size() : candidates.size();
    const size_t threads = threads_for(total);
    // What the run before left is used only when these candidates are its matches, in its order, over
    // the same names, and the query grew at its end; this run leaves its own in the other half.
    if (carry && !order) carry->valid = false;
    Growth grew;
    if (carry && carry->valid && !all && carry->version == names.version() &&
        carry->count == candidates.size() && !pattern.blank())
        grew = growth(carry->pattern, pattern);
    // Then each stretch here is one of that run's: it reads the records of its own matches, and its
    // buffers only ever hold rows of its own names.
    bounds_.clear();
    if (grew.usable) {
        const std::vector<detail::Kept>& old = carry->kept[carry->current];
        for (size_t s = 0; s < carry->pieces; ++s) bounds_.push_back(old[s].start);
    } else {
        const size_t count = pieces_for(total);
        for (size_t piece = 0; piece < count; ++piece) bounds_.push_back(total * piece / count);
    }
    const size_t pieces = bounds_.size();
    bounds_.push_back(total);
    while (helpers_.size() + 1 < threads) helpers_.push_back(std::make_unique<Helper>());
    if (stretches_.size() < pieces) stretches_.resize(pieces);

    // Best first, equal scores in candidate order: scores are small numbers, so every stretch counts
    // its matches of each score, and from the counts of all stretches each match's place in the result
    // is known; the stretches are then written there side by side.
    const uint32_t top = top_score(pattern);
    const bool counted = (uint64_t(top) + 1) * pieces <= (uint64_t(1) << 22);
    const unsigned writing = carry ? 1 - carry->current : 0;
    if (carry && carry->kept[writing].size() < pieces) carry->kept[writing].resize(pieces);
    std::atomic<size_t> next{0};
    auto gather = [&](size_t t) {
        Matcher& matcher = t == 0 ? *this : helpers_[t - 1]->matcher;
        for (size_t piece; (piece = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
            Stretch& h = stretches_[piece];
            detail::Kept* keep = carry && order ? &carry->kept[writing][piece] : nullptr;
            if (grew.usable)
                matcher.collect_on(pattern, names, candidates, bounds_[piece], bounds_[piece + 1], h.found,
                                   *carry, piece, grew.grown, grew.added, *keep);
            else
                matcher.collect(pattern, names, candidates, all, bounds_[piece], bounds_[piece + 1], h.found,
                                keep);
            h.overflow = false;
            if (!counted) continue;
            h.counts.assign(size_t(top) + 1, 0);
            for (const Match& match : h.found) {
                if (match.score > top) {
                    h.overflow = true;
                    break;
                }
                ++h.counts[match.score];
            }
        }
    };
    if (threads <= 1)
        gather(0);
    else
        side_by_side(threads, gather);

    size_t found = 0;
    bool overflow = !counted;
    for (size_t piece = 0; piece < pieces; ++piece) {
        stretches_[piece].start = found;
        if (carry && order) carry->kept[writing][piece].start = found;
        found += stretches_[piece].found.size();
        overflow = overflow || stretches_[piece].overflow;
    }
    if (carry && order) {
        carry->current = writing;
        carry->pieces = pieces;
        carry->pattern = pattern;
        carry->version = names.version();
        carry->count = found;
        carry->valid = true;
    }
    if (order) order->resize(found);
    if (overflow) {
        // Past what the counts hold (never with the bonuses above): the stretches joined and sorted.
        out.clear();
        out.reserve(found);
        for (size_t piece = 0; piece < pieces; ++piece)
            out.insert(out.end(), stretches_[piece].found.begin(), stretches_[piece].found.end());
        if (order)
            for (size_t i = 0; i < found; ++i) (*order)[i] = out[i].index;
        radix_sort(out, sorted_);
        return;
    }
    // The counts become the places where each stretch's matches of each score start: the matches of a
    // score start after those of every better score, and within a score in stretch order. The stretches
    // are taken in a few consecutive blocks: each block's matches per score are summed first, then each
    // block works out its own stretches' places from those sums and writes its matches there. Writing is
    // cheap next to matching: more threads only pay for themselves on long lists.
    const bool shared = threads > 1 && found >= 4 * STRETCH;
    const size_t blocks = shared ? std::min(threads, pieces) : 1;
    const size_t scores = size_t(top) + 1;
    block_counts_.resize(blocks * scores);
    out.resize(found);
    auto block_start = [&](size_t block) { return pieces * block / blocks; };
    auto sum_block = [&](size_t block) {
        uint32_t* sums = block_counts_.data() + block * scores;
        std::fill(sums, sums + scores, 0u);
        // Each stretch's counts were written by the thread that filled it, so they are read a stretch at
        // a time, whole.
        for (size_t piece = block_start(block); piece < block_start(block + 1); ++piece) {
            const uint32_t* counts = stretches_[piece].counts.data();
            for (size_t score = 0; score < scores; ++score) sums[score] += counts[score];
        }
    };
    auto write_block = [&](size_t block, uint32_t* places) {
        // Per score, the matches of every better score, then those of this score in earlier blocks.
        uint32_t place = 0;
        for (size_t score = scores; score-- > 0;) {
            uint32_t earlier = 0, all = 0;
            for (size_t other = 0; other < blocks; ++other) {
                const uint32_t here = block_counts_[other * scores + score];
                earlier += other < block ? here : 0;
                all += here;
            }
            places[score] = place + earlier;
            place += all;
        }
        for (size_t piece = block_start(block); piece < block_start(block + 1); ++piece) {
            Stretch& h = stretches_[piece];
            uint32_t* counts = h.counts.data();
            for (size_t score = 0; score < scores; ++score) {
                const uint32_t here = counts[score];
                counts[score] = places[score];
                places[score] += here;
            }
            Match* to = out.data();
            for (const Match& match : h.found) to[counts[match.score]++] = match;
            if (order) {
                uint32_t* in_order = order->data() + h.start;
                for (const Match& match : h.found) *in_order++ = match.index;
            }
        }
    };
    if (!shared) {
        sum_block(0);
        starts_.resize(scores);
        write_block(0, starts_.data());
        return;
    }
    block_places_.resize(blocks * scores);
    // Blocks are taken by whichever thread comes first, and the writing waits only for sums that a
    // running thread has taken on, so a thread that starts late holds up nobody for long.
    std::atomic<size_t> next_sum{0}, summed{0}, next_write{0};
    auto scatter = [&](size_t) {
        for (size_t block; (block = next_sum.fetch_add(1, std::memory_order_relaxed)) < blocks;) {
            sum_block(block);
            summed.fetch_add(1, std::memory_order_release);
        }
        for (unsigned spins = 0; summed.load(std::memory_order_acquire) < blocks; ++spins) {
            if (spins < 4096)
                cpu_relax();
            else
                std::this_thread::yield();
        }
        for (size_t block; (block = next_write.fetch_add(1, std::memory_order_relaxed)) < blocks;)
            write_block(block, block_places_.data() + block * scores);
    };
    side_by_side(threads, scatter);
}

void Matcher::reserve(size_t count, Carry* carry) {
    const size_t pieces = pieces_for(count);
    const size_t threads = threads_for(count);
    while (helpers_.size() + 1 < threads) helpers_.push_back(std::make_unique<Helper>());
    if (stretches_.size() < pieces) stretches_.resize(pieces);
    if (carry)
        for (std::vector<detail::Kept>& kept : carry->kept)
            if (kept.size() < pieces) kept.resize(pieces);
    // Resized, not reserved, so that the pages are touched here, side by side as the runs will; what a
    // run writes mostly fits in them, and most records of a row take fewer bytes than PER_NAME.
    constexpr size_t PER_NAME = 20;
    std::atomic<size_t> next{0};
    auto ready = [&](size_t) {
        for (size_t piece; (piece = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
            if (stretches_[piece].found.size() < PIECE) stretches_[piece].found.resize(PIECE);
            if (!carry) continue;
            const size_t names = count * (piece + 1) / pieces - count * piece / pieces;
            const size_t bytes = names * PER_NAME + detail::Kept::LONGEST;
            for (std::vector<detail::Kept>& kept : carry->kept)
                if (kept[piece].bytes.size() < bytes) kept[piece].bytes.resize(bytes);
        }
    };
    if (threads <= 1)
        ready(0);
    else
        side_by_side(threads, ready);
}

Filter::Filter() : carry_(std::make_unique<Carry>()) {}

void Filter::reserve(size_t count, Matcher& matcher) {
    if (!carry_) carry_ = std::make_unique<Carry>();
    matcher.reserve(count, carry_.get());
    for (std::vector<uint32_t>* order : {&candidates_, &in_order_})
        if (order->size() < count) order->resize(count);
}
Filter::~Filter() = default;
Filter::Filter(Filter&&) noexcept = default;
Filter& Filter::operator=(Filter&&) noexcept = default;

void Filter::update(std::string_view query, const Haystacks& names, Matcher& matcher) {
    if (!carry_) carry_ = std::make_unique<Carry>();  // moved from
    Pattern pattern = Pattern::parse(query);
    if (pattern.blank()) {
        matches_.clear();
        for (uint32_t i = 0; i < names.size(); ++i) matches_.push_back({i, 0});
        pattern_ = std::move(pattern);
        valid_ = true;
        carry_->valid = false;
        return;
    }
    // The same words as the last query (a space typed after the last word, say) match the same names
    // with the same scores: nothing to do.
    auto same = [](const Atom& a, const Atom& b) { return a.kind == b.kind && a.text == b.text; };
    if (valid_ && !pattern_.blank() && carry_->valid && carry_->version == names.version() &&
        std::ranges::equal(pattern.atoms(), pattern_.atoms(), same))
        return;
    if (valid_ && !pattern_.blank() && pattern.narrows(pattern_)) {
        // The older matches in name order, as the matcher left them, and what it kept of each.
        candidates_.swap(in_order_);
        matcher.filter(pattern, names, candidates_, false, matches_, &in_order_, carry_.get());
    } else {
        carry_->valid = false;
        matcher.filter(pattern, names, {}, true, matches_, &in_order_, carry_.get());
    }
    pattern_ = std::move(pattern);
    valid_ = true;
}

void Filter::reset() {
    valid_ = false;
    matches_.clear();
    pattern_ = Pattern();
    if (carry_) carry_->valid = false;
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
