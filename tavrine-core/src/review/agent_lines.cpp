/*
 * Turns spool lines into agent events and words the warnings for refused ones. take_spool_line
 * judges each line alone, while edits_own_comment compares an edit with the add it refers to.
 */
#include "review/agent_lines.h"

#include <fmt/format.h>

#include "review/log_line.h"

namespace tavrine::review {

SpoolLine take_spool_line(strict_json::Document& doc, std::string_view line) {
    SpoolLine out;
    Event event;
    std::optional<uint64_t> ts_us;
    // An unreadable line leaves both fields empty, which is not a refusal.
    if (!read_line(doc, line, event, ts_us)) return out;
    // Tested before via, so a hand-off that names no agent is reported as Handoff.
    if (event.op() == Op::Handoff) {
        out.refused = SpoolRefusal::Handoff;
        return out;
    }
    const Via* via = event.via();
    if (!via) {
        out.refused = SpoolRefusal::NoAgent;
        return out;
    }
    std::string client = via->client;
    std::visit([&](auto& e) { e.author = client; }, static_cast<Event::variant&>(event));
    // Encoded after the author is set and before the event is moved, so text and event agree.
    std::string text = LoggedEvent{event, ts_us}.encode_line();
    text.pop_back();
    out.taken = AgentLine{std::move(event), ts_us, std::move(text)};
    return out;
}

bool edits_own_comment(const Event& edit, const Event* add) {
    // Events other than edits pass; an edit without a known add is refused.
    if (edit.op() != Op::Edit) return true;
    if (!add || add->op() != Op::Add || !add->via() || !edit.via()) return false;
    return add->via()->client == edit.via()->client;
}

std::string spool_warning(SpoolRefusal why, size_t count, std::string_view path, uint32_t first) {
    bool one = count == 1;
    std::string_view what;
    switch (why) {
    case SpoolRefusal::NoAgent: what = one ? "names no agent" : "name no agent"; break;
    case SpoolRefusal::Handoff:
        what = one ? "hands feedback off, which only the person does"
                   : "hand feedback off, which only the person does";
        break;
    case SpoolRefusal::OthersComment:
        what = one ? "edits a comment another wrote" : "edit comments others wrote";
        break;
    }
    return fmt::format("skipped {} line{} of {} that {} (first: line {})", count, one ? "" : "s", path, what,
                       first);
}

}  // namespace tavrine::review
