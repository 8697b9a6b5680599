/*
 * Decodes a base64 public key and a four-line signature text, then checks two Ed25519 signatures
 * in turn: one over the hash of the data, one over the first signature joined with its trusted
 * comment. Callers either pass the data whole or feed a Blake2b object piece by piece and hand its
 * hash on. Calls into libsodium go through one table of functions, loaded at run time on first use
 * and shared from then on. sodium_library() must have succeeded before sodium() or base64() is
 * used, so the hasher and the check both ask it first.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "library.h"

namespace tavrine::app::updater {

namespace {

// Blake2b::state_ has 384 bytes and is handed to libsodium as this type, so a larger state would
// be written past the end of that member.
static_assert(sizeof(crypto_generichash_state) <= 384);

constexpr size_t KEY_ID_SIZE = 8;

struct Sodium {
    decltype(&::sodium_init) init = nullptr;
    decltype(&::sodium_base642bin) base642bin = nullptr;
    decltype(&::crypto_generichash_init) hash_init = nullptr;
    decltype(&::crypto_generichash_update) hash_update = nullptr;
    decltype(&::crypto_generichash_final) hash_final = nullptr;
    decltype(&::crypto_sign_verify_detached) verify_detached = nullptr;
};

// libsodium's functions once it is loaded and set up, or why it could not be.
const Result<Sodium>& sodium_library() {
    // The static local is filled once, even when several threads get here together. A failure is
    // kept as well, so loading is not tried again while the program runs.
    static const Result<Sodium> loaded = []() -> Result<Sodium> {
        Library library("libsodium.so.23");
        Sodium sodium;
        library.bind(sodium.init, "sodium_init");
        library.bind(sodium.base642bin, "sodium_base642bin");
        library.bind(sodium.hash_init, "crypto_generichash_init");
        library.bind(sodium.hash_update, "crypto_generichash_update");
        library.bind(sodium.hash_final, "crypto_generichash_final");
        library.bind(sodium.verify_detached, "crypto_sign_verify_detached");
        TRY(library.status());
        // sodium_init() returns 1 when the library was already set up, so only a negative result
        // is a failure.
        if (sodium.init() < 0) return fail(std::string("libsodium couldn't be set up"));
        return sodium;
    }();
    return loaded;
}

// Only reached once sodium_library() has been checked by the caller.
const Sodium& sodium() { return *sodium_library(); }

// No characters are skipped while decoding, so callers trim white space first. Base64 never
// decodes to more bytes than it has characters, so text.size() is room enough until the real
// length is known.
std::optional<std::vector<uint8_t>> base64(std::string_view text) {
    std::vector<uint8_t> out(text.size());
    size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium reports success even if it stopped early at a foreign
    // character, so the end has to be compared too.
    if (sodium().base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                            sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

std::string_view trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

struct PublicKey {
    std::array<uint8_t, KEY_ID_SIZE> id;
    std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> key;
};

Result<PublicKey> read_key(std::string_view text) {
    auto bytes = base64(trim(text));
    auto bad = [](std::string reason) { return fail(Error(std::move(reason)).context("bad update key")); };
    if (!bytes) return bad("not base64");
    // 42 bytes in all: 2 for the algorithm, 8 for the key id and 32 for the key. The check comes
    // before the indexing and copying below, which rely on it.
    if (bytes->size() != 2 + KEY_ID_SIZE + crypto_sign_PUBLICKEYBYTES) return bad("wrong length");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return bad("not an Ed25519 key");
    PublicKey key;
    std::memcpy(key.id.data(), bytes->data() + 2, KEY_ID_SIZE);
    std::memcpy(key.key.data(), bytes->data() + 2 + KEY_ID_SIZE, key.key.size());
    return key;
}

struct SignatureFile {
    bool prehashed = false;
    std::array<uint8_t, KEY_ID_SIZE> key_id;
    std::array<uint8_t, crypto_sign_BYTES> signature;
    std::string trusted_comment;
    std::array<uint8_t, crypto_sign_BYTES> global_signature;
};

Result<SignatureFile> read_signature(std::string_view text) {
    auto bad = [](std::string reason) {
        return fail(Error(std::move(reason)).context("unreadable signature"));
    };
    std::vector<std::string_view> lines;
    // At most five lines are taken, however long the text is. Empty ones at the end are dropped
    // afterwards, so a blank fifth line still leaves the four that are expected.
    while (!text.empty() && lines.size() < 5) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() != 4) return bad("expected four lines");
    if (!lines[0].starts_with("untrusted comment:")) return bad("no untrusted comment line");
    constexpr std::string_view trusted = "trusted comment: ";
    if (!lines[2].starts_with(trusted)) return bad("no trusted comment line");

    auto sig = base64(trim(lines[1]));
    // 74 bytes in all: 2 for the algorithm, 8 for the key id and 64 for the signature.
    if (!sig || sig->size() != 2 + KEY_ID_SIZE + crypto_sign_BYTES) return bad("malformed signature line");
    SignatureFile file;
    if ((*sig)[0] == 'E' && (*sig)[1] == 'D')
        file.prehashed = true;
    else if ((*sig)[0] == 'E' && (*sig)[1] == 'd')
        file.prehashed = false;
    else
        return bad("unknown signature algorithm");
    std::memcpy(file.key_id.data(), sig->data() + 2, KEY_ID_SIZE);
    std::memcpy(file.signature.data(), sig->data() + 2 + KEY_ID_SIZE, crypto_sign_BYTES);
    // Stored without its prefix and not trimmed, because the global signature covers these bytes:
    // a space lost here would make that check fail.
    file.trusted_comment = lines[2].substr(trusted.size());
    auto global = base64(trim(lines[3]));
    if (!global || global->size() != crypto_sign_BYTES) return bad("malformed global signature line");
    std::memcpy(file.global_signature.data(), global->data(), crypto_sign_BYTES);
    return file;
}

}  // namespace

// Without libsodium the hash stays all zeros: no signature check passes then, since the check itself
// needs the library and says that it could not be loaded.
Blake2b::Blake2b() {
    if (!sodium_library()) return;
    sodium().hash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0,
                       SIGNED_HASH_SIZE);
}

void Blake2b::update(std::span<const uint8_t> bytes) {
    if (!sodium_library()) return;
    sodium().hash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()), bytes.data(),
                         bytes.size());
}

void Blake2b::update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Nothing sets the state up again afterwards, so one object serves for one hash.
SignedHash Blake2b::finish() {
    SignedHash hash{};
    if (!sodium_library()) return hash;
    sodium().hash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), hash.data(), hash.size());
    return hash;
}

Status verify_signature_hashed(std::string_view public_key, const SignedHash& hash,
                               std::string_view signature) {
    // This has to come first, since read_key() and read_signature() both decode through sodium().
    if (const auto& library = sodium_library(); !library)
        return fail(Error(library.error()).context("signature check failed"));
    PublicKey key = TRY(read_key(public_key));
    SignatureFile file = TRY(read_signature(signature));
    auto failed = [](std::string reason) {
        return fail(Error(std::move(reason)).context("signature check failed"));
    };
    // The id is only a label that the signature file carries. Comparing it gives a clearer error
    // than a mismatch further down, but proves nothing by itself.
    if (file.key_id != key.id) return failed("signed with another key");
    // Legacy signatures sign the raw data; they are refused so that nobody can choose the weaker kind.
    if (!file.prehashed) return failed("legacy signatures are not accepted");
    if (sodium().verify_detached(file.signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
        return failed("the signature does not match the data");
    // The second signed message is the 64 signature bytes followed by the comment text, 74 bytes
    // for a comment of ten. This ties the comment to this one signature, so it can't be moved to
    // another.
    std::vector<uint8_t> global(file.signature.begin(), file.signature.end());
    global.insert(global.end(), file.trusted_comment.begin(), file.trusted_comment.end());
    if (sodium().verify_detached(file.global_signature.data(), global.data(), global.size(),
                                 key.key.data()) != 0)
        return failed("the trusted comment does not match its signature");
    return {};
}

Status verify_signature(std::string_view public_key, std::string_view data, std::string_view signature) {
    Blake2b hasher;
    hasher.update(data);
    return verify_signature_hashed(public_key, hasher.finish(), signature);
}

}  // namespace tavrine::app::updater
