// The review of a branch: the events people and agents log about it, the one-line form each event takes
// in a log, and the store that appends events to the branch's log and reads every copy of it back.
// The `tavrine` command-line program writes the same files at the same time, so nothing here holds a
// lock or a cache: every append is one whole line in one write, every read goes back to the files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.h"
#include "git/repo.h"

namespace tavrine {

namespace anchor {
struct Placement;
class Lines;
}  // namespace anchor

struct Resolved;

namespace review {
struct Comment;
struct NewComment;
struct Applied;
enum class ResolveAfter : bool { No, Yes };
}  // namespace review

namespace review {

// Each enumeration is stored as its lower-case name; the declaration order is the names' order.
enum class Kind { Comment, Question, Suggestion };
enum class Severity { Info, Minor, Major, Critical };
enum class Side { New, Old };
enum class Status { Open, Resolved, Dismissed };

[[nodiscard]] std::string_view name(Kind kind);
[[nodiscard]] std::string_view name(Severity severity);
[[nodiscard]] std::string_view name(Side side);
[[nodiscard]] std::string_view name(Status status);
// The value for an exact, case-sensitive name; nothing for any other text.
[[nodiscard]] std::optional<Kind> parse_kind(std::string_view text);
[[nodiscard]] std::optional<Severity> parse_severity(std::string_view text);
[[nodiscard]] std::optional<Side> parse_side(std::string_view text);
[[nodiscard]] std::optional<Status> parse_status(std::string_view text);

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
    [[nodiscard]] static Anchor capture(std::span<const std::string_view> file, uint32_t line, uint32_t end_line);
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
    Status status = Status::Open;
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

namespace review {

// What the last hand-off of a branch left to compare the work tree with.
struct LastSent {
    enum class Kind : uint8_t {
        Never,       // no hand-off, or the review can't be read
        NoSnapshot,  // the last hand-off kept no tree, or its tree is gone
        Tree,
    };
    Kind kind = Kind::Never;
    std::string tree;  // the snapshot's full tree id, for Tree only
    bool operator==(const LastSent&) const = default;
};

}  // namespace review

// The review of one branch: where its main log and this work tree's spool copy lie. Opening one only
// computes paths; every call goes to the files again.
struct Store {
    std::string main_log;  // <common git dir>/tavrine/reviews/<log name>
    std::string branch;    // as given, or "detached"
    std::string spool;     // <work tree>/.tavrine/spool/<log name>
    Repo repo;
    // When set, the events this store's operations make carry it (hand-offs excepted), and it is the
    // last fallback of the author rule. The application opens every store without it.
    std::optional<Via> via;

    [[nodiscard]] static Store for_branch(const Repo& repo, std::string branch);
    // The store of the branch a review target is about, from the target's text form: for a three-dot
    // range a...b the branch b when refs/heads/b exists, else b without its remote's name when
    // refs/remotes/b exists; otherwise the current branch. `known_current` spares the git call when the
    // caller knows it: a branch name, or an empty inner value for a detached HEAD.
    [[nodiscard]] static Store for_target(const Repo& repo, const Target& target,
                                          std::optional<std::optional<std::string>> known_current = std::nullopt);
    // The same from a target's text form (as a log's "target" key or a command line gives it).
    [[nodiscard]] static Store for_target(const Repo& repo, std::string_view target_arg,
                                          std::optional<std::optional<std::string>> known_current = std::nullopt);

    // Appends one line for the event, with `ts_us` from the clock, to the main log; to the spool when the
    // main log is closed to this process (permission or a read-only file system).
    [[nodiscard]] Status append(const review::Event& event) const;
    // Whether an append could succeed, without writing an event (an empty log or spool may be created).
    [[nodiscard]] Status check_writable() const;
    // One encoded line (or none, for the check) to the main log, else the spool.
    [[nodiscard]] Status append_line(std::string_view line) const;
    // Every event of the main log and of each work tree's spool, de-duplicated line by line and merged
    // into one order (see review::merge). Unreadable lines are skipped; lines that are not UTF-8 are
    // skipped too and reported on standard error. Spools are read only when they are regular files that
    // git does not track (see review::LocalFolder). Fails only when the main log exists and can't be read.
    [[nodiscard]] Result<std::vector<review::Event>> events() const;
    // The snapshot of the newest hand-off in merged order; an older one is never looked at. Never fails.
    [[nodiscard]] review::LastSent last_sent() const;

    // "can't write the review: {main} ({error}) and {spool} ({error}). If an agent sandbox blocks writes,
    // allow one of these paths"
    [[nodiscard]] static Error unwritable_error(std::string_view main_log, const Error& main_error,
                                                std::string_view spool, const Error& spool_error);

    // Comments (comments.h): the fold of the events, found by unique id prefix.
    [[nodiscard]] Result<std::vector<review::Comment>> load() const;
    [[nodiscard]] Result<review::Comment> get(std::string_view prefix) const;
    [[nodiscard]] Result<review::Comment> add(const Repo& repo, const Resolved& target,
                                              const review::NewComment& comment) const;
    // `ids` stands for the ids in use and receives the new one, so a caller adding several loads once.
    [[nodiscard]] Result<review::Comment> add_with_ids(const Repo& repo, const Resolved& target,
                                                       const review::NewComment& comment,
                                                       std::vector<std::string>& ids) const;
    [[nodiscard]] Result<review::Comment> reply(const Repo& repo, std::string_view prefix, std::string body,
                                                const std::optional<std::string>& author = std::nullopt) const;
    [[nodiscard]] Result<review::Comment> set_status(const Repo& repo, std::string_view prefix,
                                                     review::Status status,
                                                     const std::optional<std::string>& author = std::nullopt) const;
    // The author of an event this store writes: the given one, else TAVRINE_AUTHOR, else the person (no
    // via) or the agent client.
    [[nodiscard]] std::string resolve_author(const Repo& repo, const std::optional<std::string>& given) const;

    // Applies a comment's suggestion to the work tree and records where its lines went (suggestion.h).
    [[nodiscard]] Result<review::Applied> apply(const Repo& repo, std::string_view prefix,
                                                review::ResolveAfter resolve) const;

    // Hands the unsent feedback to agents; the new hand-off id (feedback.h).
    [[nodiscard]] Result<std::string> handoff(const Repo& repo, const std::optional<std::string>& note,
                                              const std::optional<std::string>& author) const;
};

namespace review {

// The file name of a branch's log: ASCII letters, digits, "-", "." and "_" kept, every other byte as "%XX"
// (upper-case hex), then ".jsonl". The empty name gives ".jsonl".
[[nodiscard]] std::string log_name(std::string_view branch);

// Orders logged events: a stable sort by (ts, ts_us), an absent ts_us counting as 0; then an add that a
// reply, status or edit of the same second names and that stands later is moved just before the first
// such event. Only the last add of an id is moved.
[[nodiscard]] std::vector<Event> merge(std::vector<LoggedEvent> events);

}  // namespace review
}  // namespace tavrine
