#include "diff/inline.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "text/records.h"

namespace tavrine::inline_diff {
namespace {

enum class Class : uint8_t { Word, Space, Other };

constexpr Class class_of(UChar32 c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            return Class::Word;
        if (c == ' ' || (c >= '\t' && c <= '\r')) return Class::Space;
        return Class::Other;
    }
    if (c < 0) return Class::Other;  // an invalid sequence stands alone
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return Class::Word;
    auto type = u_charType(c);
    if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER)
        return Class::Word;
    if (u_isUWhiteSpace(c)) return Class::Space;
    return Class::Other;
}

struct Token {
    uint32_t start = 0;
    uint32_t end = 0;
};

struct Entry {
    std::string_view text;
    uint32_t count[2];
};

// The working storage of one pair, kept per thread: a hunk compares many pairs in a row, and allocating
// (and clearing) these for each pair cost more than comparing the lines. Bounded by MAX_PAIR_BYTES, so a
// thread keeps a few hundred kilobytes at most.
struct Scratch {
    std::vector<Token> old_tokens, new_tokens;
    std::vector<uint32_t> a, b;
    std::vector<uint32_t> slots;
    std::vector<Entry> entries;
    std::vector<char> old_changed, new_changed;
    std::vector<int32_t> forward, backward;
    Ranges old_ranges, new_ranges;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

constexpr std::array<Class, 128> ASCII_CLASSES = [] {
    std::array<Class, 128> classes{};
    for (int c = 0; c < 128; ++c) classes[static_cast<size_t>(c)] = class_of(c);
    return classes;
}();

// Word and space runs are one token each; every other character is a token of its own.
void tokenize(std::string_view text, std::vector<Token>& tokens) {
    tokens.clear();
    auto length = static_cast<int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = 0;
    Class run = Class::Other;
    while (i < length) {
        int32_t start = i;
        Class cls;
        if (bytes[i] < 0x80) {
            cls = ASCII_CLASSES[bytes[i++]];
        } else {
            UChar32 c;
            U8_NEXT(bytes, i, length, c);
            cls = class_of(c);
        }
        if (start > 0 && run == cls && cls != Class::Other) {
            tokens.back().end = static_cast<uint32_t>(i);
        } else {
            tokens.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(i)});
        }
        run = cls;
    }
}

// Myers' algorithm in linear space: marks the tokens of each side that are not on one shortest edit path.
// A search for the middle of the path that has not met after MAX_COST moves from each end takes the
// point the forward search reached furthest instead: the script may then be longer than the shortest
// (only for lines that differ in hundreds of places), but the cost of a pair stays within a small
// multiple of its token count times MAX_COST, however the lines differ.
//
// The diagonal arrays are never cleared: each search sets the two entries its first round reads, and
// every later read is of an entry the round before wrote, so what an earlier pair left there is unread.
class Differ {
public:
    static constexpr ptrdiff_t MAX_COST = 64;
    // Steps of the searches for one pair (each a move or a token compared along a diagonal); past them
    // what is left to compare is taken as changed whole, which costs nothing more.
    static constexpr size_t MAX_STEPS = 150'000;

    explicit Differ(Scratch& s)
        : a_(s.a.data()), b_(s.b.data()), old_changed_(s.old_changed), new_changed_(s.new_changed) {
        size_t n = s.a.size(), m = s.b.size(), span = n + m;
        old_changed_.assign(n, 0);
        new_changed_.assign(m, 0);
        auto offset = static_cast<ptrdiff_t>(2 * span + 2);
        if (s.forward.size() < 4 * span + 6) {
            s.forward.resize(4 * span + 6);
            s.backward.resize(4 * span + 6);
        }
        forward_ = s.forward.data() + offset;
        backward_ = s.backward.data() + offset;
        compare(0, static_cast<ptrdiff_t>(n), 0, static_cast<ptrdiff_t>(m));
    }

private:
    const uint32_t* a_;
    const uint32_t* b_;
    std::vector<char>& old_changed_;
    std::vector<char>& new_changed_;

    int32_t& vf(ptrdiff_t k) { return forward_[k]; }
    int32_t& vb(ptrdiff_t k) { return backward_[k]; }

    void compare(ptrdiff_t a_lo, ptrdiff_t a_hi, ptrdiff_t b_lo, ptrdiff_t b_hi) {
        while (a_lo < a_hi && b_lo < b_hi && a_[a_lo] == b_[b_lo]) ++a_lo, ++b_lo;
        while (a_lo < a_hi && b_lo < b_hi && a_[a_hi - 1] == b_[b_hi - 1]) --a_hi, --b_hi;
        if (a_lo == a_hi) {
            std::fill(new_changed_.begin() + b_lo, new_changed_.begin() + b_hi, 1);
            return;
        }
        if (b_lo == b_hi || steps_ > MAX_STEPS) {
            std::fill(old_changed_.begin() + a_lo, old_changed_.begin() + a_hi, 1);
            std::fill(new_changed_.begin() + b_lo, new_changed_.begin() + b_hi, 1);
            return;
        }
        auto [x, y] = split(a_lo, a_hi, b_lo, b_hi);
        compare(a_lo, x, b_lo, y);
        compare(x, a_hi, y, b_hi);
    }

    // A point on a shortest edit path of the two ranges, or past MAX_COST the furthest point the forward
    // search reached; never one of the corners, so that each half is smaller.
    std::pair<ptrdiff_t, ptrdiff_t> split(ptrdiff_t a_lo, ptrdiff_t a_hi, ptrdiff_t b_lo, ptrdiff_t b_hi) {
        ptrdiff_t n = a_hi - a_lo, m = b_hi - b_lo, delta = n - m;
        bool odd = (delta & 1) != 0;
        const uint32_t* a = a_ + a_lo;
        const uint32_t* b = b_ + b_lo;
        vf(1) = 0;
        vb(delta + 1) = static_cast<int32_t>(n + 1);
        for (ptrdiff_t d = 0; d <= (n + m + 1) / 2; ++d) {
            if (d > MAX_COST) return furthest(a_lo, b_lo, n, m, d - 1);
            steps_ += static_cast<size_t>(2 * d + 1);
            for (ptrdiff_t k = -d; k <= d; k += 2) {
                ptrdiff_t x = (k == -d || (k != d && vf(k - 1) < vf(k + 1))) ? vf(k + 1) : vf(k - 1) + 1;
                ptrdiff_t y = x - k;
                ptrdiff_t x0 = x;
                while (x < n && y < m && a[x] == b[y]) ++x, ++y;
                steps_ += static_cast<size_t>(x - x0) + (x < n && y < m ? 1 : 0);
                vf(k) = static_cast<int32_t>(x);
                if (odd && k >= delta - (d - 1) && k <= delta + (d - 1) && x >= vb(k)) {
                    return std::pair{a_lo + x, b_lo + y};
                }
            }
            for (ptrdiff_t k = -d; k <= d; k += 2) {
                ptrdiff_t kk = k + delta;
                ptrdiff_t x = (k == -d || (k != d && vb(kk + 1) <= vb(kk - 1))) ? vb(kk + 1) - 1 : vb(kk - 1);
                ptrdiff_t y = x - kk;
                ptrdiff_t x0 = x;
                while (x > 0 && y > 0 && a[x - 1] == b[y - 1]) --x, --y;
                steps_ += static_cast<size_t>(x0 - x) + (x > 0 && y > 0 ? 1 : 0);
                vb(kk) = static_cast<int32_t>(x);
                if (!odd && kk >= -d && kk <= d && x <= vf(kk)) return std::pair{a_lo + x, b_lo + y};
            }
        }
        return std::pair{a_lo + n / 2, b_lo + m / 2};  // not reached: the paths always meet
    }

    // The point of the forward search after `d` moves that lies furthest along both ranges.
    std::pair<ptrdiff_t, ptrdiff_t> furthest(ptrdiff_t a_lo, ptrdiff_t b_lo, ptrdiff_t n, ptrdiff_t m,
                                             ptrdiff_t d) {
        ptrdiff_t best_x = -1, best_y = -1;
        for (ptrdiff_t k = -d; k <= d; k += 2) {
            ptrdiff_t x = std::min<ptrdiff_t>(vf(k), n), y = x - k;
            if (y < 0 || y > m) continue;
            if (x + y > best_x + best_y) best_x = x, best_y = y;
        }
        if (best_x < 0 || (best_x == 0 && best_y == 0) || (best_x == n && best_y == m)) {
            best_x = (n + 1) / 2, best_y = m / 2;  // inside, as n and m are both at least 1 here
        }
        return {a_lo + best_x, b_lo + best_y};
    }

    size_t steps_ = 0;
    int32_t* forward_ = nullptr;
    int32_t* backward_ = nullptr;
};
// Slides every group of changed tokens up and down as far as equal neighbours allow, merging groups that
// meet; each group ends up as low as it can go.
void compact(const std::vector<uint32_t>& tokens, std::vector<char>& changed) {
    size_t n = tokens.size();
    size_t i = 0;
    for (;;) {
        while (i < n && !changed[i]) ++i;
        if (i == n) return;
        size_t start = i, end = i;
        while (end < n && changed[end]) ++end;
        for (;;) {
            size_t length = end - start;
            while (start > 0 && tokens[start - 1] == tokens[end - 1]) {
                changed[--start] = 1;
                changed[--end] = 0;
                while (start > 0 && changed[start - 1]) --start;
            }
            while (end < n && tokens[start] == tokens[end]) {
                changed[start++] = 0;
                changed[end++] = 1;
                while (end < n && changed[end]) ++end;
            }
            if (end - start == length) break;
        }
        i = end;
    }
}

// Numbers distinct token texts in an open-addressing table (a pair of lines has at most 4,000 tokens).
class Interner {
public:
    Interner(size_t tokens, Scratch& s) : slots_(s.slots), entries_(s.entries) {
        size_t size = 16;
        while (size < 2 * tokens) size *= 2;
        slots_.assign(size, EMPTY);
        entries_.clear();
        mask_ = size - 1;
    }

    void number(std::string_view text, const std::vector<Token>& tokens, int side,
                std::vector<uint32_t>& out) {
        out.clear();
        for (const Token& t : tokens) {
            std::string_view piece = text.substr(t.start, t.end - t.start);
            uint64_t hash = 1469598103934665603ULL;  // FNV-1a
            for (char c : piece) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
            size_t slot = static_cast<size_t>(hash) & mask_;
            while (slots_[slot] != EMPTY && entries_[slots_[slot]].text != piece) slot = (slot + 1) & mask_;
            if (slots_[slot] == EMPTY) {
                slots_[slot] = static_cast<uint32_t>(entries_.size());
                entries_.push_back({piece, {0, 0}});
            }
            uint32_t id = slots_[slot];
            ++entries_[id].count[side];
            out.push_back(id);
        }
    }

    // The bytes of the tokens both sides hold, counted as often as the rarer side holds them: no edit
    // script keeps more.
    [[nodiscard]] size_t shared_bytes() const {
        size_t total = 0;
        for (const Entry& e : entries_) total += std::min(e.count[0], e.count[1]) * e.text.size();
        return total;
    }

private:
    static constexpr uint32_t EMPTY = UINT32_MAX;
    std::vector<uint32_t>& slots_;
    std::vector<Entry>& entries_;
    size_t mask_ = 0;
};

// Appends a span, extending the last range when the span starts where it ends.
void append(Ranges& ranges, const std::vector<Token>& tokens, size_t first, size_t last) {
    Range span{tokens[first].start, tokens[last - 1].end};
    if (!ranges.empty() && ranges.back().end == span.start) {
        ranges.back().end = span.end;
    } else {
        ranges.push_back(span);
    }
}

bool only_white_space(std::string_view text) {
    auto length = static_cast<int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (class_of(c) != Class::Space) return false;
    }
    return true;
}

// The ranges with those only white space apart joined, in a vector of their own exact size.
Ranges join_across_white_space(std::string_view text, Ranges& ranges) {
    size_t kept = 0;
    for (const Range& range : ranges) {
        if (kept > 0 &&
            only_white_space(text.substr(ranges[kept - 1].end, range.start - ranges[kept - 1].end))) {
            ranges[kept - 1].end = range.end;
        } else {
            ranges[kept++] = range;
        }
    }
    return Ranges(ranges.begin(), ranges.begin() + static_cast<ptrdiff_t>(kept));
}

}  // namespace

std::optional<std::pair<Ranges, Ranges>> changed_ranges(std::string_view old_text,
                                                        std::string_view new_text) {
    if (old_text.size() + new_text.size() > MAX_PAIR_BYTES) return std::nullopt;
    Scratch& s = scratch();
    tokenize(old_text, s.old_tokens);
    tokenize(new_text, s.new_tokens);

    // Tokens become numbers, equal exactly when their bytes are.
    Interner interner(s.old_tokens.size() + s.new_tokens.size(), s);
    interner.number(old_text, s.old_tokens, 0, s.a);
    interner.number(new_text, s.new_tokens, 1, s.b);

    size_t longest = std::max(trim_unicode(old_text).size(), trim_unicode(new_text).size());
    longest = std::max<size_t>(longest, 1);
    // No script can keep more than the tokens both sides share: when even that is too little, the diff
    // itself (the costly part for very different lines) can be skipped.
    size_t shared = interner.shared_bytes();
    if (10 * shared < 3 * longest) return std::nullopt;

    Differ differ(s);
    const auto& a = s.a;
    const auto& b = s.b;
    auto& old_changed = s.old_changed;
    auto& new_changed = s.new_changed;
    compact(a, old_changed);
    compact(b, new_changed);

    Ranges& old_ranges = s.old_ranges;
    Ranges& new_ranges = s.new_ranges;
    old_ranges.clear();
    new_ranges.clear();
    size_t unchanged = 0;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && !old_changed[i] && !new_changed[j]) {
            unchanged += s.old_tokens[i].end - s.old_tokens[i].start;
            ++i, ++j;
            continue;
        }
        size_t i_end = i, j_end = j;
        while (i_end < a.size() && old_changed[i_end]) ++i_end;
        while (j_end < b.size() && new_changed[j_end]) ++j_end;
        if (i_end > i) append(old_ranges, s.old_tokens, i, i_end);
        if (j_end > j) append(new_ranges, s.new_tokens, j, j_end);
        i = i_end, j = j_end;
    }
    if (10 * unchanged < 3 * longest) return std::nullopt;
    return std::pair{join_across_white_space(old_text, old_ranges),
                     join_across_white_space(new_text, new_ranges)};
}

std::vector<LineRanges> hunk_inline_marks(const DiffLines& lines) {
    std::vector<LineRanges> out;
    std::vector<std::optional<std::pair<Ranges, Ranges>>> found;
    size_t i = 0;
    while (i < lines.size()) {
        if (lines.kind(i) != LineKind::Removed) {
            ++i;
            continue;
        }
        size_t removed_end = i;
        while (removed_end < lines.size() && lines.kind(removed_end) == LineKind::Removed) ++removed_end;
        if (removed_end == lines.size()) break;
        size_t added_end = removed_end;
        while (added_end < lines.size() && lines.kind(added_end) == LineKind::Added) ++added_end;
        size_t pairs = std::min(removed_end - i, added_end - removed_end);
        found.clear();
        for (size_t p = 0; p < pairs; ++p)
            found.push_back(changed_ranges(lines[i + p].text, lines[removed_end + p].text));
        // The removed lines come before the added ones: their marks first, so that the list stays in
        // line order.
        for (size_t p = 0; p < pairs; ++p)
            if (found[p]) out.push_back({i + p, std::move(found[p]->first)});
        for (size_t p = 0; p < pairs; ++p)
            if (found[p]) out.push_back({removed_end + p, std::move(found[p]->second)});
        i = added_end;
    }
    return out;
}

}  // namespace tavrine::inline_diff
