// Folder review/: the review log and its lines, the store, spools, comments, anchors, suggestions, hand-offs,
// waiting files.
// It may include text/, process/, git/, diff/, staging/.
//
// The review of a branch: the store that appends events (event.h) to the branch's log and reads every
// copy of it back.
// The `tavrine` command-line program writes the same files at the same time, so nothing here holds a
// lock or a cache: every append is one whole line in one write, every read goes back to the files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "git/repo.h"
#include "git/target.h"
#include "review/event.h"

namespace tavrine {

namespace review {
struct Comment;
struct NewComment;
struct Applied;
enum class ResolveAfter : bool { No, Yes };

// A recorded hand-off. Agents see it whatever `problem` says; `problem` is what went wrong after it was
// recorded, for the caller to show: the ref that keeps the files sent could not be written, so git may
// prune them, and comparing with this send then finds no snapshot.
struct HandedOff {
    std::string id;  // "h" and six hex digits
    std::optional<Error> problem;
};

// What the last hand-off of a branch left to compare the work tree with.
using LastSent = target::LastSent;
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
    [[nodiscard]] static Store for_target(
        const Repo& repo, const Target& target,
        std::optional<std::optional<std::string>> known_current = std::nullopt);
    // The same from a target's text form (as a log's "target" key or a command line gives it).
    [[nodiscard]] static Store for_target(
        const Repo& repo, std::string_view target_arg,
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
    // skipped too, and one warning per file that had any is added to `warnings` when given ("skipped 2
    // lines of <path> that are not valid UTF-8 (first: line 3)"; the path is outside text, to be escaped
    // where it is shown). Spools are read only when they are regular files that git does not track (see
    // review::LocalFolder). Fails only when the main log exists and can't be read.
    [[nodiscard]] Result<std::vector<review::Event>> events(
        std::vector<std::string>* warnings = nullptr) const;
    // The snapshot of the newest hand-off in merged order; an older one is never looked at. Never fails.
    [[nodiscard]] review::LastSent last_sent() const;

    // "can't write the review: {main} ({error}) and {spool} ({error}). If an agent sandbox blocks writes,
    // allow one of these paths"
    [[nodiscard]] static Error unwritable_error(std::string_view main_log, const Error& main_error,
                                                std::string_view spool, const Error& spool_error);

    // Comments (comments.h): the fold of the events, found by unique id prefix. Each call below that
    // takes no comments reads the review once; a caller that does several things reads once itself
    // (events or load) and passes what it read.
    [[nodiscard]] Result<std::vector<review::Comment>> load() const;
    // The comments of one status, as load() folds them, with the warnings of events(). The lines of
    // the other comments are only checked and ordered, not kept, so a long review whose comments are
    // mostly settled lists its open ones in a fraction of a full read.
    [[nodiscard]] Result<std::vector<review::Comment>> load_with_status(
        review::CommentStatus status, std::vector<std::string>* warnings = nullptr) const;
    [[nodiscard]] Result<review::Comment> get(std::string_view prefix) const;
    // The comment of a unique id prefix among comments already loaded.
    [[nodiscard]] Result<review::Comment> find(std::span<const review::Comment> comments,
                                               std::string_view prefix) const;
    [[nodiscard]] Result<review::Comment> add(const Repo& repo, const Resolved& target,
                                              const review::NewComment& comment) const;
    // `ids` stands for the ids in use and receives the new one, so a caller adding several loads once.
    [[nodiscard]] Result<review::Comment> add_with_ids(const Repo& repo, const Resolved& target,
                                                       const review::NewComment& comment,
                                                       std::vector<std::string>& ids) const;
    [[nodiscard]] Result<review::Comment> reply(
        const Repo& repo, std::string_view prefix, std::string body,
        const std::optional<std::string>& author = std::nullopt) const;
    [[nodiscard]] Result<review::Comment> set_status(
        const Repo& repo, std::string_view prefix, review::CommentStatus status,
        const std::optional<std::string>& author = std::nullopt) const;
    // The same two on a comment already found: the comment with the new event, as this store wrote it
    // (what others appended meanwhile is not read).
    [[nodiscard]] Result<review::Comment> reply(
        const Repo& repo, const review::Comment& comment, std::string body,
        const std::optional<std::string>& author = std::nullopt) const;
    [[nodiscard]] Result<review::Comment> set_status(
        const Repo& repo, const review::Comment& comment, review::CommentStatus status,
        const std::optional<std::string>& author = std::nullopt) const;
    // The author of an event this store writes: the given one, else TAVRINE_AUTHOR, else the person (no
    // via) or the agent client.
    [[nodiscard]] std::string resolve_author(const Repo& repo, const std::optional<std::string>& given) const;

    // Applies a comment's suggestion to the work tree and records where its lines went (suggestion.h).
    [[nodiscard]] Result<review::Applied> apply(const Repo& repo, std::string_view prefix,
                                                review::ResolveAfter resolve) const;

    // Hands the unsent feedback to agents (feedback.h). Fails only when the hand-off was not recorded.
    [[nodiscard]] Result<review::HandedOff> handoff(const Repo& repo, const std::optional<std::string>& note,
                                                    const std::optional<std::string>& author) const;
};

namespace review {

// The longest line a store appends. A reader takes lines of up to strict_json::MAX_TEXT_BYTES (2 GiB)
// and refuses longer ones whole, so an event past that would be reported as recorded and then never
// read. Every read of a review goes through each log whole, so the store stops far below: 16 MiB holds
// any comment or reply a person or an agent writes and a suggestion that replaces a large block.
inline constexpr size_t LONGEST_LINE = 16 * 1024 * 1024;

// The file name of a branch's log: ASCII letters, digits, "-", "." and "_" kept, every other byte as "%XX"
// (upper-case hex), then ".jsonl". The empty name gives ".jsonl".
[[nodiscard]] std::string log_name(std::string_view branch);

// The last hand-off of each branch's review in this repository, for resolving a target that compares
// with it (Target::resolve_with).
[[nodiscard]] target::LastSentOf last_sent_of(const Repo& repo);

// How many times this process has read a review (Store::events and every call that goes through it):
// what tests of a command's reads count.
[[nodiscard]] uint64_t log_reads();

// Orders logged events: a stable sort by (ts, ts_us), an absent ts_us counting as 0; then an add that a
// reply, status or edit of the same second names and that stands later is moved just before the first
// such event. Only the last add of an id is moved.
[[nodiscard]] std::vector<Event> merge(std::vector<LoggedEvent> events);

}  // namespace review
}  // namespace tavrine
