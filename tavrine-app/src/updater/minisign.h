// Minisign signatures of the update manifest and archives, checked with libsodium. Only the pre-hashed
// kind is accepted (BLAKE2b-512 of the data, signed with Ed25519), so a large archive can be hashed as
// it streams to disk and checked without being held in memory.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace tavrine::app::updater {

inline constexpr size_t SIGNED_HASH_SIZE = 64;
using SignedHash = std::array<uint8_t, SIGNED_HASH_SIZE>;

// The BLAKE2b-512 hash that pre-hashed minisign signatures sign, fed piece by piece.
class Blake2b {
public:
    Blake2b();
    void update(std::span<const uint8_t> bytes);
    void update(std::string_view bytes);
    [[nodiscard]] SignedHash finish();

private:
    alignas(64) std::array<uint8_t, 384> state_{};  // crypto_generichash_state, kept opaque here
};

// Checks `signature` (the whole text of a .minisig file) of `data` with `public_key` (base64, white space
// around it ignored). Errors: "bad update key: …", "unreadable signature: …", "signature check
// failed: …", each with the reason.
[[nodiscard]] Status verify_signature(std::string_view public_key, std::string_view data,
                                      std::string_view signature);
// The same for data whose BLAKE2b-512 hash is `hash`.
[[nodiscard]] Status verify_signature_hashed(std::string_view public_key, const SignedHash& hash,
                                             std::string_view signature);

}  // namespace tavrine::app::updater
