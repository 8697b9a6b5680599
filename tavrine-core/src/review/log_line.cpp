// One review log line: the exact writer and the strict reader of a LoggedEvent.
#include "review/log_line.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <limits>

#include "text/text.h"

namespace tavrine {

namespace {

using review::AckEvent;
using review::AddEvent;
using review::EditEvent;
using review::HandoffEvent;
using review::ReplyEvent;
using review::StatusEvent;
using strict_json::Ref;

// Writes one compact JSON object; members go out in the order they are added.
class ObjectWriter {
public:
    // The constructor opens the brace and only close() ends it, since no destructor does. Each
    // writer, nested ones included, needs one close() after its last member; without it the line
    // is not valid JSON.
    explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
    void close() { out_.push_back('}'); }

    void string(std::string_view key, std::string_view value) {
        start(key);
        strict_json::write_string(out_, value);
    }
    // An empty optional writes nothing at all, never null. The short reader depends on this: it
    // takes a missing key as "no value" and does not read null.
    void optional_string(std::string_view key, const std::optional<std::string>& value) {
        if (value) string(key, *value);
    }
    void name(std::string_view key, std::string_view value) { string(key, value); }
    template <class Enum>
    void name(std::string_view key, const std::optional<Enum>& value) {
        // Inside this class a plain `name` would find the members, so the function of the
        // namespace needs its qualifier.
        if (value) string(key, review::name(*value));
    }
    void number(std::string_view key, int64_t value) {
        start(key);
        fmt::format_to(std::back_inserter(out_), "{}", value);
    }
    void number(std::string_view key, uint64_t value) {
        start(key);
        fmt::format_to(std::back_inserter(out_), "{}", value);
    }
    // The cast picks the uint64_t overload. Without it the uint32_t overload would be the best
    // match again and the call would never end.
    void number(std::string_view key, uint32_t value) { number(key, static_cast<uint64_t>(value)); }
    void list(std::string_view key, const std::vector<std::string>& items) {
        start(key);
        out_.push_back('[');
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out_.push_back(',');
            strict_json::write_string(out_, items[i]);
        }
        out_.push_back(']');
    }
    void anchor(std::string_view key, const Anchor& a) {
        start(key);
        // The nested writer appends to the same text but has its own `first_`. So "lines" gets no
        // comma before it, while the outer object still knows that its next member needs one.
        ObjectWriter inner(out_);
        inner.list("lines", a.lines);
        inner.list("before", a.before);
        inner.list("after", a.after);
        inner.close();
    }
    void moved(std::string_view key, const std::optional<Moved>& m) {
        if (!m) return;
        start(key);
        ObjectWriter inner(out_);
        inner.number("line", m->line);
        inner.number("end_line", m->end_line);
        inner.anchor("anchor", m->anchor);
        inner.close();
    }
    void via(const std::optional<Via>& v) {
        if (!v) return;
        start("via");
        ObjectWriter inner(out_);
        inner.string("client", v->client);
        inner.optional_string("session", v->session);
        inner.close();
    }

private:
    // Puts the comma before a member rather than after it, so close() never has a trailing one to
    // take back. A value must follow each call directly.
    void start(std::string_view key) {
        if (!first_) out_.push_back(',');
        first_ = false;
        strict_json::write_string(out_, key);
        out_.push_back(':');
    }

    std::string& out_;
    bool first_ = true;
};

// The keys every op starts with.
template <class E>
void write_common(ObjectWriter& w, const E& e) {
    w.string("id", e.id);
    w.number("ts", e.ts);
    w.string("author", e.author);
}

// The order of these calls is part of the writer's form: WritersForm::add expects the same keys in
// the same places. If the two drift apart, the lines are still read, because the strict reader
// finds members by key, but each of them fails the short way first. Change both together; the same
// holds for the other write_fields overloads.
void write_fields(ObjectWriter& w, const AddEvent& e) {
    write_common(w, e);
    w.name("kind", review::name(e.kind));
    w.name("severity", e.severity);
    w.string("file", e.file);
    w.name("side", review::name(e.side));
    w.number("line", e.line);
    w.number("end_line", e.end_line);
    w.string("body", e.body);
    w.optional_string("suggestion", e.suggestion);
    w.anchor("anchor", e.anchor);
    w.optional_string("target", e.target);
    w.via(e.via);
}

void write_fields(ObjectWriter& w, const ReplyEvent& e) {
    write_common(w, e);
    w.string("body", e.body);
    w.via(e.via);
}

void write_fields(ObjectWriter& w, const StatusEvent& e) {
    write_common(w, e);
    w.name("status", review::name(e.status));
    w.via(e.via);
}

// Everything after the common keys is optional here, so an edit that changes nothing is still a
// line both readers take. "moved" and "range" have the same shape and differ only in key and
// place.
void write_fields(ObjectWriter& w, const EditEvent& e) {
    write_common(w, e);
    w.optional_string("body", e.body);
    w.moved("moved", e.moved);
    w.optional_string("suggestion", e.suggestion);
    w.name("severity", e.severity);
    w.moved("range", e.range);
    w.via(e.via);
}

void write_fields(ObjectWriter& w, const HandoffEvent& e) {
    write_common(w, e);
    w.optional_string("note", e.note);
    w.optional_string("tree", e.tree);
}

void write_fields(ObjectWriter& w, const AckEvent& e) {
    write_common(w, e);
    w.via(e.via);
}

// Every key of the format, numbered, so that the reader tells them apart by number (see
// strict_json::Keys); `key::` holds each one's number, in the same order. Made on first use, so that a
// read during another file's static initialisation finds it ready.
const strict_json::Keys& line_keys() {
    static const strict_json::Keys keys{
        "op",       "id",      "ts",         "author", "kind",   "severity", "file",  "side",   "line",
        "end_line", "body",    "suggestion", "anchor", "target", "via",      "lines", "before", "after",
        "client",   "session", "status",     "moved",  "range",  "note",     "tree",  "ts_us",
    };
    return keys;
}
namespace key {
// The position is the only link to the list in line_keys(): "via" is its fifteenth entry, so VIA
// is 14. A key put into one list alone shifts all those after it, and look-ups then silently fetch
// the wrong member. Add a new key at the same place in both.
enum : uint8_t {
    OP,
    ID,
    TS,
    AUTHOR,
    KIND,
    SEVERITY,
    FILE,
    SIDE,
    LINE,
    END_LINE,
    BODY,
    SUGGESTION,
    ANCHOR,
    TARGET,
    VIA,
    LINES,
    BEFORE,
    AFTER,
    CLIENT,
    SESSION,
    STATUS,
    MOVED,
    RANGE,
    NOTE,
    TREE,
    TS_US,
};
}  // namespace key

// Reading. Each helper takes the member (nullptr when missing) and fills its field, returning false when
// the line must be refused.

using review::fields::read_optional_string;
using review::fields::read_optional_via;
using review::fields::read_string;

// Writes `out` only on success. A number that does not fit 32 bits refuses the whole line instead
// of being cut down.
bool read_u32(Ref v, uint32_t& out) {
    auto n = v.as_u32();
    if (!n) return false;
    out = *n;
    return true;
}

bool read_i64(Ref v, int64_t& out) {
    auto n = v.as_i64();
    if (!n) return false;
    out = *n;
    return true;
}

// A text that `parse` does not know refuses the line, just as a value that is no string does;
// there is no fallback to some default value.
template <class Enum>
bool read_enum(Ref v, std::optional<Enum> (*parse)(std::string_view), Enum& out) {
    auto s = v.as_string();
    if (!s) return false;
    auto e = parse(*s);
    if (!e) return false;
    out = *e;
    return true;
}

// An enumeration with a default: missing takes the default, null (or anything else) refuses the line.
template <class Enum>
bool read_defaulted_enum(Ref v, std::optional<Enum> (*parse)(std::string_view), Enum& out) {
    // The default is whatever `out` already holds, as nothing is written when the member is
    // missing. That works because read_add starts from a newly made event, whose fields still have
    // their initial values.
    return !v || read_enum(v, parse, out);
}

template <class Enum>
bool read_optional_enum(Ref v, std::optional<Enum> (*parse)(std::string_view), std::optional<Enum>& out) {
    // Missing and null both leave `out` as it was, so the caller must pass an empty one. An
    // unknown name still refuses the line.
    if (!v || v.is_null()) return true;
    Enum e{};
    if (!read_enum(v, parse, e)) return false;
    out = e;
    return true;
}

bool read_list(Ref v, std::vector<std::string>& out) {
    if (!v.is_array()) return false;
    // The items are counted in a pass of their own, so that the vector gets its room once. The
    // second pass appends, which means `out` has to be empty on entry.
    size_t count = 0;
    for (Ref item = v.first(); item; item = item.next()) ++count;
    out.reserve(count);
    for (Ref item = v.first(); item; item = item.next()) {
        auto s = item.as_string();
        if (!s) return false;
        out.emplace_back(*s);
    }
    return true;
}

bool read_anchor(Ref v, Anchor& out) {
    if (!v.is_object()) return false;
    if (!read_list(v.find(key::LINES), out.lines)) return false;
    // "before" and "after" may be missing (empty), but not null.
    if (Ref b = v.find(key::BEFORE); b && !read_list(b, out.before)) return false;
    if (Ref a = v.find(key::AFTER); a && !read_list(a, out.after)) return false;
    return true;
}

// Filled in a local first, so `out` is set only when the object is complete. An object with "line"
// but no "end_line" refuses the whole line rather than counting as missing.
bool read_optional_moved(Ref v, std::optional<Moved>& out) {
    if (!v || v.is_null()) return true;
    if (!v.is_object()) return false;
    Moved m;
    if (!read_u32(v.find(key::LINE), m.line) || !read_u32(v.find(key::END_LINE), m.end_line) ||
        !read_anchor(v.find(key::ANCHOR), m.anchor)) {
        return false;
    }
    out = std::move(m);
    return true;
}

// The fields every op starts with.
template <class E>
bool read_common(Ref o, E& e) {
    return read_string(o.find(key::ID), e.id) && read_i64(o.find(key::TS), e.ts) &&
           read_string(o.find(key::AUTHOR), e.author);
}

bool read_add(Ref o, review::Event& out) {
    // emplace makes a new event even when `out` already holds an AddEvent. This is needed: the
    // optional and defaulted readers leave a field alone when its member is missing, so values
    // from an earlier line, or from a short read that gave up half way, would otherwise show
    // through. The other read_ functions do the same.
    auto& e = out.emplace<AddEvent>();
    if (!read_common(o, e) || !read_defaulted_enum(o.find(key::KIND), review::parse_kind, e.kind) ||
        !read_optional_enum(o.find(key::SEVERITY), review::parse_severity, e.severity) ||
        !read_string(o.find(key::FILE), e.file) ||
        !read_defaulted_enum(o.find(key::SIDE), review::parse_side, e.side) ||
        !read_u32(o.find(key::LINE), e.line) || !read_u32(o.find(key::END_LINE), e.end_line) ||
        !read_string(o.find(key::BODY), e.body) ||
        !read_optional_string(o.find(key::SUGGESTION), e.suggestion) ||
        !read_anchor(o.find(key::ANCHOR), e.anchor) || !read_optional_string(o.find(key::TARGET), e.target) ||
        !read_optional_via(o.find(key::VIA), e.via)) {
        return false;
    }
    return true;
}

bool read_reply(Ref o, review::Event& out) {
    auto& e = out.emplace<ReplyEvent>();
    if (!read_common(o, e) || !read_string(o.find(key::BODY), e.body) ||
        !read_optional_via(o.find(key::VIA), e.via)) {
        return false;
    }
    return true;
}

bool read_status(Ref o, review::Event& out) {
    auto& e = out.emplace<StatusEvent>();
    if (!read_common(o, e) || !read_enum(o.find(key::STATUS), review::parse_comment_status, e.status) ||
        !read_optional_via(o.find(key::VIA), e.via)) {
        return false;
    }
    return true;
}

bool read_edit(Ref o, review::Event& out) {
    auto& e = out.emplace<EditEvent>();
    if (!read_common(o, e) || !read_optional_string(o.find(key::BODY), e.body) ||
        !read_optional_moved(o.find(key::MOVED), e.moved) ||
        !read_optional_string(o.find(key::SUGGESTION), e.suggestion) ||
        !read_optional_enum(o.find(key::SEVERITY), review::parse_severity, e.severity) ||
        !read_optional_moved(o.find(key::RANGE), e.range) || !read_optional_via(o.find(key::VIA), e.via)) {
        return false;
    }
    return true;
}

bool read_handoff(Ref o, review::Event& out) {
    auto& e = out.emplace<HandoffEvent>();
    if (!read_common(o, e) || !read_optional_string(o.find(key::NOTE), e.note) ||
        !read_optional_string(o.find(key::TREE), e.tree)) {
        return false;
    }
    return true;
}

bool read_ack(Ref o, review::Event& out) {
    auto& e = out.emplace<AckEvent>();
    return read_common(o, e) && read_optional_via(o.find(key::VIA), e.via);
}

// Lines in the writer's own form, read straight into the event: the keys in the writer's order, nothing
// between the tokens, the writer's escapes only. Such a line is always readable, so it needs no tree of
// its values and no look-up of its keys; any other line (or anything unexpected in one) is left to the
// strict reader, which then decides. So this reader accepts only what the strict one reads the same.
class WritersForm {
public:
    // Keeps pointers into `line`, which must outlive the object. `at_` only moves forward and is
    // not set back after a failure, so one object serves one read.
    explicit WritersForm(std::string_view line) : at_(line.data()), end_(line.data() + line.size()) {}

    bool read(review::Event& event, std::optional<uint64_t>& ts_us) {
        // False here means "not the writer's form", not "bad line". The event may be partly filled
        // by then, which is harmless because the strict reader replaces it.
        if (!literal("{\"op\":\"")) return false;
        bool read = false;
        if (literal("add\",")) {
            read = add(reuse<AddEvent>(event));
        } else if (literal("reply\",")) {
            read = reply(reuse<ReplyEvent>(event));
        } else if (literal("status\",")) {
            read = status(reuse<StatusEvent>(event));
        } else if (literal("edit\",")) {
            read = edit(reuse<EditEvent>(event));
        } else if (literal("handoff\",")) {
            read = handoff(reuse<HandoffEvent>(event));
        } else if (literal("ack\",")) {
            read = ack(reuse<AckEvent>(event));
        }
        if (!read) return false;
        ts_us.reset();
        if (literal(",\"ts_us\":")) {
            uint64_t n = 0;
            if (!unsigned_number(n)) return false;
            ts_us = n;
        }
        // Nothing may follow the closing brace. A line still carrying the newline that encode_line
        // adds does not match here and goes to the strict reader.
        return literal("}") && at_ == end_;
    }

private:
    // The event's alternative, kept when it is already the one (its texts' room is used again).
    template <class E>
    static E& reuse(review::Event& event) {
        // The kept event still has the previous line's values. So the functions below must
        // overwrite or reset every field, including the optional ones whose key is missing. A
        // field added to an event but not handled here would leak from one line into the next.
        if (auto* e = std::get_if<E>(&event)) return *e;
        return event.emplace<E>();
    }

    // The literals are the format's own, known when this is compiled: so is their length, and the
    // comparison is a few loads, not a call.
    template <size_t N>
    bool literal(const char (&text)[N]) {
        // N counts the literal's closing zero byte, hence N - 1. The length is checked before the
        // comparison so that it stays within the line. On a mismatch `at_` does not move, which
        // lets read() try one op after the other from the same place.
        constexpr size_t size = N - 1;
        if (static_cast<size_t>(end_ - at_) < size || std::memcmp(at_, text, size) != 0) return false;
        at_ += size;
        return true;
    }
    // A member that may be left out: its key (with the comma before it) is there or not.
    template <size_t N>
    bool has(const char (&key)[N]) {
        return literal(key);
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool string(std::string& out) {
        if (at_ == end_ || *at_ != '"') return false;
        ++at_;
        out.clear();
        // `run` marks the start of plain bytes not copied yet. They are appended in one go at the
        // next escape or at the closing quote. For a, backslash, n, b: "a" is appended, then a
        // newline, `run` moves to b, and the end appends "b".
        const char* run = at_;
        bool wide = false;
        for (;;) {
            // Plain bytes, eight at a time while none of them needs a look.
            while (end_ - at_ >= 8) {
                uint64_t word;
                std::memcpy(&word, at_, 8);
                constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
                // Sets the high bit of each zero byte. After the XOR with eight quotes (or
                // backslashes), a byte is zero just where the text has that character. A borrow
                // can also flag bytes above a real hit, but never below it, so the lowest flag is
                // right.
                auto zero = [&](uint64_t x) { return (x - ones) & ~x & highs; };
                // Four kinds of byte stop the fast loop: 0x80 and above, control characters below
                // 0x20, the quote and the backslash.
                uint64_t special = (word & highs) | ((word - ones * 0x20) & ~word & highs) |
                                   zero(word ^ (ones * '"')) | zero(word ^ (ones * '\\'));
                if (special) {
                    // The flag of byte k is bit 8k + 7, so a quote in the third byte gives 23 / 8
                    // = 2 and two plain bytes are skipped. This counts on a little-endian load,
                    // where the first byte of the text is the lowest of the word.
                    at_ += std::countr_zero(special) / 8;
                    break;
                }
                at_ += 8;
            }
            // Here `at_` is at a special byte or within the last seven bytes of the line, which
            // are then taken one at a time. Reaching the end means the closing quote never came.
            if (at_ == end_) return false;
            auto c = static_cast<unsigned char>(*at_);
            if (c == '"') break;
            if (c < 0x20) return false;
            if (c >= 0x80) {
                wide = true;
                ++at_;
                continue;
            }
            if (c != '\\') {
                ++at_;
                continue;
            }
            // The plain bytes before the backslash must go out before the decoded character does,
            // and `run` must restart after the escape; otherwise text would be lost, doubled or
            // out of order.
            out.append(run, at_);
            if (end_ - at_ < 2) return false;
            char escaped = at_[1];
            at_ += 2;
            switch (escaped) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                // Only the control characters the writer escapes so.
                if (end_ - at_ < 4 || at_[0] != '0' || at_[1] != '0') return false;
                // The first digit may only be 0 or 1, which limits the result to 0 to 31: 001b
                // gives 1 * 16 + 11 = 27. An escaped letter such as 0041 is legal JSON but not
                // this form, so it is left to the strict reader.
                int high = hex(at_[2]), low = hex(at_[3]);
                if (high < 0 || high > 1 || low < 0) return false;
                out.push_back(static_cast<char>(high * 16 + low));
                at_ += 4;
                break;
            }
            default: return false;
            }
            run = at_;
        }
        out.append(run, at_);
        ++at_;
        // Escapes stand for ASCII, so the decoded text is UTF-8 exactly when the written one is.
        return !wide || text::is_utf8(out);
    }
    bool string(std::optional<std::string>& out) { return string(out.emplace()); }

    bool unsigned_number(uint64_t& out) {
        if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
        if (*at_ == '0') {
            ++at_;
            out = 0;
            return true;  // a digit after it is no member's end, and sends the line to the strict reader
        }
        uint64_t n = 0;
        while (at_ < end_ && *at_ >= '0' && *at_ <= '9') {
            // Both steps are checked, so 18446744073709551615 is still read while
            // 18446744073709551616 gives up instead of wrapping round to 0.
            if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, uint64_t(*at_ - '0'), &n))
                return false;
            ++at_;
        }
        out = n;
        return true;
    }
    bool number(uint32_t& out) {
        uint64_t n = 0;
        if (!unsigned_number(n) || n > UINT32_MAX) return false;
        out = static_cast<uint32_t>(n);
        return true;
    }
    bool number(int64_t& out) {
        bool negative = at_ < end_ && *at_ == '-';
        if (negative) {
            ++at_;
            if (at_ == end_ || *at_ == '0') return false;  // the writer writes no "-0"
        }
        uint64_t n = 0;
        if (!unsigned_number(n)) return false;
        constexpr auto most = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        if (negative) {
            if (n > most + 1) return false;
            // The smallest int64_t has a magnitude of 9223372036854775808, one more than the
            // largest. It cannot be cast to int64_t and then negated like the others, so it has
            // its own case.
            out = n == most + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(n);
        } else {
            if (n > most) return false;
            out = static_cast<int64_t>(n);
        }
        return true;
    }
    template <class Enum>
    bool name(std::optional<Enum> (*parse)(std::string_view), Enum& out) {
        // The name is decoded into `scratch_` only to be parsed, and the next name overwrites it.
        // Using one string for all of them saves making a new one each time.
        if (!string(scratch_)) return false;
        auto e = parse(scratch_);
        if (!e) return false;
        out = *e;
        return true;
    }
    template <class Enum>
    bool name(std::optional<Enum> (*parse)(std::string_view), std::optional<Enum>& out) {
        Enum e{};
        if (!name(parse, e)) return false;
        out = e;
        return true;
    }

    bool list(std::vector<std::string>& out) {
        if (!literal("[")) return false;
        size_t n = 0;
        if (!literal("]")) {
            for (;;) {
                // Strings left from the previous line are overwritten in place before new ones are
                // added, and the resize below drops the rest. With three old items and one new,
                // out[0] is rewritten and the list shrinks to one; "[]" empties it.
                if (!string(n < out.size() ? out[n] : out.emplace_back())) return false;
                ++n;
                if (literal("]")) break;
                if (!literal(",")) return false;
            }
        }
        out.resize(n);
        return true;
    }
    bool anchor(Anchor& out) {
        // Stricter than read_anchor: "before" and "after" must be there, even when empty, because
        // the writer puts them out in any case.
        return literal("{\"lines\":") && list(out.lines) && literal(",\"before\":") && list(out.before) &&
               literal(",\"after\":") && list(out.after) && literal("}");
    }
    bool moved(std::optional<Moved>& out) {
        // An existing value is kept and filled again, so the anchor's lists and strings can reuse
        // their room.
        Moved& m = out ? *out : out.emplace();
        return literal("{\"line\":") && number(m.line) && literal(",\"end_line\":") && number(m.end_line) &&
               literal(",\"anchor\":") && anchor(m.anchor) && literal("}");
    }
    bool via(std::optional<Via>& out) {
        if (!has(",\"via\":")) {
            // Needed because the event may be a reused one: without the reset, a line with no via
            // would seem to come from the previous line's client. The same goes for the session
            // below.
            out.reset();
            return true;
        }
        Via& v = out ? *out : out.emplace();
        if (!literal("{\"client\":") || !string(v.client)) return false;
        if (has(",\"session\":")) {
            if (!string(v.session)) return false;
        } else {
            v.session.reset();
        }
        return literal("}");
    }
    // A present key must have a real value. For a null, `read` fails and the line goes to the
    // strict reader, which takes null as missing.
    template <size_t N, class T, class Read>
    bool optional(const char (&key)[N], std::optional<T>& out, Read read) {
        if (!has(key)) {
            out.reset();
            return true;
        }
        return read(out);
    }
    template <size_t N>
    bool optional_string(const char (&key)[N], std::optional<std::string>& out) {
        return optional(key, out, [&](std::optional<std::string>& s) { return string(s); });
    }
    bool optional_severity(std::optional<review::Severity>& out) {
        return optional(",\"severity\":", out,
                        [&](std::optional<review::Severity>& s) { return name(review::parse_severity, s); });
    }
    template <class E>
    bool common(E& e) {
        return literal("\"id\":") && string(e.id) && literal(",\"ts\":") && number(e.ts) &&
               literal(",\"author\":") && string(e.author);
    }

    bool add(AddEvent& e) {
        // Each literal carries the comma before its key, so the optional members can drop out
        // without a stray comma being left. After the kind comes either the severity or directly
        // the file.
        return common(e) && literal(",\"kind\":") && name(review::parse_kind, e.kind) &&
               optional_severity(e.severity) && literal(",\"file\":") && string(e.file) &&
               literal(",\"side\":") && name(review::parse_side, e.side) && literal(",\"line\":") &&
               number(e.line) && literal(",\"end_line\":") && number(e.end_line) && literal(",\"body\":") &&
               string(e.body) && optional_string(",\"suggestion\":", e.suggestion) &&
               literal(",\"anchor\":") && anchor(e.anchor) && optional_string(",\"target\":", e.target) &&
               via(e.via);
    }
    bool reply(ReplyEvent& e) { return common(e) && literal(",\"body\":") && string(e.body) && via(e.via); }
    bool status(StatusEvent& e) {
        return common(e) && literal(",\"status\":") && name(review::parse_comment_status, e.status) &&
               via(e.via);
    }
    bool edit(EditEvent& e) {
        // Wrapped in a lambda because `optional` calls its reader with the field alone, which a
        // member function does not allow.
        auto read_moved = [&](std::optional<Moved>& m) { return moved(m); };
        return common(e) && optional_string(",\"body\":", e.body) &&
               optional(",\"moved\":", e.moved, read_moved) &&
               optional_string(",\"suggestion\":", e.suggestion) && optional_severity(e.severity) &&
               optional(",\"range\":", e.range, read_moved) && via(e.via);
    }
    bool handoff(HandoffEvent& e) {
        return common(e) && optional_string(",\"note\":", e.note) && optional_string(",\"tree\":", e.tree);
    }
    bool ack(AckEvent& e) { return common(e) && via(e.via); }

    const char* at_;
    const char* end_;
    std::string scratch_;
};

}  // namespace

namespace review::fields {

bool read_string(Ref v, std::string& out) {
    auto s = v.as_string();
    if (!s) return false;
    out = *s;
    return true;
}

bool read_optional_string(Ref v, std::optional<std::string>& out) {
    if (!v || v.is_null()) return true;
    auto s = v.as_string();
    if (!s) return false;
    out = *s;
    return true;
}

bool read_optional_via(Ref v, std::optional<Via>& out) {
    if (!v || v.is_null()) return true;
    if (!v.is_object()) return false;
    Via via;
    // Looked up by text and not by key::CLIENT: the waiting files are read through this function
    // too, and the numbers hold only for a document assigned with line_keys().
    if (!read_string(v.find("client"), via.client) || !read_optional_string(v.find("session"), via.session)) {
        return false;
    }
    out = std::move(via);
    return true;
}

}  // namespace review::fields

std::string LoggedEvent::encode_line() const {
    std::string out;
    out.reserve(256);
    ObjectWriter w(out);
    // "op" must be first and "ts_us" last, since WritersForm::read looks for them there. An ack
    // with no via and no ts_us comes out as {"op":"ack","id":"a1","ts":5,"author":"x"} and a
    // newline.
    w.name("op", review::name(event.op()));
    std::visit([&](auto& e) { write_fields(w, e); }, event);
    if (ts_us) w.number("ts_us", *ts_us);
    w.close();
    out.push_back('\n');
    return out;
}

namespace review {

bool read_line(strict_json::Document& doc, std::string_view line, Event& event,
               std::optional<uint64_t>& ts_us) {
    // The length is tested first because WritersForm has no limit of its own. A longer line is
    // left for the strict reader to judge.
    if (line.size() <= strict_json::MAX_TEXT_BYTES && WritersForm(line).read(event, ts_us)) return true;
    return read_line_strictly(doc, line, event, ts_us);
}

bool read_line_strictly(strict_json::Document& doc, std::string_view line, Event& event,
                        std::optional<uint64_t>& ts_us) {
    if (!doc.assign(line, &line_keys())) return false;
    Ref root = doc.root();
    if (!root.is_object()) return false;
    // Clears what an earlier line may have left, as the short reader gives up before its own reset
    // when a field does not match. A null counts as missing, but any other value that is no
    // unsigned number refuses the line.
    ts_us.reset();
    if (Ref at = root.find(key::TS_US); at && !at.is_null()) {
        auto n = at.as_u64();
        if (!n) return false;
        ts_us = *n;
    }
    // Found by key, so "op" may stand anywhere in the object here.
    auto op_name = root.find(key::OP).as_string();
    if (!op_name) return false;
    auto op = parse_op(*op_name);
    if (!op) return false;
    switch (*op) {
    case Op::Add: return read_add(root, event);
    case Op::Reply: return read_reply(root, event);
    case Op::Status: return read_status(root, event);
    case Op::Edit: return read_edit(root, event);
    case Op::Handoff: return read_handoff(root, event);
    case Op::Ack: return read_ack(root, event);
    }
    // Reached only if `op` is none of the values above. With no default case, a compiler that
    // checks switches can point out an Op added later without its reader.
    return false;
}

}  // namespace review

std::optional<LoggedEvent> LoggedEvent::parse_line(std::string_view line) {
    // One document per thread, so that reading a log line after line reuses its storage.
    thread_local strict_json::Document doc;
    // The AddEvent is only a starting value; the reader switches to the alternative the line
    // names. As the event is new on each call, its strings have no earlier room to reuse; that
    // gain is for callers of read_line that keep one event.
    LoggedEvent out{review::AddEvent{}, std::nullopt};
    if (!review::read_line(doc, line, out.event, out.ts_us)) return std::nullopt;
    return out;
}

}  // namespace tavrine
