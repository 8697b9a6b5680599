// What the agent is shown: the hand-offs it has not acknowledged, each with the comments it touches,
// placed again on the current files; as text or as JSON.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context.h"
#include "review/anchor.h"
#include "review/comments.h"
#include "review/feedback.h"

namespace tavrine::cli {

// Where a comment's lines stand in the current file. A file past diff::UNTRACKED_LIMIT (one the diff
// view shows as too large, too) is not searched: the recorded range, lost, with `too_large` set.
struct Place : anchor::Placement {
    bool too_large = false;
};

struct CommentReport {
    review::Comment comment;                     // as it stands now
    Place place;                                 // its lines in the current file
    std::vector<review::Reply> replies;          // the replies this hand-off carried
    std::vector<review::CommentStatus> changes;  // the status changes it carried
};

struct HandoffReport {
    Handoff handoff;
    std::vector<CommentReport> comments;
};

// The hand-offs of the events that no ack of this client names, oldest first.
[[nodiscard]] std::vector<HandoffReport> pending(const Context& ctx,
                                                 const std::vector<review::Event>& events);
// Whether the events hold a hand-off that no ack of this client names: what `pending` would report,
// without placing any comment.
[[nodiscard]] bool has_pending(const Context& ctx, const std::vector<review::Event>& events);
// The place of a comment's lines in the current work-tree file (new side), or its recorded range.
[[nodiscard]] Place place_now(const Repo& repo, const review::Comment& comment);

// The text with its control characters shown, not obeyed (ESC as "^[", CR as "^M", C1 controls and bytes
// that are not UTF-8 as U+FFFD, bidi controls, line separators and zero-width characters as "<U+202E>"):
// what the log, the command line and file names hold was written by others too and must neither drive
// the reader's terminal nor show the reader text other than what is there.
[[nodiscard]] std::string printable(std::string_view text);

[[nodiscard]] std::string render_text(const std::vector<HandoffReport>& reports);
[[nodiscard]] nlohmann::ordered_json render_json(const std::vector<HandoffReport>& reports);
[[nodiscard]] std::string render_comment_text(const review::Comment& comment, const Place& place);
[[nodiscard]] nlohmann::ordered_json comment_json(const review::Comment& comment, const Place& place);

// Records that this client saw the hand-offs.
[[nodiscard]] Status acknowledge(const Context& ctx, const std::vector<HandoffReport>& reports);

}  // namespace tavrine::cli
