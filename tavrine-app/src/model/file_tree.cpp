#include "model/file_tree.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdint>

#include "text/text.h"

namespace tavrine::app {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The code point at `i` (a byte that is not valid UTF-8 stands for itself) and its length in bytes.
char32_t decode(std::string_view s, size_t i, size_t& length) {
    auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    size_t bad = 0;
    size_t n = text::sequence_length(s, i, bad);
    if (n == 0) {
        length = 1;
        return lead;
    }
    length = n;
    char32_t c = lead & (n == 2 ? 0x1f : n == 3 ? 0x0f : 0x07);
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    return c;
}

// Lower-case form of one character: ASCII and Latin-1 letters by their fixed offset, everything from
// U+0100 up by its full Unicode mapping (which may be several characters).
struct Folded {
    std::array<char32_t, 4> chars{};
    size_t size = 0;
};
Folded fold(char32_t c) {
    Folded out;
    if (c < 256) {
        if ((c >= 'A' && c <= 'Z') || (c >= 192 && c <= 222 && c != 215)) c += 32;
        out.chars[0] = c;
        out.size = 1;
        return out;
    }
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = u_strToLower(dst, 8, src, src_len, "", &status);
    if (U_FAILURE(status) || len > 8) {
        out.chars[0] = c;
        out.size = 1;
        return out;
    }
    for (int32_t k = 0; k < len && out.size < out.chars.size();) {
        UChar32 cp;
        U16_NEXT(dst, k, len, cp);
        out.chars[out.size++] = static_cast<char32_t>(cp);
    }
    return out;
}

std::strong_ordering compare_component(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[j]);
        if (is_digit(ca) && is_digit(cb)) {
            size_t ra = i, rb = j;
            while (ra < a.size() && is_digit(a[ra])) ++ra;
            while (rb < b.size() && is_digit(b[rb])) ++rb;
            size_t za = i, zb = j;
            while (za < ra && a[za] == '0') ++za;
            while (zb < rb && b[zb] == '0') ++zb;
            if (auto c = (ra - za) <=> (rb - zb); c != 0) return c;
            if (auto c = a.substr(za, ra - za).compare(b.substr(zb, rb - zb)); c != 0) {
                return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
            }
            i = ra;
            j = rb;
            continue;
        }
        if (ca < 0x80 && cb < 0x80) {
            unsigned char la = (ca >= 'A' && ca <= 'Z') ? ca + 32 : ca;
            unsigned char lb = (cb >= 'A' && cb <= 'Z') ? cb + 32 : cb;
            if (la != lb) return la <=> lb;
            ++i;
            ++j;
            continue;
        }
        size_t na = 0, nb = 0;
        Folded fa = fold(decode(a, i, na));
        Folded fb = fold(decode(b, j, nb));
        for (size_t k = 0; k < fa.size && k < fb.size; ++k) {
            if (fa.chars[k] != fb.chars[k]) return fa.chars[k] <=> fb.chars[k];
        }
        if (fa.size != fb.size) return fa.size <=> fb.size;
        i += na;
        j += nb;
    }
    return (a.size() - i == 0 ? 0 : 1) <=> (b.size() - j == 0 ? 0 : 1);
}

}  // namespace

std::strong_ordering compare_tree_paths(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    for (;;) {
        bool a_done = i > a.size(), b_done = j > b.size();
        if (a_done || b_done) {
            if (a_done != b_done) return a_done ? std::strong_ordering::less : std::strong_ordering::greater;
            break;
        }
        size_t ea = std::min(a.find('/', i), a.size());
        size_t eb = std::min(b.find('/', j), b.size());
        if (auto c = compare_component(a.substr(i, ea - i), b.substr(j, eb - j)); c != 0) return c;
        i = ea + 1;
        j = eb + 1;
    }
    int c = a.compare(b);
    return c < 0   ? std::strong_ordering::less
           : c > 0 ? std::strong_ordering::greater
                   : std::strong_ordering::equal;
}

}  // namespace tavrine::app
