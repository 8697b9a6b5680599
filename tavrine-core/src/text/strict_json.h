// The strict JSON reader and the exact JSON writer behind the files that Tavrine shares with the `tavrine`
// command-line program (review log lines, waiting files).
//
// The reader is our own: review logs run to hundreds of thousands of lines, read again on every load, and
// a general-purpose parser that builds a map per object is several times too slow for that. It refuses
// what a lenient parser would quietly accept: a key given twice anywhere, a byte-order mark, anything
// but JSON white space around the one value, invalid UTF-8 and lone surrogates. Its integer views refuse
// numbers with a fraction or an exponent and any value beyond the asked width. The writer emits strings
// with one fixed set of escapes, so that two writers produce the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::strict_json {

// The longest text the reader takes (its positions are 32-bit, with room to spare); a longer one is
// refused as a whole.
inline constexpr size_t MAX_TEXT_BYTES = UINT32_MAX / 2 - 1;

// `Negative` is an integer written with a minus sign, `Unsigned` one without; `Float` is any other
// number (a fraction, an exponent, or an integer beyond 64 bits). A Float is kept so that a member the
// reader ignores may hold one; no integer view accepts it.
enum class Type : uint8_t { Null, Bool, Negative, Unsigned, Float, String, Array, Object };

class Document;

// The member names a reader asks for, each numbered by its place in the list (at most 64). A document
// parsed with them tells these names apart by number: a duplicate among them is one bit test, a lookup
// one compare, and only other names are compared as texts.
class Keys {
public:
    static constexpr uint8_t NONE = 0xFF;
    static constexpr size_t MAX = 64;

    // The names are viewed, not copied: string literals, or texts that outlive the Keys.
    explicit Keys(std::initializer_list<std::string_view> names);

    // The number of `key`; NONE when it is not one of the names.
    [[nodiscard]] uint8_t id(std::string_view key) const;
    [[nodiscard]] size_t size() const { return names_.size(); }

private:
    static constexpr size_t SLOTS = 256;  // a power of two, well above MAX so that probes are short
    static size_t slot_of(std::string_view key) {
        size_t n = key.size();
        if (n == 0) return 0;
        auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(key[i])); };
        return (n * 0x9E5 ^ at(0) * 0x3B ^ at(n - 1) * 0x11 ^ at(n / 2)) & (SLOTS - 1);
    }
    std::vector<std::string_view> names_;
    std::array<uint8_t, SLOTS> slots_{};
};

// One value inside a Document, or none (a member that is missing). Valid while its Document lives, and
// its texts while the parsed text lives too. Lookups are not thread-safe on one Document.
class Ref {
public:
    Ref() = default;

    [[nodiscard]] explicit operator bool() const { return doc_ != nullptr; }
    [[nodiscard]] Type type() const;
    [[nodiscard]] bool is_null() const { return doc_ && type() == Type::Null; }
    [[nodiscard]] bool is_object() const { return doc_ && type() == Type::Object; }
    [[nodiscard]] bool is_array() const { return doc_ && type() == Type::Array; }

    // The member named `key` of an object; none when it is missing or this is not an object.
    [[nodiscard]] Ref find(std::string_view key) const;
    // The same for the name numbered `id` in the Keys the document was parsed with.
    [[nodiscard]] Ref find(uint8_t id) const;
    // The first element of an array (or member of an object), then each next one; none past the end.
    [[nodiscard]] Ref first() const;
    [[nodiscard]] Ref next() const;

    // Typed views; nothing when the value is missing, has another type, or does not fit the width.
    [[nodiscard]] std::optional<std::string_view> as_string() const;
    [[nodiscard]] std::optional<uint32_t> as_u32() const;
    [[nodiscard]] std::optional<uint64_t> as_u64() const;
    [[nodiscard]] std::optional<int64_t> as_i64() const;

private:
    friend class Document;
    Ref(const Document* doc, uint32_t index) : doc_(doc), index_(index) {}
    Ref found(uint32_t member) const;
    Ref find_text(std::string_view key) const;
    const Document* doc_ = nullptr;
    uint32_t index_ = 0;
};

class Document {
public:
    // Exactly one JSON value with only JSON white space (space, tab, line feed, carriage return) around
    // it; nothing when the text breaks any rule above or is not JSON.
    // With `keys`, members are numbered by them (see Keys); the Keys must outlive the document's use.
    [[nodiscard]] static std::optional<Document> parse(std::string_view text, const Keys* keys = nullptr);
    // The same into this document, reusing its storage (for reading many lines one after another);
    // false when the text breaks a rule, and the document then holds nothing usable.
    [[nodiscard]] bool assign(std::string_view text, const Keys* keys = nullptr);

    [[nodiscard]] Ref root() const { return Ref(this, 0); }

private:
    friend class Ref;
    friend class Parser;
    struct Node {
        Type type = Type::Null;
        uint32_t first = 0;           // first child; 0 for none (the root is never a child)
        uint32_t next = 0;            // next sibling; 0 for none
        std::string_view key;         // the member's key, when the parent is an object
        uint8_t key_id = Keys::NONE;  // its number in the document's Keys
        uint32_t key_hash = 0;        // hash_key(key) of a key without a number, so that most
                                      // comparisons of such keys are one compare
        std::string_view text;        // a string's decoded content
        uint64_t unsigned_value = 0;
        int64_t signed_value = 0;
    };
    std::vector<Node> nodes_;
    const Keys* keys_ = nullptr;
    // Decoded strings that held escapes; sized once per text, so views into it stay put.
    std::unique_ptr<char[]> decoded_;
    size_t decoded_size_ = 0;
    // Where the last lookup by key ended (a member of `cursor_object_`), where the next one starts.
    mutable uint32_t cursor_object_ = 0;
    mutable uint32_t cursor_ = 0;
};

// Appends `text` as a JSON string: quotation mark and backslash escaped, U+0008, U+0009, U+000A, U+000C and
// U+000D as \b \t \n \f \r, every other code point below U+0020 as \u00xx (lower-case hex); the solidus,
// U+007F and every non-ASCII character raw. Invalid UTF-8 is written with each invalid sequence replaced
// by U+FFFD, so that the output always reads back.
void write_string(std::string& out, std::string_view text);

// Read for every field of every line, so defined here to be inlined.
inline uint8_t Keys::id(std::string_view key) const {
    for (size_t slot = slot_of(key);; slot = (slot + 1) & (SLOTS - 1)) {
        uint8_t entry = slots_[slot];
        if (!entry) return NONE;
        // Names are a few bytes long: compared in place, without a call.
        std::string_view name = names_[entry - 1];
        if (name.size() != key.size()) continue;
        size_t i = 0;
        while (i < key.size() && name[i] == key[i]) ++i;
        if (i == key.size()) return static_cast<uint8_t>(entry - 1);
    }
}

inline Type Ref::type() const { return doc_->nodes_[index_].type; }

inline Ref Ref::first() const {
    if (!doc_) return {};
    uint32_t i = doc_->nodes_[index_].first;
    return i ? Ref(doc_, i) : Ref();
}

inline Ref Ref::next() const {
    if (!doc_) return {};
    uint32_t i = doc_->nodes_[index_].next;
    return i ? Ref(doc_, i) : Ref();
}

inline std::optional<std::string_view> Ref::as_string() const {
    if (!doc_ || type() != Type::String) return std::nullopt;
    return doc_->nodes_[index_].text;
}

}  // namespace tavrine::strict_json
