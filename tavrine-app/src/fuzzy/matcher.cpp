// One name scored, with or without its highlights, and the matches among one stretch of a list: the
// plain table over every place for highlights, and for filtering the same scores over the places where
// each character occurs.
#include "fuzzy/matcher.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "fuzzy/carry.h"
#include "fuzzy/crew.h"
#include "fuzzy/fold.h"
#include "fuzzy/places.h"
#include "fuzzy/rows.h"
#include "fuzzy/score.h"
#include "fuzzy/snapshot.h"

namespace tavrine::app::fuzzy {

using namespace detail;

namespace {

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

}  // namespace

Matcher::Matcher() = default;
Matcher::~Matcher() = default;
Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;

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

}  // namespace tavrine::app::fuzzy
