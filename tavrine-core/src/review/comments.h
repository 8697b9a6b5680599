// Review comments: what a branch's events fold into, the short ids that name them, and the author rule
// every event writer of the store follows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "review/review.h"

namespace tavrine::review {

struct Reply {
    std::string author;
    std::string body;
    std::optional<Via> via;
    int64_t ts = 0;
    bool operator==(const Reply&) const = default;
};

struct Comment {
    std::string id;
    std::string author;
    std::string file;  // relative to the work tree
    std::string body;
    std::vector<Reply> replies;
    Anchor anchor;                  // as last recorded
    std::vector<std::string> code;  // the commented lines as last recorded
    std::optional<std::string> suggestion;
    std::optional<std::string> target;
    std::optional<Via> via;
    int64_t ts = 0;
    uint32_t line = 0;  // 1-based, inclusive, on `side`
    uint32_t end_line = 0;
    Side side = Side::New;
    Kind kind = Kind::Comment;
    CommentStatus status = CommentStatus::Open;
    std::optional<Severity> severity;
    bool operator==(const Comment&) const = default;
};

struct NewComment {
    std::string file;
    std::string body;
    std::optional<std::string> suggestion;
    std::optional<std::string> author;
    uint32_t line = 0;
    std::optional<uint32_t> end_line;  // none: a one-line comment
    Side side = Side::New;
    std::optional<Kind> kind;
    std::optional<Severity> severity;
};

// The comments the events fold into, in the order of their first add.
[[nodiscard]] std::vector<Comment> fold(std::span<const Event> events);
// The same, taking the events apart: their texts move into the comments.
[[nodiscard]] std::vector<Comment> fold(std::vector<Event>&& events);
// Applies one reply, status or edit event to the comment it names, as the fold does; an add, a hand-off
// or an ack changes nothing.
void update(Comment& comment, const Event& event);
// Six lower-case hex digits, never a prefix of an id in use nor prefixed by one.
[[nodiscard]] std::string new_id(std::span<const std::string> in_use);

}  // namespace tavrine::review
