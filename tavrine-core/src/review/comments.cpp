/*
 * Rebuilds the current comments of a branch from its event log, and changes them by appending
 * events rather than rewriting anything. Reading goes from the logged events through the fold to a
 * list of comments, in which a prefix of an id picks one. Writing checks its input first, appends
 * one event, and only then applies that event in memory, so the comment returned shows the change
 * without a second read of the log. The fold and the writers share the same update step for status
 * and edit events, which keeps a returned comment in line with what a later load gives.
 */
#include "review/comments.h"

#include <cstdlib>
#include <map>
#include <random>
#include <unordered_map>

#include <fmt/format.h>

#include "git/objects.h"
#include "git/target.h"
#include "review/anchor.h"
#include "review/spool.h"
#include "text/records.h"
#include "text/text.h"

namespace tavrine {
namespace review {
namespace {

// Folds events in order. With `Event&` the events are taken apart (their texts moved into the
// comments), with `const Event&` copied.
struct Folder {
    std::vector<Comment> comments;  // in the order of their first add
    // Holds positions in `comments`, not pointers: the vector moves its elements when it grows.
    std::unordered_map<std::string, uint32_t> by_id;

    // Only an estimate, one comment for every four events: 100 events reserve room for 26 ids. The
    // map still grows when there are more.
    explicit Folder(size_t events) { by_id.reserve(events / 4 + 1); }

    template <class E>
    void apply(E& event) {
        switch (event.op()) {
        case Op::Add: {
            auto& add = std::get<AddEvent>(event);
            // The first add of an id wins.
            if (!by_id.try_emplace(add.id, static_cast<uint32_t>(comments.size())).second) return;
            // The new comment lands at the index just stored in `by_id`, because size() was read
            // before this call. The map also took its own copy of the id, so the id can be given
            // away below.
            Comment& c = comments.emplace_back();
            c.id = give(add.id);
            c.ts = add.ts;
            c.author = give(add.author);
            c.kind = add.kind;
            c.severity = add.severity;
            c.file = give(add.file);
            c.side = add.side;
            c.line = add.line;
            c.end_line = add.end_line;
            c.body = give(add.body);
            c.suggestion = give(add.suggestion);
            // Must come before the anchor is given away on the next line: with events that are
            // taken apart, the lines would already have been moved out.
            c.code = add.anchor.lines;
            c.anchor = give(add.anchor);
            c.target = give(add.target);
            c.via = give(add.via);
            return;
        }
        case Op::Reply:
        case Op::Status:
        case Op::Edit:
            // An event for an id with no add before it in the log is dropped without an error; an
            // add that comes later does not bring it back.
            if (auto it = by_id.find(event.id()); it != by_id.end()) change(comments[it->second], event);
            return;
        case Op::Handoff:
        case Op::Ack: return;
        }
    }

    // A field of the event, moved out when the events are given up.
    template <class T>
    static T give(T& field) {
        // Chosen for a non-const field. The field is left valid but with unspecified contents, so
        // each one may be given only once.
        return std::move(field);
    }
    template <class T>
    static const T& give(const T& field) {
        // The more specialised overload for a const field, so events passed as const are copied
        // and stay whole.
        return field;
    }
    template <class E>
    static void change(Comment& c, E& event) {
        // Replies are handled here and not left to update(), which takes a const event and would
        // have to copy the body. Everything else is short or rare enough to go through update().
        if (auto* reply = std::get_if<ReplyEvent>(&event)) {
            c.replies.push_back({give(reply->author), give(reply->body), give(reply->via), reply->ts});
            return;
        }
        update(c, event);
    }
};

}  // namespace

// Does not check that the event's id is the comment's: finding the right comment is up to the
// caller.
void update(Comment& comment, const Event& event) {
    Comment* c = &comment;
    switch (event.op()) {
    case Op::Reply: {
        auto& reply = std::get<ReplyEvent>(event);
        c->replies.push_back({reply.author, reply.body, reply.via, reply.ts});
        return;
    }
    case Op::Status: c->status = std::get<StatusEvent>(event).status; return;
    case Op::Edit: {
        auto& edit = std::get<EditEvent>(event);
        // An absent field leaves the comment as it was, so an edit can replace a body or
        // suggestion but not take one away. A field that is present but empty does replace the old
        // text.
        if (edit.body) c->body = *edit.body;
        if (edit.suggestion) {
            c->suggestion = *edit.suggestion;
            // Only a plain comment changes kind; a question that gains a suggestion stays a
            // question.
            if (c->kind == Kind::Comment) c->kind = Kind::Suggestion;
        }
        if (edit.severity) c->severity = *edit.severity;
        if (edit.moved) {
            c->line = edit.moved->line;
            c->end_line = edit.moved->end_line;
            c->anchor = edit.moved->anchor;
            // `code` repeats the anchor's lines, so both are set together when the lines have
            // moved.
            c->code = edit.moved->anchor.lines;
        }
        if (edit.range) {
            c->line = edit.range->line;
            c->end_line = edit.range->end_line;
            c->anchor = edit.range->anchor;
        }
        return;
    }
    case Op::Add:
    case Op::Handoff:
    case Op::Ack: return;
    }
}

namespace {

// True in both directions: "ab" clashes with "ab12cd" whichever comes first, and an empty string
// clashes with everything.
bool prefix_clash(std::string_view a, std::string_view b) { return a.starts_with(b) || b.starts_with(a); }

// The bytes of `file` on one side of a comparison; nothing when that side has no such file.
std::optional<std::string> read_side(const Repo& repo, const target::Endpoint& side,
                                     const std::string& file) {
    switch (side.kind) {
    case target::Endpoint::Kind::Index: return objects::show_index_file(repo, file);
    case target::Endpoint::Kind::Worktree: return objects::read_worktree_file(repo, file);
    case target::Endpoint::Kind::Commit:
        // The empty tree holds no files, so the answer is known without asking git.
        if (side.id == target::EMPTY_TREE) return std::nullopt;
        return objects::show_file(repo, side.id, file);
    }
    return std::nullopt;
}

}  // namespace

// Leaves the caller's events untouched, at the cost of copying their texts.
std::vector<Comment> fold(std::span<const Event> events) {
    Folder folder(events.size());
    for (auto& event : events) folder.apply(event);
    // The explicit move is needed: a member of a local object is not moved implicitly on return,
    // so the whole list would be copied.
    return std::move(folder.comments);
}

std::vector<Comment> fold(std::vector<Event>&& events) {
    Folder folder(events.size());
    // The loop variable is a non-const reference, which is what makes Folder move the texts out.
    // The events must not be read for their texts afterwards.
    for (auto& event : events) folder.apply(event);
    return std::move(folder.comments);
}

std::string new_id(std::span<const std::string> in_use) {
    // Seeded once for each thread, so threads share no generator state and need no lock.
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<uint32_t> draw(0, 0xFFFFFF);
    // The ids in use come from the log, which agents write too: an empty id, or a short one for every
    // hex digit, would refuse every draw. Past a number of draws no real log can exhaust, only an id in
    // use that starts with the draw refuses it, so the new comment is still found by its own id.
    constexpr int strict_draws = 4096;
    for (int attempt = 0;; ++attempt) {
        // Padded with zeros to six digits: a draw of 0x2f gives "00002f".
        std::string id = fmt::format("{:06x}", draw(engine));
        bool strict = attempt < strict_draws;
        bool clash = false;
        // With an empty id in use, the first 4096 draws all clash. The next one passes, since an
        // empty text does not start with six digits. A used "ab12cd99" still refuses the draw
        // "ab12cd" then, because that id would be its prefix.
        for (auto& used : in_use) clash = clash || (strict ? prefix_clash(used, id) : used.starts_with(id));
        if (!clash) return id;
    }
}

}  // namespace review

Result<std::vector<review::Comment>> Store::load() const { return review::fold(TRY(this->events())); }

Result<review::Comment> Store::get(std::string_view prefix) const {
    auto comments = TRY(load());
    return find(comments, prefix);
}

Result<review::Comment> Store::find(std::span<const review::Comment> comments,
                                    std::string_view prefix) const {
    while (prefix.starts_with('#')) prefix.remove_prefix(1);
    // An empty prefix would name whichever comment happens to be the only one: never what was meant.
    if (prefix.empty()) return fail("no comment id given");
    // Points into the caller's span; the comment is copied out on return.
    const review::Comment* found = nullptr;
    size_t matches = 0;
    for (auto& c : comments) {
        // The log is outside input: a comment whose id is exactly the one asked for is that comment,
        // whatever longer ids start with it.
        if (c.id == prefix) return c;
        // With ids "ab" and "ab12cd", the prefix "ab" gives the first by the exact match above,
        // "ab1" gives the second, and "a" matches both and is refused as ambiguous.
        if (!c.id.starts_with(prefix)) continue;
        found = &c;
        ++matches;
    }
    if (matches == 0) return fail(fmt::format("no comment with id {} in the review for {}", prefix, branch));
    if (matches > 1) return fail(fmt::format("id {} is ambiguous ({} comments match)", prefix, matches));
    return *found;
}

Result<review::Comment> Store::add(const Repo& repo, const Resolved& target,
                                   const review::NewComment& comment) const {
    // The whole log is folded just to learn which ids are taken. A caller adding several comments
    // can keep one list of ids and call add_with_ids() directly.
    auto comments = TRY(load());
    std::vector<std::string> ids;
    for (auto& c : comments) ids.push_back(c.id);
    return add_with_ids(repo, target, comment, ids);
}

// `ids` is both input and output: the new id is drawn against it and joins it once the event is
// logged, so the next call with the same list can't clash with this one. Every check comes before
// the append, so a refused comment leaves no trace in the log.
Result<review::Comment> Store::add_with_ids(const Repo& repo, const Resolved& target,
                                            const review::NewComment& comment,
                                            std::vector<std::string>& ids) const {
    if (comment.suggestion && comment.side == review::Side::Old)
        return fail("suggestions apply to the new side only");
    const auto& side = comment.side == review::Side::Old ? target.from : target.to;
    auto bytes = review::read_side(repo, side, comment.file);
    if (!bytes) {
        return fail(fmt::format("{} doesn't exist on the {} side of {}", comment.file,
                                review::name(comment.side), target.title_with(WithUncommitted::Yes)));
    }
    std::string decoded = text::lossy_utf8(*bytes);
    // The lines are views into `decoded`, which has to outlive them.
    auto lines = anchor::split_lines(decoded);
    uint32_t last = comment.end_line.value_or(comment.line);
    size_t room = std::max<size_t>(lines.size(), 1);
    if (comment.line < 1 || comment.line > last || last > room) {
        return fail(fmt::format("line range {}-{} is outside {} ({} lines on the {} side)", comment.line,
                                last, comment.file, lines.size(), review::name(comment.side)));
    }
    review::AddEvent add;
    add.anchor = Anchor::capture(lines, comment.line, last);
    add.id = review::new_id(ids);
    add.ts = review::now();
    add.author = resolve_author(repo, comment.author);
    // A kind the caller names wins, even when there is a suggestion; the suggestion decides only
    // when none is given.
    add.kind = comment.kind.value_or(comment.suggestion ? review::Kind::Suggestion : review::Kind::Comment);
    add.severity = comment.severity;
    add.file = comment.file;
    add.side = comment.side;
    add.line = comment.line;
    add.end_line = last;
    add.body = comment.body;
    add.suggestion = comment.suggestion;
    // A comment made against "since the last send" keeps pointing at the snapshot it was made against.
    if (std::holds_alternative<Target::SinceSend>(target.target) &&
        target.from.kind == target::Endpoint::Kind::Commit) {
        add.target = Target(Target::Sent{target.from.id}).to_arg();
    } else {
        add.target = target.target.to_arg();
    }
    add.via = via;
    // The event takes a copy, so `add.id` can still be read after the append.
    review::Event event(add);
    TRY(append(event));
    ids.push_back(add.id);
    // Folding this single event builds the comment just as a load would. An add always yields one
    // comment, so front() has something to return.
    return review::fold(std::span(&event, 1)).front();
}

Result<review::Comment> Store::reply(const Repo& repo, std::string_view prefix, std::string body,
                                     const std::optional<std::string>& author) const {
    auto comment = TRY(get(prefix));
    // The lookup already gives the full comment, so the other overload needs no second load.
    return reply(repo, comment, std::move(body), author);
}

Result<review::Comment> Store::reply(const Repo& repo, const review::Comment& comment, std::string body,
                                     const std::optional<std::string>& author) const {
    review::Event event =
        review::ReplyEvent{comment.id, review::now(), resolve_author(repo, author), std::move(body), via};
    TRY(append(event));
    // Starts from the caller's copy, not from the log: events others appended since it was loaded
    // do not show in the result.
    review::Comment out = comment;
    review::update(out, event);
    return out;
}

Result<review::Comment> Store::set_status(const Repo& repo, std::string_view prefix,
                                          review::CommentStatus status,
                                          const std::optional<std::string>& author) const {
    auto comment = TRY(get(prefix));
    return set_status(repo, comment, status, author);
}

Result<review::Comment> Store::set_status(const Repo& repo, const review::Comment& comment,
                                          review::CommentStatus status,
                                          const std::optional<std::string>& author) const {
    // The old status is not compared with the new one, so setting the same status again goes
    // through the same append.
    review::Event event =
        review::StatusEvent{comment.id, review::now(), resolve_author(repo, author), status, via};
    TRY(append(event));
    review::Comment out = comment;
    review::update(out, event);
    return out;
}

std::string Store::resolve_author(const Repo& repo, const std::optional<std::string>& given) const {
    // A name made of white space counts as not given. Any other is kept exactly as passed, with
    // its outer spaces, unlike the one from the environment below.
    if (given && !trim_unicode(*given).empty()) return *given;
    // The environment variable comes before the agent's client name, so it names the author for
    // agents as well. A value that is not UTF-8 is passed over, not repaired.
    if (const char* env = std::getenv("TAVRINE_AUTHOR"); env && text::is_utf8(env)) {
        auto trimmed = trim_unicode(env);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    if (!via) return review::human_author(repo);
    return via->client;
}

}  // namespace tavrine
