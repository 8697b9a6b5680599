/*
 * Turns a waiting record into one line of JSON and back; parse hands out a record only once every
 * field has been read, so a failure midway drops what was filled in.
 */
#include "review/waiting.h"

#include <nlohmann/json.hpp>

#include "review/log_line.h"

namespace tavrine {

std::optional<Waiting> Waiting::parse(std::string_view bytes) {
    auto parsed = strict_json::Document::parse(bytes);
    if (!parsed) return std::nullopt;
    strict_json::Ref doc = parsed->root();
    if (!doc.is_object()) return std::nullopt;

    Waiting out;
    auto pid_value = doc.find("pid").as_u32();
    auto since_value = doc.find("since").as_i64();
    if (!pid_value || !since_value || !review::fields::read_string(doc.find("author"), out.author) ||
        !review::fields::read_string(doc.find("branch"), out.branch) ||
        !review::fields::read_optional_via(doc.find("via"), out.via)) {
        return std::nullopt;
    }
    out.pid = *pid_value;
    out.since = *since_value;
    return out;
}

std::string Waiting::encode() const {
    // The ordered type keeps keys as inserted; plain json would sort them.
    nlohmann::ordered_json doc;
    doc["author"] = author;
    if (via) {
        nlohmann::ordered_json v;
        v["client"] = via->client;
        if (via->session) v["session"] = *via->session;
        doc["via"] = std::move(v);
    }
    doc["branch"] = branch;
    doc["pid"] = pid;
    doc["since"] = since;
    // Indent -1 keeps everything on one line, and replace writes U+FFFD for invalid UTF-8, where
    // the default handler would throw.
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace tavrine
