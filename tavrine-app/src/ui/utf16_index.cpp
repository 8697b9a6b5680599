#include "ui/utf16_index.h"

#include <algorithm>

namespace tavrine::app {
namespace {

// Checkpoints lie at least this many bytes apart; a conversion walks at most about twice as far.
constexpr std::size_t STEP = 256;

std::size_t sequence_bytes(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

std::size_t units_of(std::size_t bytes) { return bytes == 4 ? 2 : 1; }

}  // namespace

std::size_t Utf16Index::utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        // Every byte but a continuation byte starts a character; four-byte ones take two units.
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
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
        std::size_t n = sequence_bytes(static_cast<unsigned char>(text[pos]));
        pos += n;
        u16 += units_of(n);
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

std::size_t Utf16Index::to_utf16(std::string_view text, std::size_t byte) const {
    if (byte >= text.size()) return utf16_length_;
    if (ascii_) return byte;
    auto it = std::ranges::upper_bound(marks_, byte, {}, &Mark::byte);
    Mark at = *(it - 1);
    while (at.byte < byte) {
        std::size_t n = sequence_bytes(static_cast<unsigned char>(text[at.byte]));
        at.byte += n;
        at.utf16 += units_of(n);
    }
    return at.utf16;
}

std::size_t Utf16Index::to_byte(std::string_view text, std::size_t utf16) const {
    if (utf16 >= utf16_length_) return text.size();
    if (ascii_) return utf16;
    auto it = std::ranges::upper_bound(marks_, utf16, {}, &Mark::utf16);
    Mark at = *(it - 1);
    while (at.utf16 < utf16) {
        std::size_t n = sequence_bytes(static_cast<unsigned char>(text[at.byte]));
        at.byte += n;
        at.utf16 += units_of(n);
    }
    return at.byte;
}

}  // namespace tavrine::app
