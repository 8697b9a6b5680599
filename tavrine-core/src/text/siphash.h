// SipHash-1-3, the keyed hash of the instance socket's name and of the diff model's content keys: one
// implementation, fed at once or in pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrine::text {

// SipHash-1-3 fed in pieces; the same bytes give the same value as siphash13 over them at once.
class SipHasher {
public:
    explicit SipHasher(uint64_t k0 = 0, uint64_t k1 = 0)
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    void write(std::string_view bytes);
    void write_u64(uint64_t value);  // 8 little-endian bytes
    void write_u8(uint8_t value) { write(std::string_view(reinterpret_cast<const char*>(&value), 1)); }
    // A length, then the bytes: two texts that differ never feed the same bytes.
    void write_text(std::string_view text);
    void write_optional(const std::optional<std::string>& text);
    [[nodiscard]] uint64_t finish() const;

private:
    void compress(uint64_t m);
    uint64_t v0_, v1_, v2_, v3_;
    uint64_t tail_ = 0;
    uint64_t length_ = 0;
};

// SipHash-1-3 of `bytes` with the 128-bit key (k0, k1).
[[nodiscard]] uint64_t siphash13(std::string_view bytes, uint64_t k0 = 0, uint64_t k1 = 0);

}  // namespace tavrine::text
