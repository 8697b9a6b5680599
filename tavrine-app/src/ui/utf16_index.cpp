#include "ui/utf16_index.h"

#include <algorithm>

namespace tavrine::app {
namespace {

// Checkpoints lie at least this many bytes apart; a conversion walks at most about twice as far.
constexpr std::size_t STEP = 256;

// The length of the well-formed sequence at `pos` (no overlong forms, surrogates or values beyond
// U+10FFFF), 0 when the byte there starts none.
std::size_t valid_sequence(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - pos < n) return 0;
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) return 0;
    }
    return n;
}

}  // namespace

Utf16Index::Step Utf16Index::step(std::string_view text, std::size_t pos) {
    std::size_t n = valid_sequence(text, pos);
    if (n == 0) return {1, 1};  // one U+FFFD
    return {n, n == 4 ? 2u : 1u};
}

std::size_t Utf16Index::utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            ++units;
            ++pos;
            continue;
        }
        Step s = step(utf8, pos);
        units += s.units;
        pos += s.bytes;
    }
    return units;
}

void Utf16Index::seed(std::string_view text, std::size_t from, std::size_t u16, std::size_t to,
                      std::vector<Mark>& out) const {
    std::size_t last = from;
    for (std::size_t pos = from; pos < to;) {
        if (pos - last >= STEP) {
            out.push_back({pos, u16});
            last = pos;
        }
        Step s = step(text, pos);
        pos += s.bytes;
        u16 += s.units;
    }
}

void Utf16Index::reset(std::string_view text) {
    marks_.assign(1, Mark{0, 0});
    utf16_length_ = utf16_length(text);
    ascii_ = utf16_length_ == text.size();  // fewer units than bytes as soon as one byte is not ASCII
    if (!ascii_) seed(text, 0, 0, text.size(), marks_);
}

void Utf16Index::edit(std::string_view text, std::size_t start, std::size_t old_end,
                      std::string_view inserted, std::size_t removed_utf16) {
    std::size_t inserted_utf16 = utf16_length(inserted);
    utf16_length_ = utf16_length_ + inserted_utf16 - removed_utf16;
    if (ascii_) {
        if (inserted_utf16 == inserted.size()) return;
        reset(text);  // the first character outside ASCII: the identity map no longer holds
        return;
    }
    // Checkpoints up to the edit's start stay; those inside the replaced bytes go; the rest move.
    auto first_after = std::ranges::upper_bound(marks_, start, {}, &Mark::byte);
    auto first_kept = std::ranges::lower_bound(first_after, marks_.end(), old_end, {}, &Mark::byte);
    std::size_t index = static_cast<std::size_t>(first_after - marks_.begin());
    marks_.erase(first_after, first_kept);
    for (auto it = marks_.begin() + static_cast<std::ptrdiff_t>(index); it != marks_.end(); ++it) {
        it->byte = it->byte + inserted.size() - (old_end - start);
        it->utf16 = it->utf16 + inserted_utf16 - removed_utf16;
    }
    // Typing keeps growing one gap: refill it once it is twice as wide as it should be.
    const Mark before = marks_[index - 1];
    std::size_t gap_end = index < marks_.size() ? marks_[index].byte : text.size();
    if (gap_end - before.byte > 2 * STEP) {
        std::vector<Mark> fill;
        seed(text, before.byte, before.utf16, gap_end, fill);
        marks_.insert(marks_.begin() + static_cast<std::ptrdiff_t>(index), fill.begin(), fill.end());
    }
    if (utf16_length_ == text.size()) reset(text);
}

Utf16Index::Mark Utf16Index::walk_to(std::string_view text, std::size_t Mark::*axis,
                                     std::size_t target) const {
    auto it = std::ranges::upper_bound(marks_, target, {}, axis);
    Mark at = *(it - 1);
    while (at.*axis < target) {
        Step s = step(text, at.byte);
        at.byte += s.bytes;
        at.utf16 += s.units;
    }
    return at;
}

std::size_t Utf16Index::to_utf16(std::string_view text, std::size_t byte) const {
    if (byte >= text.size()) return utf16_length_;
    if (ascii_) return byte;
    return walk_to(text, &Mark::byte, byte).utf16;
}

std::size_t Utf16Index::to_byte(std::string_view text, std::size_t utf16) const {
    if (utf16 >= utf16_length_) return text.size();
    if (ascii_) return utf16;
    return walk_to(text, &Mark::utf16, utf16).byte;
}

}  // namespace tavrine::app
