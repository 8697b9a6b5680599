// The rule for lines that come from a spool. A spool lies in the work tree, which an agent's sandbox may
// write while it may not write the git folder: so whatever a spool holds was written by an agent, by
// where it comes from, whatever author it names. A spool line is taken only as an agent's event: one
// without `via` is skipped, its author is the agent it names (the via's client), an edit changes only a
// comment that agent made, and a hand-off (the person's act) is never taken. Both readers of spools
// apply it: Store::events and review::fold_spools, which moves spool lines into the main log as taken
// (their author rewritten), so that once there they still say who wrote them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "review/event.h"
#include "text/strict_json.h"

namespace tavrine::review {

enum class SpoolRefusal : uint8_t {
    NoAgent,        // no via: nothing says which agent wrote it
    Handoff,        // only the person hands feedback off
    OthersComment,  // an edit of a comment the agent did not make
};

// A spool line as taken: the event with its author set to the agent, and the line that says so (the
// event encoded again, without its line break).
struct AgentLine {
    Event event;
    std::optional<uint64_t> ts_us;
    std::string text;
};

// The spool line read and taken, or why it is refused; nothing at all when it is no readable line of the
// format. The edit rule needs the comment's add and is checked apart (edits_own_comment).
struct SpoolLine {
    std::optional<AgentLine> taken;
    std::optional<SpoolRefusal> refused;
};
[[nodiscard]] SpoolLine take_spool_line(strict_json::Document& doc, std::string_view line);

// Whether an edit from a spool may change the comment whose add is `add` (nullptr when no add of that id
// is known): only when that comment came from the same agent client.
[[nodiscard]] bool edits_own_comment(const Event& edit, const Event* add);

// The warning for `count` skipped lines of the file at `path`, the first at line `first`:
// "skipped 2 lines of <path> that name no agent (first: line 3)".
[[nodiscard]] std::string spool_warning(SpoolRefusal why, size_t count, std::string_view path,
                                        uint32_t first);

}  // namespace tavrine::review
