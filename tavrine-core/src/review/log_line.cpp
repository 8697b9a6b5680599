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
    if (!read_list(v.find("lines"), out.lines)) return false;
    // "before" and "after" may be missing (empty), but not null.
    if (Ref b = v.find("before"); b && !read_list(b, out.before)) return false;
    if (Ref a = v.find("after"); a && !read_list(a, out.after)) return false;
    return true;
}

bool read_optional_moved(Ref v, std::optional<Moved>& out) {
    if (!v || v.is_null()) return true;
    if (!v.is_object()) return false;
    Moved m;
    if (!read_u32(v.find("line"), m.line) || !read_u32(v.find("end_line"), m.end_line) ||
        !read_anchor(v.find("anchor"), m.anchor)) {
        return false;
    }
    out = std::move(m);
    return true;
}

// The fields every op starts with.
template <class E>
bool read_common(Ref o, E& e) {
    return read_string(o.find("id"), e.id) && read_i64(o.find("ts"), e.ts) &&
           read_string(o.find("author"), e.author);
}

bool read_add(Ref o, review::Event& out) {
    auto& e = out.emplace<AddEvent>();
    if (!read_common(o, e) || !read_defaulted_enum(o.find("kind"), review::parse_kind, e.kind) ||
        !read_optional_enum(o.find("severity"), review::parse_severity, e.severity) ||
        !read_string(o.find("file"), e.file) ||
        !read_defaulted_enum(o.find("side"), review::parse_side, e.side) ||
        !read_u32(o.find("line"), e.line) || !read_u32(o.find("end_line"), e.end_line) ||
        !read_string(o.find("body"), e.body) || !read_optional_string(o.find("suggestion"), e.suggestion) ||
        !read_anchor(o.find("anchor"), e.anchor) || !read_optional_string(o.find("target"), e.target) ||
        !read_optional_via(o.find("via"), e.via)) {
        return false;
    }
    return true;
}

bool read_reply(Ref o, review::Event& out) {
    auto& e = out.emplace<ReplyEvent>();
    if (!read_common(o, e) || !read_string(o.find("body"), e.body) ||
        !read_optional_via(o.find("via"), e.via)) {
        return false;
    }
    return true;
}

bool read_status(Ref o, review::Event& out) {
    auto& e = out.emplace<StatusEvent>();
    if (!read_common(o, e) || !read_enum(o.find("status"), review::parse_comment_status, e.status) ||
        !read_optional_via(o.find("via"), e.via)) {
        return false;
    }
    return true;
}

bool read_edit(Ref o, review::Event& out) {
    auto& e = out.emplace<EditEvent>();
    if (!read_common(o, e) || !read_optional_string(o.find("body"), e.body) ||
        !read_optional_moved(o.find("moved"), e.moved) ||
        !read_optional_string(o.find("suggestion"), e.suggestion) ||
        !read_optional_enum(o.find("severity"), review::parse_severity, e.severity) ||
        !read_optional_moved(o.find("range"), e.range) || !read_optional_via(o.find("via"), e.via)) {
        return false;
    }
    return true;
}

bool read_handoff(Ref o, review::Event& out) {
    auto& e = out.emplace<HandoffEvent>();
    if (!read_common(o, e) || !read_optional_string(o.find("note"), e.note) ||
        !read_optional_string(o.find("tree"), e.tree)) {
        return false;
    }
    return true;
}

bool read_ack(Ref o, review::Event& out) {
    auto& e = out.emplace<AckEvent>();
    return read_common(o, e) && read_optional_via(o.find("via"), e.via);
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
    if (!doc.assign(line)) return false;
    Ref root = doc.root();
    if (!root.is_object()) return false;
    ts_us.reset();
    if (Ref at = root.find("ts_us"); at && !at.is_null()) {
        auto n = at.as_u64();
        if (!n) return false;
        ts_us = *n;
    }
    auto op_name = root.find("op").as_string();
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
