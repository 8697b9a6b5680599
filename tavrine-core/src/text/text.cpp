/*
 * Checks and repairs UTF-8 and offers small helpers that trim, split and shorten text. The UTF-8
 * walkers step through a string by asking `sequence_length` about each position; `lossy_utf8` and
 * `is_utf8` first skip ASCII runs with `ascii_prefix`. The trimming and splitting functions return
 * views into the caller's bytes, so those bytes must outlive the results.
 */
#include "text/text.h"

#include <cstdint>
#include <cstring>

namespace tavrine::text {

// Returns the sequence's length, 1 to 4, or 0 when it is invalid; `bad` then says how many bytes
// to skip as one unit. `i` must be below `s.size()`, since the first byte is read unchecked.
size_t sequence_length(std::string_view s, size_t i, size_t& bad) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    bad = 1;
    if (b0 < 0x80) return 1;
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // Only the second byte has a narrower range: after E0 it shuts out overlong forms of code
        // points below U+0800, after ED the surrogates.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        // Likewise F0 shuts out overlong forms below U+10000, and F4 anything above U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            // The text ran out, so `i + bad` is exactly its end, which `is_utf8_head` relies on.
            bad = k;
            return 0;
        }
        unsigned char b = byte(i + k);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            // The offending byte is not counted, as it may start a sequence itself: E2 41 gives 1,
            // and 41 is read next.
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

namespace {

// The length of the run of ASCII bytes at `from`, eight at a time: git's output is mostly ASCII.
size_t ascii_prefix(std::string_view bytes, size_t from) {
    size_t i = from;
    constexpr uint64_t HIGH = 0x8080808080808080ull;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        // The byte loop below then finds where in this word the run ends.
        if (word & HIGH) break;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i - from;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    size_t i = ascii_prefix(bytes, 0);
    if (i == bytes.size()) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    out.append(bytes.substr(0, i));
    while (i < bytes.size()) {
        if (size_t ascii = ascii_prefix(bytes, i)) {
            out.append(bytes.substr(i, ascii));
            i += ascii;
            continue;
        }
        size_t bad;
        size_t n = sequence_length(bytes, i, bad);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            // Three bytes may replace one, so the output can outgrow the reserve.
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return out;
}

bool is_ascii(std::string_view bytes) {
    const char* at = bytes.data();
    std::size_t n = bytes.size();
    uint64_t high = 0;
    for (; n >= 32; n -= 32, at += 32) {
        uint64_t words[4];
        std::memcpy(words, at, sizeof words);
        high |= words[0] | words[1] | words[2] | words[3];
        if (high & 0x8080808080808080ull) return false;
    }
    for (; n >= 8; n -= 8, at += 8) {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        high |= word;
    }
    // Each byte lands in the lowest eight bits, which the mask also covers.
    for (; n > 0; --n, ++at) high |= static_cast<unsigned char>(*at);
    return (high & 0x8080808080808080ull) == 0;
}

bool is_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        if (size_t ascii = ascii_prefix(bytes, i)) {
            i += ascii;
            continue;
        }
        size_t bad;
        size_t n = sequence_length(bytes, i, bad);
        if (!n) return false;
        i += n;
    }
    return true;
}

bool is_utf8_head(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        size_t bad;
        size_t n = sequence_length(bytes, i, bad);
        if (!n) {
            auto lead = static_cast<unsigned char>(bytes[i]);
            // A valid lead whose sequence is cut off by the end passes. The lead test is needed
            // because a final FF also gives `bad` 1.
            return lead >= 0xC2 && lead <= 0xF4 && i + bad >= bytes.size();
        }
        i += n;
    }
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_start(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && is_space(s[i])) ++i;
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && is_space(s[n - 1])) --n;
    return s.substr(0, n);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(sep, start);
        // The rest is pushed even when empty: "a," gives "a" and "", and an empty text one empty
        // piece.
        if (pos == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

std::string take_chars(std::string_view text, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // Stops at lead byte number n + 1, so the last kept character keeps its continuation
        // bytes: C3 A9 61 with n = 1 gives C3 A9.
        if (lead && count++ == n) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

}  // namespace tavrine::text
