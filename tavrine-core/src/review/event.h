// The events people and agents log about a branch's review, and the one-line form each takes in a log
// (log_line.cpp reads and writes it).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrine {

namespace anchor {
struct Placement;
class Lines;
}  // namespace anchor

namespace review {

// Each enumeration is stored as its lower-case name; the declaration order is the names' order.
enum class Kind { Comment, Question, Suggestion };
enum class Severity { Info, Minor, Major, Critical };
enum class Side { New, Old };
enum class CommentStatus { Open, Resolved, Dismissed };

[[nodiscard]] std::string_view name(Kind kind);
[[nodiscard]] std::string_view name(Severity severity);
[[nodiscard]] std::string_view name(Side side);
[[nodiscard]] std::string_view name(CommentStatus status);
// The value for an exact, case-sensitive name; nothing for any other text.
[[nodiscard]] std::optional<Kind> parse_kind(std::string_view text);
[[nodiscard]] std::optional<Severity> parse_severity(std::string_view text);
[[nodiscard]] std::optional<Side> parse_side(std::string_view text);
[[nodiscard]] std::optional<CommentStatus> parse_comment_status(std::string_view text);

}  // namespace review

// The agent client that wrote an event. An event without one was written by a person.
struct Via {
    std::string client;
    std::optional<std::string> session;
    bool operator==(const Via&) const = default;
};

// The commented lines with up to three lines directly above and below them, in file order, without line
// breaks; what lets a comment find its place again after the file changed.
struct Anchor {
    std::vector<std::string> lines;
    std::vector<std::string> before;
    std::vector<std::string> after;

    // The anchor of lines `line`..`end_line` (1-based, inclusive) of a file cut by anchor::split_lines.
    [[nodiscard]] static Anchor capture(std::span<const std::string_view> file, uint32_t line,
                                        uint32_t end_line);
    // Finds the anchored lines again in the current file, near `line`..`end_line` where they were last
    // known to stand (anchor.h).
    [[nodiscard]] anchor::Placement locate(std::span<const std::string_view> file, uint32_t line,
                                           uint32_t end_line) const;
    // The same over a file whose squashed lines were worked out once, for placing many comments.
    [[nodiscard]] anchor::Placement locate(const anchor::Lines& file, uint32_t line, uint32_t end_line) const;

    bool operator==(const Anchor&) const = default;
};

// A line range (1-based, inclusive) with the anchor taken at that place.
struct Moved {
    uint32_t line = 0;
    uint32_t end_line = 0;
    Anchor anchor;
    bool operator==(const Moved&) const = default;
};

namespace review {

// The six operations; their names are the values of a log line's "op" key.
enum class Op { Add, Reply, Status, Edit, Handoff, Ack };
[[nodiscard]] std::string_view name(Op op);
[[nodiscard]] std::optional<Op> parse_op(std::string_view text);

// Fields of each operation in the order a line carries them. `ts` is whole seconds since the epoch.

struct AddEvent {
    std::string id;
    int64_t ts = 0;
    std::string author;
    Kind kind = Kind::Comment;
    std::optional<Severity> severity;
    std::string file;
    Side side = Side::New;
    uint32_t line = 0;
    uint32_t end_line = 0;
    std::string body;
    std::optional<std::string> suggestion;
    Anchor anchor;
    std::optional<std::string> target;  // text form of the review target the comment was made on
    std::optional<Via> via;
    bool operator==(const AddEvent&) const = default;
};

struct ReplyEvent {
    std::string id;  // of the comment replied to
    int64_t ts = 0;
    std::string author;
    std::string body;
    std::optional<Via> via;
    bool operator==(const ReplyEvent&) const = default;
};

struct StatusEvent {
    std::string id;
    int64_t ts = 0;
    std::string author;
    CommentStatus status = CommentStatus::Open;
    std::optional<Via> via;
    bool operator==(const StatusEvent&) const = default;
};

struct EditEvent {
    std::string id;
    int64_t ts = 0;
    std::string author;
    std::optional<std::string> body;
    std::optional<Moved> moved;  // where the lines stand after a suggestion was applied
    std::optional<std::string> suggestion;
    std::optional<Severity> severity;
    std::optional<Moved> range;  // a new range and anchor chosen for the comment
    std::optional<Via> via;
    bool operator==(const EditEvent&) const = default;
};

// Feedback handed to agents. It has no via: hand-offs are made by the person.
struct HandoffEvent {
    std::string id;  // "h" and six hex digits
    int64_t ts = 0;
    std::string author;
    std::optional<std::string> note;
    std::optional<std::string> tree;  // snapshot tree id
    bool operator==(const HandoffEvent&) const = default;
};

// An agent picked up a hand-off.
struct AckEvent {
    std::string id;  // of the hand-off
    int64_t ts = 0;
    std::string author;
    std::optional<Via> via;
    bool operator==(const AckEvent&) const = default;
};

// One logged change to a review. The alternatives are in the order of `Op`.
struct Event : std::variant<AddEvent, ReplyEvent, StatusEvent, EditEvent, HandoffEvent, AckEvent> {
    using variant::variant;

    [[nodiscard]] Op op() const { return static_cast<Op>(index()); }
    // The id every operation carries: the comment's for add, reply, status and edit, the hand-off's for
    // handoff and ack.
    [[nodiscard]] const std::string& id() const;
    [[nodiscard]] int64_t ts() const;
    [[nodiscard]] const std::string& author() const;
    // The writing agent client; nullptr for a person's event and always for a hand-off.
    [[nodiscard]] const Via* via() const;
    bool operator==(const Event&) const = default;
};

}  // namespace review

// One line of a review log: an event and the microseconds since the epoch at which it was appended
// (always set by this writer; older or foreign lines may lack it).
struct LoggedEvent {
    review::Event event;
    std::optional<uint64_t> ts_us;

    // The line's bytes, ending in exactly one "\n": compact JSON, keys in field order, absent optional
    // fields left out, "ts_us" last.
    [[nodiscard]] std::string encode_line() const;
    // The event of one line (without its line break), or nothing when the line breaks any rule of the
    // format: a duplicate key, a wrong type or width, an unknown op or enumeration name, a missing field.
    // Keys the op does not know are ignored.
    [[nodiscard]] static std::optional<LoggedEvent> parse_line(std::string_view line);

    bool operator==(const LoggedEvent&) const = default;
};

}  // namespace tavrine
