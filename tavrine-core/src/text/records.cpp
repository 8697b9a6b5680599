/*
 * Cuts text into fields, words and lines, trims it, and reads decimal integers; no state is kept
 * between calls. The white-space functions share one decoder: decode_at walks forward, and
 * previous_start finds where to call it when walking back from the end. Only owned_words and
 * trimmed_lines copy their pieces.
 */
#include "text/records.h"

#include <charconv>
#include <limits>

#include "text/text.h"

namespace tavrine {
namespace {

// Unicode's White_Space property.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the code point starting at `i`; `length` is set to its byte count (1 for a stray byte, which
// decodes as U+FFFD and is never white space).
char32_t decode_at(std::string_view s, size_t i, size_t& length) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = b(i);
    length = 1;
    if (b0 < 0x80) return b0;
    // The number of continuation bytes the lead byte announces. 0xE3 0x80 0x80 needs 2, keeps 0xE3
    // & 0x0F = 3 from the lead, and two shifts by 6 make it U+3000.
    size_t need = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
    if (need == 0) return 0xFFFD;
    char32_t c = b0 & (0x3F >> need);
    for (size_t k = 1; k <= need; ++k) {
        // `length` is still 1 here, so after a broken or cut-off sequence the caller advances one
        // byte and decodes the next byte afresh.
        if (i + k >= s.size() || (b(i + k) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (b(i + k) & 0x3F);
    }
    length = need + 1;
    return c;
}

// The start of the code point that ends just before `end`.
size_t previous_start(std::string_view s, size_t end) {
    // `end` must be above 0, or this wraps around.
    size_t i = end - 1;
    size_t steps = 0;
    // Three steps are enough, since a sequence has at most three continuation bytes.
    while (i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
        --i;
        ++steps;
    }
    size_t length;
    decode_at(s, i, length);
    // A sequence that doesn't end exactly at `end` means the last byte is stray and stands alone.
    // For "a" followed by 0x80, `i` reaches 0 with length 1, not 2, so the result is 1.
    return i + length == end ? i : end - 1;
}

}  // namespace

std::vector<std::string_view> split_fields(std::string_view text, char sep) { return text::split(text, sep); }

std::vector<std::string_view> split_fields_n(std::string_view text, size_t n, char sep) {
    std::vector<std::string_view> out;
    if (n == 0) return out;
    size_t start = 0;
    // One place stays reserved for the remainder pushed after the loop: "a,b,c" with n = 2 gives
    // "a" and "b,c".
    while (out.size() + 1 < n) {
        size_t pos = text.find(sep, start);
        if (pos == std::string_view::npos) break;
        out.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

std::string_view trim_unicode(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t length;
        if (!is_unicode_space(decode_at(text, begin, length))) break;
        begin += length;
    }
    return trim_unicode_end(text.substr(begin));
}

std::string_view trim_unicode_end(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        size_t start = previous_start(text, end);
        size_t length;
        if (!is_unicode_space(decode_at(text, start, length))) break;
        end = start;
    }
    return text.substr(0, end);
}

std::vector<std::string> owned_words(std::string_view text) {
    std::vector<std::string> out;
    size_t word = 0, i = 0;
    while (i < text.size()) {
        size_t length;
        bool space = is_unicode_space(decode_at(text, i, length));
        if (space) {
            // An empty run between two adjacent spaces, or before a leading one, is dropped here.
            if (i > word) out.emplace_back(text.substr(word, i - word));
            word = i + length;
        }
        i += length;
    }
    // The last word has no space after it to close it; after trailing white space `word` equals
    // the size and nothing is added.
    if (text.size() > word) out.emplace_back(text.substr(word));
    return out;
}

std::vector<std::string_view> line_slices(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            out.push_back(text.substr(start));
            break;
        }
        // The `nl > start` test keeps the look-back inside this line, which matters when the text
        // opens with "\n". Only one "\r" is removed, and a last line without "\n" keeps its own.
        size_t end = nl > start && text[nl - 1] == '\r' ? nl - 1 : nl;
        out.push_back(text.substr(start, end - start));
        start = nl + 1;
    }
    return out;
}

std::vector<std::string> trimmed_lines(std::string_view text) {
    std::vector<std::string> out;
    for (auto line : line_slices(text)) out.emplace_back(trim_unicode(line));
    return out;
}

std::optional<int64_t> parse_signed(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Parsing into an unsigned type makes from_chars refuse a second sign, so "--5" and "+-5" give
    // nothing.
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr uint64_t max = std::numeric_limits<int64_t>::max();
    if (negative) {
        if (magnitude > max + 1) return std::nullopt;
        // The magnitude 2^63 has no positive int64_t to negate, so the minimum is returned
        // directly.
        return magnitude == max + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    }
    if (magnitude > max) return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

std::optional<uint64_t> parse_unsigned(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    // After the optional "+" a digit must follow, so "+", "+-1" and " 1" give nothing.
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace tavrine
