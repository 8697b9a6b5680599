/*
 * Works out which hand-offs a client has not acknowledged, prints them as text or JSON, and
 * records the acknowledgement. pending() folds the whole event list into comments, places each one
 * on the file as it is now, and attaches the replies and status changes of that hand-off; the
 * render functions only format its result, and acknowledge() appends the events that make a later
 * pending() skip those hand-offs. The text output passes stored strings through printable(),
 * because they end up on a terminal, while the JSON carries them unchanged.
 */
#include "report.h"

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <set>

#include <fmt/format.h>

#include "diff/model.h"
#include "git/objects.h"
#include "review/spool.h"
#include "text/text.h"

namespace tavrine::cli {
namespace {

// Takes seconds since the epoch and drops the odd seconds: 90 gives "1970-01-01 00:01 UTC". A time
// whose year does not fit std::tm is printed as the bare number.
std::string utc(int64_t ts) {
    std::time_t t = static_cast<std::time_t>(ts);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return std::to_string(ts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M UTC", &tm);
    return buffer;
}

std::string place_text(const review::Comment& c, const Place& place) {
    std::string range = place.line == place.end_line ? fmt::format("{}", place.line)
                                                     : fmt::format("{}-{}", place.line, place.end_line);
    std::string where = fmt::format("{}:{}", printable(c.file), range);
    if (c.side == review::Side::Old) where += " (old side)";
    // Tested before the outcome, since place_now leaves the outcome at Lost for a file that is too
    // large, and the reader would be told that the code changed.
    if (place.too_large) {
        where += " (the file is too large to place the comment)";
    } else if (place.outcome == anchor::Outcome::Lost) {
        where += " (the code changed since)";
    }
    return where;
}

// Splits before calling printable(), which would turn a newline into "^J". The prefix goes on
// every line, so a note of two lines shows "Note: " twice.
void indent(std::string& out, std::string_view prefix, std::string_view body) {
    for (auto line : anchor::split_lines(body)) {
        out += prefix;
        out += printable(line);
        out += '\n';
    }
}

nlohmann::ordered_json via_json(const std::optional<Via>& via) {
    if (!via) return nullptr;
    nlohmann::ordered_json v;
    v["client"] = via->client;
    if (via->session) v["session"] = *via->session;
    return v;
}

nlohmann::ordered_json reply_json(const review::Reply& r) {
    return {{"author", r.author}, {"body", r.body}, {"ts", r.ts}, {"via", via_json(r.via)}};
}

// The code point of one valid UTF-8 sequence.
char32_t decode(std::string_view sequence) {
    // The cast to unsigned char keeps a byte such as 0xC2 from being sign-extended where char is
    // signed. Example: C2 9B gives 0x02 << 6 | 0x1B = 0x9B. An empty sequence must not get here;
    // printable() handles length 0 first.
    auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[k])); };
    switch (sequence.size()) {
    case 1: return byte(0);
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
        return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

// Characters that reorder, break or hide the text around them without showing themselves: the bidi
// embeddings, overrides and isolates, the line and paragraph separators, and the zero-width ones.
bool invisible(char32_t c) {
    // The first range includes the zero-width joiner U+200D, so a joined emoji is printed as its
    // parts with <U+200D> between them.
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || c == 0x2060 ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string_view outcome_name(anchor::Outcome o) {
    switch (o) {
    case anchor::Outcome::InPlace: return "in_place";
    case anchor::Outcome::Relocated: return "relocated";
    case anchor::Outcome::Lost: return "lost";
    }
    // Reached only for a value outside the enum; the switch has no default, so compilers can warn
    // when an outcome is added without a name.
    return "lost";
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t bad = 0;
        size_t length = text::sequence_length(text, i, bad);
        if (length == 0) {
            // A terminal not set to UTF-8 takes a lone byte 0x9B as the start of a control sequence.
            out += "\uFFFD";
            // The loop advances only by what sequence_length stored in bad, the length of the
            // malformed part.
            i += bad;
            continue;
        }
        char32_t code = decode(text.substr(i, length));
        if (code == '\t' || (code >= 0x20 && code < 0x7F) || (code > 0x9F && !invisible(code))) {
            out.append(text.substr(i, length));
        } else if (code < 0x20 || code == 0x7F) {
            out += '^';
            // Caret notation: escape, 0x1B, becomes 0x5B, so "^[", and a carriage return becomes
            // "^M". Tab was let through above.
            out += static_cast<char>(code == 0x7F ? '?' : code + 0x40);
        } else if (code <= 0x9F) {
            out += "\uFFFD";  // a C1 control, such as the one-byte escape sequence introducer
        } else {
            out += fmt::format("<U+{:04X}>", static_cast<uint32_t>(code));
        }
        i += length;
    }
    return out;
}

Place place_now(const Repo& repo, const review::Comment& comment) {
    Place recorded{{comment.line, comment.end_line, anchor::Outcome::InPlace}};
    // The work tree holds the new side only, so an old-side comment keeps its recorded lines.
    if (comment.side == review::Side::Old) return recorded;
    // From here every early return means the file could not be searched: recorded lines, marked
    // Lost.
    recorded.outcome = anchor::Outcome::Lost;
    // The size is looked at before a byte is read, and the read stops past the limit all the same, for a
    // file that grows meanwhile: a comment on a huge log or data file must not take it into memory.
    auto full = repo.checked_worktree_path(comment.file);
    struct stat st {};
    if (full && ::stat(full->c_str(), &st) == 0 &&
        static_cast<uint64_t>(st.st_size) > diff::UNTRACKED_LIMIT) {
        recorded.too_large = true;
        return recorded;
    }
    // One byte more than the limit is asked for, so that a file of exactly the limit is still
    // placed and a longer one can be told apart.
    auto bytes = objects::read_worktree_head(repo, comment.file, diff::UNTRACKED_LIMIT + 1);
    if (!bytes) return recorded;
    if (bytes->size() > diff::UNTRACKED_LIMIT) {
        recorded.too_large = true;
        return recorded;
    }
    // Declared outside the branch because text may point into it until locate() is done.
    std::string decoded;
    std::string_view text = *bytes;
    if (!text::is_utf8(text)) text = decoded = text::lossy_utf8(*bytes);
    return {comment.anchor.locate(anchor::split_lines(text), comment.line, comment.end_line)};
}

// The hand-offs this client acknowledged.
std::set<std::string> acked_by(const Context& ctx, const std::vector<review::Event>& events) {
    std::set<std::string> acked;
    for (auto& event : events) {
        auto* ack = std::get_if<review::AckEvent>(&event);
        // Only the client name is compared, so sessions of one client share what they have seen;
        // an acknowledgement without via counts for nobody.
        if (ack && ack->via && ack->via->client == ctx.via.client) acked.insert(ack->id);
    }
    return acked;
}

// Answers without folding events or reading files, unlike pending().
bool has_pending(const Context& ctx, const std::vector<review::Event>& events) {
    auto acked = acked_by(ctx, events);
    for (auto& event : events) {
        if (event.op() == review::Op::Handoff && !acked.contains(event.id())) return true;
    }
    return false;
}

std::vector<HandoffReport> pending(const Context& ctx, const std::vector<review::Event>& events) {
    auto acked = acked_by(ctx, events);
    auto comments = review::fold(events);
    // Points into comments, which must not change while this map is in use.
    std::map<std::string, const review::Comment*> by_id;
    for (auto& c : comments) by_id[c.id] = &c;

    std::vector<HandoffReport> out;
    for (auto& handoff : feedback::handoffs(events)) {
        if (acked.contains(handoff.id)) continue;
        HandoffReport report{handoff, {}};
        std::map<std::string, size_t> slot;
        for (auto& event : handoff.events) {
            auto found = by_id.find(event.id());
            if (found == by_id.end()) continue;
            // Gives each comment one entry per hand-off, in order of first appearance: events on
            // A, B, A yield slots 0, 1 and 0 again. Indexes are kept because push_back may move
            // the entries.
            auto [it, fresh] = slot.try_emplace(event.id(), report.comments.size());
            if (fresh) {
                auto& c = *found->second;
                report.comments.push_back({c, place_now(ctx.repo, c), {}, {}});
            }
            auto& entry = report.comments[it->second];
            if (auto* reply = std::get_if<review::ReplyEvent>(&event)) {
                entry.replies.push_back({reply->author, reply->body, reply->via, reply->ts});
            } else if (auto* status = std::get_if<review::StatusEvent>(&event)) {
                entry.changes.push_back(status->status);
            }
        }
        // Added even without comments, so that a hand-off with only a note is shown and can be
        // acknowledged.
        out.push_back(std::move(report));
    }
    return out;
}

std::string render_comment_text(const review::Comment& c, const Place& place) {
    std::string out = fmt::format("#{} {}", printable(c.id), review::name(c.kind));
    if (c.severity) out += fmt::format(" ({})", review::name(*c.severity));
    out += fmt::format(" {} [{}] by {}\n", place_text(c, place), review::name(c.status), printable(c.author));
    for (auto& line : c.code) out += "  > " + printable(line) + "\n";
    indent(out, "  ", c.body);
    if (c.suggestion) {
        out += "  Suggested replacement:\n";
        indent(out, "    ", *c.suggestion);
        // An empty suggestion means deleting the lines; an absent one prints nothing.
        if (c.suggestion->empty()) out += "    (remove these lines)\n";
    }
    return out;
}

nlohmann::ordered_json comment_json(const review::Comment& c, const Place& place) {
    nlohmann::ordered_json j;
    j["id"] = c.id;
    j["kind"] = review::name(c.kind);
    // Absent values are written as null, so the key is there in every comment and a null
    // suggestion differs from an empty one.
    j["severity"] = c.severity ? nlohmann::ordered_json(review::name(*c.severity)) : nlohmann::ordered_json();
    j["status"] = review::name(c.status);
    j["author"] = c.author;
    j["file"] = c.file;
    j["side"] = review::name(c.side);
    j["line"] = place.line;
    j["end_line"] = place.end_line;
    // A file that is too large also reads "lost" here; only the text output tells the two apart.
    j["placement"] = outcome_name(place.outcome);
    j["code"] = c.code;
    j["body"] = c.body;
    j["suggestion"] = c.suggestion ? nlohmann::ordered_json(*c.suggestion) : nlohmann::ordered_json();
    j["replies"] = nlohmann::ordered_json::array();
    for (auto& r : c.replies) j["replies"].push_back(reply_json(r));
    return j;
}

std::string render_text(const std::vector<HandoffReport>& reports) {
    if (reports.empty()) return "Nothing new.\n";
    std::string out;
    for (auto& report : reports) {
        auto& h = report.handoff;
        out += fmt::format("Hand-off {} from {}, {}\n", printable(h.id), printable(h.author), utc(h.ts));
        if (h.note) indent(out, "Note: ", *h.note);
        if (report.comments.empty()) out += "(no comments: the note is all)\n";
        for (auto& entry : report.comments) {
            out += "\n" + render_comment_text(entry.comment, entry.place);
            for (auto& r : entry.replies) {
                out += fmt::format("  Reply from {}:\n", printable(r.author));
                indent(out, "    ", r.body);
            }
            for (auto status : entry.changes)
                out += fmt::format("  Status set to {}\n", review::name(status));
        }
        out += "\n";
    }
    return out;
}

nlohmann::ordered_json render_json(const std::vector<HandoffReport>& reports) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (auto& report : reports) {
        nlohmann::ordered_json h;
        h["id"] = report.handoff.id;
        h["author"] = report.handoff.author;
        h["ts"] = report.handoff.ts;
        h["note"] =
            report.handoff.note ? nlohmann::ordered_json(*report.handoff.note) : nlohmann::ordered_json();
        h["comments"] = nlohmann::ordered_json::array();
        for (auto& entry : report.comments) {
            auto c = comment_json(entry.comment, entry.place);
            // "replies" holds the comment's whole thread, "new_replies" just those of this
            // hand-off.
            c["new_replies"] = nlohmann::ordered_json::array();
            for (auto& r : entry.replies) c["new_replies"].push_back(reply_json(r));
            c["status_changes"] = nlohmann::ordered_json::array();
            for (auto s : entry.changes) c["status_changes"].push_back(review::name(s));
            h["comments"].push_back(std::move(c));
        }
        list.push_back(std::move(h));
    }
    return {{"handoffs", std::move(list)}};
}

// Works from the reports, not the events, so a hand-off that arrived after pending() stays unseen.
Status acknowledge(const Context& ctx, const std::vector<HandoffReport>& reports) {
    auto store = ctx.store();
    std::string author = store.resolve_author(ctx.repo, std::nullopt);
    for (auto& report : reports) {
        // Returns at the first failure; acknowledgements already appended stay, and the remaining
        // hand-offs are still pending.
        TRY(store.append(review::AckEvent{report.handoff.id, review::now(), author, ctx.via}));
    }
    return {};
}

}  // namespace tavrine::cli
