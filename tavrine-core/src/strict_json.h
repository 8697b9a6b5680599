// The strict JSON reader and the exact JSON writer behind the files that Tavrine shares with the `tavrine`
// command-line program. The reader refuses what a lenient parser would quietly accept: a key given twice
// (nlohmann's own document builder keeps the last one), a byte-order mark, anything but white space around
// the one value; and its integer views refuse numbers with a fraction or an exponent and any value beyond
// the asked width. The writer emits strings with one fixed set of escapes, so that two writers produce the
// same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::strict_json {

// One parsed value. An object keeps its members in document order; keys are unique (the reader refuses
// duplicates). Integers keep the form the lexer gave them: `Negative` for a number written with a minus
// sign (its value in `signed_value`), `Unsigned` otherwise (in `unsigned_value`). `Float` is any other
// number: one with a fraction or an exponent, or an integer beyond 64 bits; it is kept so that an ignored
// member may hold one, and no integer view accepts it.
struct Value {
    enum class Type : uint8_t { Null, Bool, Negative, Unsigned, Float, String, Array, Object };

    Type type = Type::Null;
    bool bool_value = false;
    int64_t signed_value = 0;
    uint64_t unsigned_value = 0;
    std::string string_value;
    std::vector<Value> items;      // array elements, or object member values
    std::vector<std::string> keys;  // object member keys, parallel to `items`

    [[nodiscard]] bool is_null() const { return type == Type::Null; }
    [[nodiscard]] bool is_object() const { return type == Type::Object; }
    // The member named `key` of an object; nullptr when absent or when this is not an object.
    [[nodiscard]] const Value* find(std::string_view key) const;

    // Typed views; nothing when the value has another type or does not fit the width.
    [[nodiscard]] const std::string* as_string() const;
    [[nodiscard]] std::optional<uint32_t> as_u32() const;
    [[nodiscard]] std::optional<uint64_t> as_u64() const;
    [[nodiscard]] std::optional<int64_t> as_i64() const;
};

// Exactly one JSON value, with only JSON white space (space, tab, line feed, carriage return) around it;
// nothing when the text breaks any rule above or is not valid JSON (strings must be valid UTF-8).
[[nodiscard]] std::optional<Value> parse(std::string_view text);

// Appends `text` as a JSON string: quotation mark and backslash escaped, U+0008, U+0009, U+000A, U+000C and
// U+000D as \b \t \n \f \r, every other code point below U+0020 as \u00xx (lower-case hex); the solidus,
// U+007F and every non-ASCII character raw. Invalid UTF-8 is written with each invalid sequence replaced
// by U+FFFD, so that the output always reads back.
void write_string(std::string& out, std::string_view text);

}  // namespace tavrine::strict_json
