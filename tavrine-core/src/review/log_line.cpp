// One review log line: the exact writer and the strict reader of a LoggedEvent.
#include "review/log_line.h"

#include <fmt/format.h>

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
    explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
    void close() { out_.push_back('}'); }

    void string(std::string_view key, std::string_view value) {
        start(key);
        strict_json::write_string(out_, value);
    }
    void optional_string(std::string_view key, const std::optional<std::string>& value) {
        if (value) string(key, *value);
    }
    void name(std::string_view key, std::string_view value) { string(key, value); }
    template <class Enum>
    void name(std::string_view key, const std::optional<Enum>& value) {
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
    return !v || read_enum(v, parse, out);
}

template <class Enum>
bool read_optional_enum(Ref v, std::optional<Enum> (*parse)(std::string_view), std::optional<Enum>& out) {
    if (!v || v.is_null()) return true;
    Enum e{};
    if (!read_enum(v, parse, e)) return false;
    out = e;
    return true;
}

bool read_list(Ref v, std::vector<std::string>& out) {
    if (!v.is_array()) return false;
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
    if (!doc.assign(line, &line_keys())) return false;
    Ref root = doc.root();
    if (!root.is_object()) return false;
    ts_us.reset();
    if (Ref at = root.find(key::TS_US); at && !at.is_null()) {
        auto n = at.as_u64();
        if (!n) return false;
        ts_us = *n;
    }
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
    return false;
}

}  // namespace review

std::optional<LoggedEvent> LoggedEvent::parse_line(std::string_view line) {
    // One document per thread, so that reading a log line after line reuses its storage.
    thread_local strict_json::Document doc;
    LoggedEvent out{review::AddEvent{}, std::nullopt};
    if (!review::read_line(doc, line, out.event, out.ts_us)) return std::nullopt;
    return out;
}

}  // namespace tavrine
