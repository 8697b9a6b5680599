#include "strict_json.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "text.h"

namespace tavrine::strict_json {
namespace {

// Objects with more keys than this check duplicates through a hash set instead of a linear scan.
constexpr size_t LINEAR_KEY_CHECK = 16;

// Builds a Value from nlohmann's SAX events. nlohmann's own document builder keeps the last of two equal
// keys, so duplicates are caught here, where every key passes.
class Builder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return put(Value{}); }
    bool boolean(bool b) {
        Value v;
        v.type = Value::Type::Bool;
        v.bool_value = b;
        return put(std::move(v));
    }
    bool number_integer(number_integer_t n) {
        Value v;
        v.type = Value::Type::Negative;
        v.signed_value = n;
        return put(std::move(v));
    }
    bool number_unsigned(number_unsigned_t n) {
        Value v;
        v.type = Value::Type::Unsigned;
        v.unsigned_value = n;
        return put(std::move(v));
    }
    // Fractions, exponents, and integers too wide for 64 bits (which the lexer turns into doubles).
    bool number_float(number_float_t, const string_t&) {
        Value v;
        v.type = Value::Type::Float;
        return put(std::move(v));
    }
    bool string(string_t& s) {
        Value v;
        v.type = Value::Type::String;
        v.string_value = std::move(s);
        return put(std::move(v));
    }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) {
        Value v;
        v.type = Value::Type::Object;
        return open(std::move(v));
    }
    bool key(string_t& k) {
        Frame& frame = stack_.back();
        auto& keys = frame.value->keys;
        if (keys.size() < LINEAR_KEY_CHECK) {
            for (auto& existing : keys) {
                if (existing == k) return false;
            }
        } else {
            if (frame.seen.empty()) frame.seen.insert(keys.begin(), keys.end());
            if (!frame.seen.insert(k).second) return false;
        }
        keys.push_back(std::move(k));
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        Value v;
        v.type = Value::Type::Array;
        return open(std::move(v));
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        failed_ = true;
        return false;
    }

    [[nodiscard]] bool failed() const { return failed_; }
    Value take() { return std::move(root_); }

private:
    struct Frame {
        Value* value;
        std::unordered_set<std::string> seen;
    };

    // Places a finished scalar (or a new container) where the document expects the next value.
    Value* place(Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        auto& items = stack_.back().value->items;
        items.push_back(std::move(v));
        return &items.back();
    }
    bool put(Value v) {
        place(std::move(v));
        return true;
    }
    // Containers are built in place: pointers into a parent's `items` stay valid because the parent gets
    // no new element until this container is closed.
    bool open(Value v) {
        Value* placed = place(std::move(v));
        stack_.push_back(Frame{placed, {}});
        return true;
    }

    Value root_;
    std::vector<Frame> stack_;
    bool failed_ = false;
};

}  // namespace

const Value* Value::find(std::string_view key) const {
    if (type != Type::Object) return nullptr;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return &items[i];
    }
    return nullptr;
}

const std::string* Value::as_string() const { return type == Type::String ? &string_value : nullptr; }

std::optional<uint64_t> Value::as_u64() const {
    if (type == Type::Unsigned) return unsigned_value;
    if (type == Type::Negative && signed_value == 0) return 0;  // "-0"
    return std::nullopt;
}

std::optional<uint32_t> Value::as_u32() const {
    auto v = as_u64();
    if (!v || *v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

std::optional<int64_t> Value::as_i64() const {
    if (type == Type::Negative) return signed_value;
    if (type == Type::Unsigned && unsigned_value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return static_cast<int64_t>(unsigned_value);
    }
    return std::nullopt;
}

std::optional<Value> parse(std::string_view text) {
    // nlohmann skips a leading byte-order mark; the stored formats have none.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    Builder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
    } catch (...) {
        return std::nullopt;
    }
    if (!ok || builder.failed()) return std::nullopt;
    return builder.take();
}

void write_string(std::string& out, std::string_view text) {
    if (!text::is_utf8(text)) {
        write_string(out, text::lossy_utf8(text));
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    size_t plain = 0;  // start of the run of bytes that need no escape
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text.substr(plain));
    out.push_back('"');
}

}  // namespace tavrine::strict_json
