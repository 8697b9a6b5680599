/*
 * Computes SipHash-1-3 over a byte stream. Whole 8-byte words go through compress into the four
 * state words, while up to seven leftover bytes wait in tail_ for the next write or for finish.
 * How the input is cut into writes doesn't change the result.
 */
#include "text/siphash.h"

#include <bit>
#include <cstring>

namespace tavrine::text {
namespace {

void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

}  // namespace

void SipHasher::compress(uint64_t m) {
    v3_ ^= m;
    sip_round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
}

void SipHasher::write(std::string_view bytes) {
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    size_t filled = length_ % 8;
    length_ += n;
    size_t i = 0;
    // Pending bytes must complete their word first. With 5 pending, a write of 4 uses 3 to fill it
    // and leaves 1 in the tail.
    if (filled) {
        while (i < n && filled < 8) tail_ |= static_cast<uint64_t>(p[i++]) << (8 * filled++);
        if (filled < 8) return;
        compress(tail_);
        tail_ = 0;
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t m;
        std::memcpy(&m, p + i, 8);
        if constexpr (std::endian::native == std::endian::big) m = __builtin_bswap64(m);
        compress(m);
    }
    // tail_ is zero here, so OR-ing is enough.
    for (size_t k = 0; i < n; ++i, ++k) tail_ |= static_cast<uint64_t>(p[i]) << (8 * k);
}

void SipHasher::write_u64(uint64_t value) {
    char bytes[8];
    for (int b = 0; b < 8; ++b) bytes[b] = static_cast<char>((value >> (8 * b)) & 0xff);
    write(std::string_view(bytes, 8));
}

void SipHasher::write_text(std::string_view text) {
    write_u64(text.size());
    write(text);
}

// The leading flag keeps an absent text (one 0 byte) apart from an empty one (a 1 byte, then a
// zero length).
void SipHasher::write_optional(const std::optional<std::string>& text) {
    write_u8(text ? 1 : 0);
    if (text) write_text(*text);
}

uint64_t SipHasher::finish() const {
    // Working on copies leaves the hasher unchanged, so more can be written afterwards.
    uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    // The tail fills at most the low seven bytes, leaving the top one for the length modulo 256.
    uint64_t last = (length_ << 56) | tail_;
    v3 ^= last;
    sip_round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t siphash13(std::string_view bytes, uint64_t k0, uint64_t k1) {
    SipHasher hasher(k0, k1);
    hasher.write(bytes);
    return hasher.finish();
}

}  // namespace tavrine::text
