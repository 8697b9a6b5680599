#include "text/strict_json.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "text/text.h"

namespace tavrine::strict_json {
namespace {

// Objects with more members than this check duplicate keys through a hash set instead of a scan.
constexpr size_t LINEAR_KEY_CHECK = 16;
// Deeper documents are refused rather than risking the stack.
constexpr int MAX_DEPTH = 256;

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What a byte inside a string asks of the scanner: nothing (Plain), or a look (quotation mark,
// backslash, control character, non-ASCII byte).
enum StringByte : uint8_t { Plain, Special };
constexpr auto STRING_BYTE = [] {
    std::array<StringByte, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80 ? Special : Plain;
    return table;
}();
bool is_digit(char c) { return c >= '0' && c <= '9'; }

uint64_t load8(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

// The bytes of the eight (little-endian order) that are special inside a string: a quotation mark, a
// backslash, a control character or a non-ASCII byte, each marked by its high bit. A byte above a
// marked one may be marked falsely (a borrow), so only the lowest mark is exact, and it is the only one
// used.
uint64_t special_in(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto zero_byte = [](uint64_t x) { return (x - ones) & ~x & highs; };
    uint64_t below_space = (word - ones * 0x20) & ~word & highs;  // bytes < 0x20
    return (word & highs) | below_space | zero_byte(word ^ (ones * '"')) | zero_byte(word ^ (ones * '\\'));
}

// A filter for key comparisons, not a digest: keys are short, so their first and last eight bytes and
// their length tell nearly all of them apart.
uint32_t hash_key(std::string_view key) {
    uint64_t head = 0, tail = 0;
    size_t n = key.size();
    std::memcpy(&head, key.data(), n < 8 ? n : 8);
    if (n > 8) std::memcpy(&tail, key.data() + n - 8, 8);
    uint64_t h = head * 0x9E3779B97F4A7C15ULL ^ tail * 0xC2B2AE3D27D4EB4FULL ^ n;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void put_utf8(char*& out, uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Recursive descent over the text; every function returns false as soon as the text breaks a rule.
class Parser {
public:
    Parser(std::string_view text, Document& doc) : s_(text), doc_(doc) {}

    bool document() {
        skip_white();
        if (!value(0)) return false;
        skip_white();
        return pos_ == s_.size();
    }

private:
    using Node = Document::Node;

    void skip_white() {
        while (pos_ < s_.size() && is_white(s_[pos_])) ++pos_;
    }

    bool literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    uint32_t add_node(Type type) {
        Node node;
        node.type = type;
        doc_.nodes_.push_back(node);
        return static_cast<uint32_t>(doc_.nodes_.size() - 1);
    }

    // Parses one value into a new node; its index is left in `last_`.
    bool value(int depth) {
        if (pos_ >= s_.size()) return false;
        char c = s_[pos_];
        switch (c) {
        case '{': return object(depth);
        case '[': return array(depth);
        case '"': {
            std::string_view text;
            if (!string(text)) return false;
            last_ = add_node(Type::String);
            doc_.nodes_[last_].text = text;
            return true;
        }
        case 't':
            if (!literal("true")) return false;
            last_ = add_node(Type::Bool);
            doc_.nodes_[last_].unsigned_value = 1;
            return true;
        case 'f':
            if (!literal("false")) return false;
            last_ = add_node(Type::Bool);
            return true;
        case 'n':
            if (!literal("null")) return false;
            last_ = add_node(Type::Null);
            return true;
        default:
            if (c == '-' || is_digit(c)) return number();
            return false;
        }
    }

    bool number() {
        bool negative = s_[pos_] == '-';
        if (negative) ++pos_;
        if (pos_ >= s_.size() || !is_digit(s_[pos_])) return false;
        uint64_t magnitude = 0;
        bool overflow = false;
        if (s_[pos_] == '0') {
            ++pos_;
        } else {
            // Nineteen digits always fit in 64 bits; only longer numbers are checked digit by digit.
            size_t digits = 0;
            while (pos_ < s_.size() && is_digit(s_[pos_])) {
                auto digit = static_cast<uint64_t>(s_[pos_] - '0');
                if (++digits < 20) {
                    magnitude = magnitude * 10 + digit;
                } else if (__builtin_mul_overflow(magnitude, 10, &magnitude) ||
                           __builtin_add_overflow(magnitude, digit, &magnitude)) {
                    overflow = true;
                }
                ++pos_;
            }
        }
        bool integer = true;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            integer = false;
            ++pos_;
            if (pos_ >= s_.size() || !is_digit(s_[pos_])) return false;
            while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            integer = false;
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (pos_ >= s_.size() || !is_digit(s_[pos_])) return false;
            while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
        }
        constexpr uint64_t most_negative = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
        if (!integer || overflow || (negative && magnitude > most_negative)) {
            last_ = add_node(Type::Float);
        } else if (negative) {
            last_ = add_node(Type::Negative);
            doc_.nodes_[last_].signed_value = magnitude == most_negative ? std::numeric_limits<int64_t>::min()
                                                                         : -static_cast<int64_t>(magnitude);
        } else {
            last_ = add_node(Type::Unsigned);
            doc_.nodes_[last_].unsigned_value = magnitude;
        }
        return true;
    }

    // A string at the opening quotation mark; `out` views the text itself when it holds no escape, else
    // the decoded copy.
    bool string(std::string_view& out) {
        size_t start = ++pos_;
        bool escaped = false, wide = false;
        const char* data = s_.data();
        const size_t size = s_.size();
        for (;;) {
            // Most bytes are plain ASCII: skip them eight at a time up to the first special one; near
            // the end of the text, one table look-up each.
            if constexpr (std::endian::native == std::endian::little) {
                for (; pos_ + 8 <= size; pos_ += 8) {
                    if (uint64_t special = special_in(load8(data + pos_))) {
                        pos_ += static_cast<size_t>(std::countr_zero(special)) / 8;
                        break;
                    }
                }
            }
            while (pos_ < size && STRING_BYTE[static_cast<unsigned char>(data[pos_])] == Plain) ++pos_;
            if (pos_ >= size) return false;
            auto c = static_cast<unsigned char>(data[pos_]);
            if (c == '"') break;
            if (c < 0x20) return false;
            if (c >= 0x80) {
                wide = true;
                ++pos_;
                continue;
            }
            // A backslash: the escaped byte is checked when the string is decoded.
            escaped = true;
            pos_ += 2;
            if (pos_ > size) return false;
        }
        std::string_view raw = s_.substr(start, pos_ - start);
        ++pos_;
        if (wide && !text::is_utf8(raw)) return false;
        if (!escaped) {
            out = raw;
            return true;
        }
        return decode(raw, out);
    }

    bool hex4(std::string_view raw, size_t& i, uint32_t& cp) {
        if (i + 4 > raw.size()) return false;
        cp = 0;
        for (size_t k = 0; k < 4; ++k) {
            int h = hex_value(raw[i + k]);
            if (h < 0) return false;
            cp = cp * 16 + static_cast<uint32_t>(h);
        }
        i += 4;
        return true;
    }

    bool decode(std::string_view raw, std::string_view& out) {
        if (!arena_) {
            if (doc_.decoded_size_ < s_.size()) {
                doc_.decoded_ = std::make_unique_for_overwrite<char[]>(s_.size());
                doc_.decoded_size_ = s_.size();
            }
            arena_ = doc_.decoded_.get();
        }
        char* begin = arena_;
        char* w = arena_;
        for (size_t i = 0; i < raw.size();) {
            char c = raw[i++];
            if (c != '\\') {
                *w++ = c;
                continue;
            }
            char e = raw[i++];
            switch (e) {
            case '"': *w++ = '"'; break;
            case '\\': *w++ = '\\'; break;
            case '/': *w++ = '/'; break;
            case 'b': *w++ = '\b'; break;
            case 'f': *w++ = '\f'; break;
            case 'n': *w++ = '\n'; break;
            case 'r': *w++ = '\r'; break;
            case 't': *w++ = '\t'; break;
            case 'u': {
                uint32_t cp;
                if (!hex4(raw, i, cp)) return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone low surrogate
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t low;
                    if (i + 2 > raw.size() || raw[i] != '\\' || raw[i + 1] != 'u') return false;
                    i += 2;
                    if (!hex4(raw, i, low) || low < 0xDC00 || low > 0xDFFF) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                put_utf8(w, cp);
                break;
            }
            default: return false;
            }
        }
        // A decoded string is never longer than its escaped form, so the arena (the text's size) holds
        // every string of the document.
        arena_ = w;
        out = std::string_view(begin, static_cast<size_t>(w - begin));
        return true;
    }

    bool array(int depth) {
        if (depth >= MAX_DEPTH) return false;
        uint32_t self = add_node(Type::Array);
        ++pos_;
        skip_white();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            last_ = self;
            return true;
        }
        uint32_t previous = 0;
        for (;;) {
            skip_white();
            if (!value(depth + 1)) return false;
            link(self, previous, last_);
            previous = last_;
            skip_white();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] != ']') return false;
            ++pos_;
            last_ = self;
            return true;
        }
    }

    bool object(int depth) {
        if (depth >= MAX_DEPTH) return false;
        uint32_t self = add_node(Type::Object);
        ++pos_;
        skip_white();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            last_ = self;
            return true;
        }
        uint32_t previous = 0;
        // The numbered keys met so far, one bit each.
        uint64_t known = 0;
        // Keys without a number are compared as texts: the first ones' hashes side by side, so that
        // checking a key against them reads no node; past those, a set.
        size_t others = 0;
        uint32_t hashes[LINEAR_KEY_CHECK];
        uint32_t nodes[LINEAR_KEY_CHECK];
        std::optional<std::unordered_set<std::string_view>> keys;
        for (;;) {
            skip_white();
            if (pos_ >= s_.size() || s_[pos_] != '"') return false;
            std::string_view key;
            if (!string(key)) return false;
            uint8_t id = doc_.keys_ ? doc_.keys_->id(key) : Keys::NONE;
            uint32_t hash = 0;
            if (id != Keys::NONE) {
                uint64_t bit = uint64_t{1} << id;
                if (known & bit) return false;
                known |= bit;
            } else {
                hash = hash_key(key);
                if (!unique_key(self, key, hash, others, hashes, nodes, keys)) return false;
            }
            skip_white();
            if (pos_ >= s_.size() || s_[pos_] != ':') return false;
            ++pos_;
            skip_white();
            if (!value(depth + 1)) return false;
            Node& member = doc_.nodes_[last_];
            member.key = key;
            member.key_id = id;
            member.key_hash = hash;
            if (id == Keys::NONE) {
                if (others < LINEAR_KEY_CHECK) {
                    hashes[others] = hash;
                    nodes[others] = last_;
                }
                ++others;
            }
            link(self, previous, last_);
            previous = last_;
            skip_white();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] != '}') return false;
            ++pos_;
            last_ = self;
            return true;
        }
    }

    // Whether `key`, which has no number, differs from the `others` such keys of the object so far.
    bool unique_key(uint32_t object, std::string_view key, uint32_t hash, size_t others,
                    const uint32_t* hashes, const uint32_t* nodes,
                    std::optional<std::unordered_set<std::string_view>>& keys) {
        if (others < LINEAR_KEY_CHECK) {
            for (size_t k = 0; k < others; ++k) {
                if (hashes[k] == hash && doc_.nodes_[nodes[k]].key == key) return false;
            }
            return true;
        }
        if (!keys) {
            keys.emplace();
            for (uint32_t i = doc_.nodes_[object].first; i; i = doc_.nodes_[i].next) {
                if (doc_.nodes_[i].key_id == Keys::NONE) keys->insert(doc_.nodes_[i].key);
            }
        }
        return keys->insert(key).second;
    }

    void link(uint32_t parent, uint32_t previous, uint32_t child) {
        if (previous) {
            doc_.nodes_[previous].next = child;
        } else {
            doc_.nodes_[parent].first = child;
        }
    }

    std::string_view s_;
    size_t pos_ = 0;
    Document& doc_;
    char* arena_ = nullptr;
    uint32_t last_ = 0;
};

Keys::Keys(std::initializer_list<std::string_view> names) : names_(names) {
    // More names than bits is a programming error; the extra ones are simply not numbered.
    if (names_.size() > MAX) names_.resize(MAX);
    for (size_t i = 0; i < names_.size(); ++i) {
        size_t slot = slot_of(names_[i]);
        while (slots_[slot]) slot = (slot + 1) & (SLOTS - 1);
        slots_[slot] = static_cast<uint8_t>(i + 1);
    }
}

std::optional<Document> Document::parse(std::string_view text, const Keys* keys) {
    Document doc;
    if (!doc.assign(text, keys)) return std::nullopt;
    return doc;
}

bool Document::assign(std::string_view text, const Keys* keys) {
    nodes_.clear();
    keys_ = keys;
    cursor_object_ = 0;
    cursor_ = 0;
    if (text.size() > MAX_TEXT_BYTES) return false;
    nodes_.reserve(text.size() / 16 + 4);
    Parser parser(text, *this);
    return parser.document();
}

Ref Ref::find(std::string_view key) const {
    if (!is_object()) return {};
    if (doc_->keys_) {
        if (uint8_t id = doc_->keys_->id(key); id != Keys::NONE) return find(id);
    }
    return find_text(key);
}

// Writers put members in a fixed order and readers ask in that order: each lookup starts after the
// member found last in this object, then wraps around.
Ref Ref::find(uint8_t id) const {
    if (!is_object() || id == Keys::NONE) return {};
    auto& nodes = doc_->nodes_;
    uint32_t start = doc_->cursor_object_ == index_ && doc_->cursor_ ? nodes[doc_->cursor_].next : 0;
    for (uint32_t i = start; i; i = nodes[i].next) {
        if (nodes[i].key_id == id) return found(i);
    }
    for (uint32_t i = nodes[index_].first; i && i != start; i = nodes[i].next) {
        if (nodes[i].key_id == id) return found(i);
    }
    return {};
}

// A key that has no number in the document's Keys can only be a member without one.
Ref Ref::find_text(std::string_view key) const {
    auto& nodes = doc_->nodes_;
    uint32_t start = doc_->cursor_object_ == index_ && doc_->cursor_ ? nodes[doc_->cursor_].next : 0;
    uint32_t hash = hash_key(key);
    auto matches = [&](const Document::Node& node) {
        return node.key_id == Keys::NONE && node.key_hash == hash && node.key == key;
    };
    for (uint32_t i = start; i; i = nodes[i].next) {
        if (matches(nodes[i])) return found(i);
    }
    for (uint32_t i = nodes[index_].first; i && i != start; i = nodes[i].next) {
        if (matches(nodes[i])) return found(i);
    }
    return {};
}

Ref Ref::found(uint32_t member) const {
    doc_->cursor_object_ = index_;
    doc_->cursor_ = member;
    return Ref(doc_, member);
}

std::optional<uint64_t> Ref::as_u64() const {
    if (!doc_) return std::nullopt;
    auto& node = doc_->nodes_[index_];
    if (node.type == Type::Unsigned) return node.unsigned_value;
    if (node.type == Type::Negative && node.signed_value == 0) return 0;  // "-0"
    return std::nullopt;
}

std::optional<uint32_t> Ref::as_u32() const {
    auto v = as_u64();
    if (!v || *v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

std::optional<int64_t> Ref::as_i64() const {
    if (!doc_) return std::nullopt;
    auto& node = doc_->nodes_[index_];
    if (node.type == Type::Negative) return node.signed_value;
    if (node.type == Type::Unsigned &&
        node.unsigned_value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return static_cast<int64_t>(node.unsigned_value);
    }
    return std::nullopt;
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
