// What the agent is shown: the hand-offs it has not acknowledged, each with the comments it touches,
// placed again on the current files; as text or as JSON.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "anchor.h"
#include "cli.h"
#include "comments.h"
#include "feedback.h"

namespace tavrine::cli {

struct CommentReport {
    review::Comment comment;              // as it stands now
    anchor::Placement place;              // its lines in the current file
    std::vector<review::Reply> replies;   // the replies this hand-off carried
    std::vector<review::Status> changes;  // the status changes it carried
};

struct HandoffReport {
    Handoff handoff;
    std::vector<CommentReport> comments;
};

// The hand-offs of the events that no ack of this client names, oldest first.
[[nodiscard]] std::vector<HandoffReport> pending(const Context& ctx, const std::vector<review::Event>& events);
// The place of a comment's lines in the current work-tree file (new side), or its recorded range.
[[nodiscard]] anchor::Placement place_now(const Repo& repo, const review::Comment& comment);

// The text with its control characters shown, not obeyed (ESC as "^[", CR as "^M", C1 controls as
// U+FFFD): what the log holds was written by agents too and must not drive the reader's terminal.
[[nodiscard]] std::string printable(std::string_view text);

[[nodiscard]] std::string render_text(const std::vector<HandoffReport>& reports);
[[nodiscard]] nlohmann::ordered_json render_json(const std::vector<HandoffReport>& reports);
[[nodiscard]] std::string render_comment_text(const review::Comment& comment, const anchor::Placement& place);
[[nodiscard]] nlohmann::ordered_json comment_json(const review::Comment& comment, const anchor::Placement& place);

// Records that this client saw the hand-offs.
[[nodiscard]] Status acknowledge(const Context& ctx, const std::vector<HandoffReport>& reports);

}  // namespace tavrine::cli
