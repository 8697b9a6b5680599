// Keys of diff content: what decides that a file model from an earlier load can be shown again as it
// is. SipHash-1-3 with both keys 0, fed field by field; keys are compared within one run only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "diff/model.h"
#include "git/target.h"

namespace tavrine::app::model {

// SipHash-1-3 fed in pieces; the same bytes give the same value as siphash13 over them at once.
class SipHasher {
public:
    void write(std::string_view bytes);
    void write_u64(uint64_t value);  // 8 little-endian bytes
    void write_u8(uint8_t value) { write(std::string_view(reinterpret_cast<const char*>(&value), 1)); }
    // A length, then the bytes: two texts that differ never feed the same bytes.
    void write_text(std::string_view text);
    void write_optional(const std::optional<std::string>& text);
    [[nodiscard]] uint64_t finish() const;

private:
    void compress(uint64_t m);
    uint64_t v0_ = 0x736f6d6570736575ULL;
    uint64_t v1_ = 0x646f72616e646f6dULL;
    uint64_t v2_ = 0x6c7967656e657261ULL;
    uint64_t v3_ = 0x7465646279746573ULL;
    uint64_t tail_ = 0;
    uint64_t length_ = 0;
};

void hash_endpoint(SipHasher& hasher, const target::Endpoint& endpoint);
// Every field of the parsed file, its hunks and their lines, in a fixed order.
void hash_file_diff(SipHasher& hasher, const FileDiff& file);

// The key of a file of a scope's group diff.
[[nodiscard]] uint64_t scope_content_key(const target::Endpoint& from, const target::Endpoint& to,
                                         const FileDiff& file, uint64_t tab_width);
// The key of a file of a file history (revision or uncommitted part).
[[nodiscard]] uint64_t history_content_key(const target::Endpoint& from, const target::Endpoint& to,
                                           const FileDiff& file, uint64_t tab_width);
// The key of the whole-file model made from the hunk model with key `key`.
[[nodiscard]] uint64_t whole_content_key(uint64_t key);

}  // namespace tavrine::app::model
