/*
 * Turns the text of a review target into the two sides of a git diff. Target::parse only reads the
 * text; resolve_with then asks git for the ids and fills a Resolved with both endpoints, the
 * commits between them and what the title needs. From that, diff_args gives the arguments for git
 * diff and title_with the heading. Revision texts pass check_rev before they reach git, and
 * diff_args takes only full object ids for its commit sides, so a Resolved holding a branch name
 * as an id can't be diffed.
 */
#include "git/target.h"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "git/repo_state.h"
#include "git/snapshot.h"
#include "text/text.h"

namespace tavrine {
namespace target {

// The Commit case leaves the switch for the return below it. diff_args puts this text in its error
// for a pair of sides it can't diff.
std::string Endpoint::debug() const {
    switch (kind) {
    case Kind::Index: return "Index";
    case Kind::Worktree: return "Worktree";
    case Kind::Commit: break;
    }
    return fmt::format("Commit(\"{}\")", id);
}

// The range is either "a..b" or one id, which stands for that commit and everything reachable from
// it. A range without commits gives an empty list, not an error.
Result<std::vector<std::string>> rev_list(const Repo& repo, std::string_view range) {
    // The closing "--" makes git read the range as a revision even when a file has the same name.
    auto out = TRY(repo.text({"rev-list", std::string(range), "--"}));
    std::vector<std::string> ids;
    for (auto line : text::split(out, '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Splitting leaves an empty piece after the final line feed, which must not count as a
        // commit.
        if (!line.empty()) ids.emplace_back(line);
    }
    return ids;
}

// 40 digits is a SHA-1 name, 64 a SHA-256 one. Git prints ids in lower case, so upper-case digits
// are refused, as are short ids and names such as "HEAD".
bool is_object_id(std::string_view text) {
    if (text.size() != 40 && text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace target

namespace {

using target::EMPTY_TREE;
using target::Endpoint;

// The worktree target is a way out here because against_head falls back to the empty tree when
// there is no HEAD commit.
constexpr const char* NO_COMMITS =
    "this repository has no commits yet; review its uncommitted changes instead (`--target worktree`)";
constexpr const char* NO_BASE =
    "couldn't find a base branch (tried origin/HEAD, main, master); pass one explicitly";

// A revision text from outside never reaches git when it could be read as an option.
Status check_rev(std::string_view rev) {
    // Only the first character is looked at: "--all" is refused, "main-2" passes. An empty text
    // passes too and is left to git.
    if (rev.starts_with('-'))
        return fail(fmt::format("\"{}\" can't be a revision: it begins with \"-\"", rev));
    return {};
}

// The full commit id of a revision text from outside.
Result<std::string> commit_id(const Repo& repo, std::string_view rev) {
    if (auto checked = check_rev(rev); !checked) return fail(checked.error());
    return state::rev_parse(repo, rev);
}

// The branch whose review holds the hand-offs made from here: the checked-out one, or "detached".
std::string send_branch(const Repo& repo) { return state::current_branch(repo).value_or("detached"); }

// Empty for the index and the work tree, which have no id to shorten.
std::string short_id(const Endpoint& side) {
    return side.kind == Endpoint::Kind::Commit ? text::take_chars(side.id, 8) : std::string();
}

std::string count(const std::vector<std::string>& commits) {
    return fmt::format("{} commit{}", commits.size(), commits.size() == 1 ? "" : "s");
}

// The old side is the merge base, so work done on the base after the split stays out of the diff.
// With main at M1-M2-M3 and a branch that left at M2 and added A and B, `from` is M2, the commits
// are A and B, and `to` is B or the work tree.
Result<Resolved> resolve_branch(const Repo& repo, const Target& target, const Target::Branch& branch,
                                const std::optional<HeadState>& known_head) {
    // A head the caller has already read saves asking git again.
    HeadState head = known_head ? *known_head : state::head_state(repo);
    if (!head.oid) return fail(NO_COMMITS);
    auto base = branch.base ? branch.base : state::default_base(repo);
    if (!base) return fail(NO_BASE);
    // A base found by default_base goes through the same check as one typed by the user.
    if (auto checked = check_rev(*base); !checked) return fail(checked.error());
    // The base's commit and its merge base with HEAD at once: git peels the base to its commit the same
    // way for both, and the diff waits for the pair.
    Result<std::string> base_id = fail(std::string("the base was not read"));
    // Both results start as failures only because a Result must hold something; each is
    // overwritten below, whether or not the thread starts.
    Result<std::string> common = fail(std::string("the merge base was not read"));
    {
        // The jthread joins at the end of this block. `common` must not be read, nor `base` moved
        // from, before that, since the thread works on both by reference.
        std::jthread merge;
        try {
            merge = std::jthread([&] { common = state::merge_base(repo, *base, *head.oid); });
        } catch (const std::system_error&) {
            common = state::merge_base(repo, *base, *head.oid);  // no thread to spare: one after the other
        }
        // Runs on this thread while the merge base is being looked up on the other.
        base_id = state::rev_parse(repo, *base);
    }
    // A bad base makes both lookups fail, and this is the error the user sees. A failed merge base
    // alone is not an error.
    if (!base_id) return fail(std::move(base_id).error());
    // Without common history the base's own commit is the old side.
    std::string from = common ? std::move(*common) : *base_id;
    Resolved resolved;
    resolved.commits = TRY(target::rev_list(repo, fmt::format("{}..{}", from, *head.oid)));
    resolved.base = std::move(base);
    resolved.branch = head.branch.value_or("HEAD");
    resolved.from = Endpoint::commit(std::move(from));
    // The commit list is the same either way; only the new side differs, the work tree adding what
    // is not committed yet.
    resolved.to = branch.committed ? Endpoint::commit(*head.oid) : Endpoint::worktree();
    resolved.target = target;
    return resolved;
}

// The empty tree in the repository's own object format: EMPTY_TREE names it only where objects are
// named by SHA-1.
std::string empty_tree(const Repo& repo) {
    // Without -w, hash-object only computes the id and writes nothing. /dev/null supplies the zero
    // bytes of an empty tree.
    if (auto out = repo.text({"hash-object", "-t", "tree", "/dev/null"})) {
        std::string id(text::trim(*out));
        // Output that isn't a full id is dropped in favour of the constant, since diff_args would
        // refuse it.
        if (target::is_object_id(id)) return id;
    }
    return std::string(EMPTY_TREE);
}

// The uncommitted targets compare HEAD, or the empty tree before the first commit.
Resolved against_head(const Repo& repo, const Target& target, Endpoint to) {
    Resolved resolved;
    // Any failure to read HEAD is taken as "no commits yet", so the files of a new repository show
    // up as added.
    auto head = state::rev_parse(repo, "HEAD");
    resolved.from = Endpoint::commit(head ? std::move(*head) : empty_tree(repo));
    resolved.to = std::move(to);
    resolved.target = target;
    return resolved;
}

Result<Resolved> resolve_commit(const Repo& repo, const Target& target, const Target::Commit& commit) {
    std::string id = TRY(commit_id(repo, commit.rev));
    // "^" is the first parent, so a merge commit shows what it brought into the branch it was made
    // on. For a root commit this lookup fails.
    auto parent = state::rev_parse(repo, id + "^");
    // The subject is only for the title: when git can't give it, the title goes without and the
    // target still resolves.
    auto subject = repo.text({"log", "-1", "--format=%s", id, "--"});
    // A root commit is compared with the empty tree.
    auto resolved = Resolved::commit(id, parent ? std::move(*parent) : empty_tree(repo),
                                     subject ? std::string(text::trim(*subject)) : std::string());
    // Resolved::commit put the full id in the target; the caller's own is put back so that to_arg
    // still gives the text as typed, such as "commit:HEAD~1".
    resolved.target = target;
    return resolved;
}

Result<Resolved> resolve_two_dot(const Repo& repo, const Target& target, const Target::TwoDot& range) {
    std::string to = TRY(commit_id(repo, range.right));
    std::string from(EMPTY_TREE);
    // The empty tree is let through as it stands, because it is a tree and commit_id looks for a
    // commit.
    if (range.left != EMPTY_TREE) from = TRY(commit_id(repo, range.left));
    // A tree can't start a commit range, so from the empty tree every commit reachable from `to`
    // is listed.
    auto commits = TRY(from == EMPTY_TREE ? target::rev_list(repo, to)
                                          : target::rev_list(repo, fmt::format("{}..{}", from, to)));
    auto resolved = Resolved::range(std::move(from), std::move(to), std::move(commits));
    resolved.target = target;
    return resolved;
}

Result<Resolved> resolve_three_dot(const Repo& repo, const Target& target, const Target::ThreeDot& range) {
    std::string to = TRY(commit_id(repo, range.right));
    std::string left = TRY(commit_id(repo, range.left));
    // Without a merge base the left commit itself is the old side, as in resolve_branch.
    std::string from = state::merge_base(repo, left, to).value_or(left);
    auto commits = TRY(target::rev_list(repo, fmt::format("{}..{}", from, to)));
    auto resolved = Resolved::range(std::move(from), std::move(to), std::move(commits));
    resolved.target = target;
    return resolved;
}

Result<Resolved> resolve_since_send(const Repo& repo, const Target& target,
                                    const target::LastSentOf& last_sent) {
    // Callers that have no hand-offs at hand may pass an empty function; calling it would fail, so
    // it is tested first.
    if (!last_sent) return fail(std::string("comparing with the last send needs the review's hand-offs"));
    std::string branch = send_branch(repo);
    auto last = last_sent(branch);
    switch (last.kind) {
    case target::LastSent::Kind::Never:
        return fail(fmt::format(
            "nothing has been sent to an agent from {} yet; review the branch instead (`--target branch`)",
            branch));
    case target::LastSent::Kind::NoSnapshot:
        return fail(
            fmt::format("the last send from {} didn't keep a snapshot of the files to compare with; "
                        "review the branch instead (`--target branch`)",
                        branch));
    case target::LastSent::Kind::Tree: break;
    }
    return Target::resolve_sent(repo, target, std::move(last.tree), std::move(branch));
}

Result<Resolved> resolve_one_send(const Repo& repo, const Target& target, const Target::Sent& sent) {
    if (auto checked = check_rev(sent.id); !checked) return fail(checked.error());
    // "^{tree}" peels a commit to its tree and leaves a tree as it is, so the id may name either.
    // --verify makes git fail unless the text names exactly one object.
    auto tree = repo.text({"rev-parse", "--verify", "--quiet", "--end-of-options", sent.id + "^{tree}"});
    if (!tree)
        return fail(fmt::format("the files sent as {} are no longer kept", text::take_chars(sent.id, 8)));
    return Target::resolve_sent(repo, target, std::string(text::trim(*tree)), send_branch(repo));
}

}  // namespace

// Writes the forms Target::parse reads: a committed Branch with base "main" gives
// "branch-committed:main", which parses back to the same target.
std::string Target::to_arg() const {
    struct Visit {
        std::string operator()(const Branch& b) const {
            std::string name = b.committed ? "branch-committed" : "branch";
            return b.base ? name + ":" + *b.base : name;
        }
        std::string operator()(const Worktree&) const { return "worktree"; }
        std::string operator()(const Staged&) const { return "staged"; }
        std::string operator()(const Unstaged&) const { return "unstaged"; }
        std::string operator()(const Commit& c) const { return "commit:" + c.rev; }
        std::string operator()(const TwoDot& r) const { return r.left + ".." + r.right; }
        std::string operator()(const ThreeDot& r) const { return r.left + "..." + r.right; }
        std::string operator()(const SinceSend&) const { return "since-send"; }
        std::string operator()(const Sent& s) const { return "sent:" + s.id; }
    };
    return std::visit(Visit{}, static_cast<const target::Variant&>(*this));
}

// Whole words are tried first, then prefixes, then ranges, so "branch:a..b" is a branch target
// with the base "a..b", not a range. No git runs here: a revision that doesn't exist is found out
// only on resolving.
Result<Target> Target::parse(std::string_view text) {
    auto missing = [&] { return fail(fmt::format("the target \"{}\" leaves out a revision", text)); };
    auto after = [&](std::string_view prefix) -> std::optional<std::string> {
        if (!text.starts_with(prefix)) return std::nullopt;
        return std::string(text.substr(prefix.size()));
    };
    if (text == "branch") return Target(Branch{});
    if (text == "branch-committed") return Target(Branch{true, std::nullopt});
    if (text == "worktree") return Target(Worktree{});
    if (text == "staged") return Target(Staged{});
    if (text == "unstaged") return Target(Unstaged{});
    if (text == "since-send") return Target(SinceSend{});
    for (bool committed : {false, true}) {
        if (auto base = after(committed ? "branch-committed:" : "branch:")) {
            // "branch:" with nothing after it is an error rather than a request for the default
            // base, which is plain "branch".
            if (base->empty()) return missing();
            return Target(Branch{committed, std::move(base)});
        }
    }
    if (auto rev = after("commit:")) {
        if (rev->empty()) return missing();
        return Target(Commit{std::move(*rev)});
    }
    if (auto id = after("sent:")) {
        if (id->empty()) return missing();
        return Target(Sent{std::move(*id)});
    }
    // Three dots must be tried first: ".." is also found in "a...b" and would split it into "a"
    // and ".b".
    for (std::string_view dots : {"...", ".."}) {
        size_t at = text.find(dots);
        if (at == std::string_view::npos) continue;
        std::string left(text.substr(0, at)), right(text.substr(at + dots.size()));
        // Git reads a missing side as HEAD; here "a.." and "..b" are refused.
        if (left.empty() || right.empty()) return missing();
        if (dots.size() == 3) return Target(ThreeDot{std::move(left), std::move(right)});
        return Target(TwoDot{std::move(left), std::move(right)});
    }
    return fail(
        fmt::format("unknown target \"{}\"; use branch, branch-committed (either with \":<base>\"), "
                    "worktree, staged, unstaged, commit:<rev>, <a>..<b>, <a>...<b>, since-send or "
                    "sent:<id>",
                    text));
}

// `head` matters only to branch targets and `last_sent` only to since-send; the other kinds ignore
// them.
Result<Resolved> Target::resolve_with(const Repo& repo, const std::optional<HeadState>& head,
                                      const target::LastSentOf& last_sent) const {
    struct Visit {
        const Repo& repo;
        const Target& target;
        const std::optional<HeadState>& head;
        const target::LastSentOf& last_sent;
        Result<Resolved> operator()(const Branch& b) const { return resolve_branch(repo, target, b, head); }
        Result<Resolved> operator()(const Worktree&) const {
            return against_head(repo, target, Endpoint::worktree());
        }
        Result<Resolved> operator()(const Staged&) const {
            return against_head(repo, target, Endpoint::index());
        }
        // Needs no git call and can't fail; the commit list stays empty.
        Result<Resolved> operator()(const Unstaged&) const {
            Resolved resolved;
            resolved.from = Endpoint::index();
            resolved.to = Endpoint::worktree();
            resolved.target = target;
            return resolved;
        }
        Result<Resolved> operator()(const Commit& c) const { return resolve_commit(repo, target, c); }
        Result<Resolved> operator()(const TwoDot& r) const { return resolve_two_dot(repo, target, r); }
        Result<Resolved> operator()(const ThreeDot& r) const { return resolve_three_dot(repo, target, r); }
        Result<Resolved> operator()(const SinceSend&) const {
            return resolve_since_send(repo, target, last_sent);
        }
        Result<Resolved> operator()(const Sent& s) const { return resolve_one_send(repo, target, s); }
    };
    return std::visit(Visit{repo, *this, head, last_sent}, static_cast<const target::Variant&>(*this));
}

// Both sides are tree ids, held as Commit endpoints because git diff takes trees as well. The
// snapshot fixes the new side at this moment: later edits show only after resolving again. It also
// holds untracked files, which a diff of a tree against the work tree would leave out.
Result<Resolved> Target::resolve_sent(const Repo& repo, const Target& target, std::string sent_tree,
                                      std::string branch) {
    std::string now = TRY(snapshot::snapshot_tree(repo));
    Resolved resolved;
    resolved.from = Endpoint::commit(std::move(sent_tree));
    resolved.to = Endpoint::commit(std::move(now));
    resolved.branch = std::move(branch);
    resolved.target = target;
    return resolved;
}

Resolved Resolved::range(std::string from, std::string to, std::vector<std::string> commits) {
    Resolved resolved;
    resolved.commits = std::move(commits);
    // Copies both ids, so it must come before they are moved into the endpoints below.
    resolved.target = Target::TwoDot{from, to};
    resolved.from = Endpoint::commit(std::move(from));
    resolved.to = Endpoint::commit(std::move(to));
    return resolved;
}

// Without a parent the old side is EMPTY_TREE; resolve_commit always passes one, the empty tree in
// the repository's own format included.
Resolved Resolved::commit(std::string id, std::optional<std::string> parent, std::string subject) {
    Resolved resolved;
    // `id` is copied here and for the target, and moved only in its last use.
    resolved.commits = {id};
    resolved.subject = std::move(subject);
    resolved.target = Target::Commit{id};
    resolved.from = Endpoint::commit(parent ? std::move(*parent) : std::string(EMPTY_TREE));
    resolved.to = Endpoint::commit(std::move(id));
    return resolved;
}

std::string Resolved::title_with(WithUncommitted with_uncommitted) const {
    struct Visit {
        const Resolved& r;
        WithUncommitted with_uncommitted;
        std::string operator()(const Target::Branch& b) const {
            // A committed-only target never includes work-tree changes, whatever the caller asks.
            // Otherwise a title reads "feature vs main (3 commits + uncommitted)".
            bool uncommitted = with_uncommitted == WithUncommitted::Yes && !b.committed;
            return fmt::format("{} vs {} ({}{})", r.branch.value_or("HEAD"), r.base.value_or(""),
                               count(r.commits), uncommitted ? " + uncommitted" : "");
        }
        std::string operator()(const Target::Worktree&) const { return "Uncommitted changes"; }
        std::string operator()(const Target::Staged&) const { return "Staged changes"; }
        std::string operator()(const Target::Unstaged&) const { return "Unstaged changes"; }
        std::string operator()(const Target::Commit&) const {
            return fmt::format("{} {}", short_id(r.to), r.subject.value_or(""));
        }
        std::string operator()(const Target::TwoDot&) const {
            return fmt::format("{}..{} ({})", short_id(r.from), short_id(r.to), count(r.commits));
        }
        // Uses the texts as typed, since `from` is usually the merge base and not the left side.
        std::string operator()(const Target::ThreeDot& t) const {
            return fmt::format("{} vs {} ({})", t.right, t.left, count(r.commits));
        }
        std::string operator()(const Target::SinceSend&) const { return "Since last send"; }
        std::string operator()(const Target::Sent&) const {
            return fmt::format("Since the send of {}", short_id(r.from));
        }
    };
    return std::visit(Visit{*this, with_uncommitted}, static_cast<const target::Variant&>(target));
}

Result<std::vector<std::string>> Resolved::diff_args() const {
    using Kind = Endpoint::Kind;
    // The ids go on git's command line as they are, so anything that isn't a full id, such as
    // "HEAD" or an option, stops here.
    for (const Endpoint* side : {&from, &to}) {
        if (side->kind == Kind::Commit && !target::is_object_id(side->id)) {
            return fail(fmt::format("a diff side must be an object id, not \"{}\"", side->id));
        }
    }
    if (from.kind == Kind::Commit && to.kind == Kind::Commit) return std::vector{from.id, to.id};
    // --cached makes git compare the commit with the index instead of the work tree.
    if (from.kind == Kind::Commit && to.kind == Kind::Index)
        return std::vector<std::string>{"--cached", from.id};
    // A single id compares that commit with the work tree.
    if (from.kind == Kind::Commit && to.kind == Kind::Worktree) return std::vector{from.id};
    // An empty list is a valid answer: git diff without revisions compares the index with the work
    // tree.
    if (from.kind == Kind::Index && to.kind == Kind::Worktree) return std::vector<std::string>{};
    // Reached by the remaining pairs, such as the work tree as the old side or the index against a
    // commit.
    return fail(fmt::format("unsupported diff endpoints {} -> {}", from.debug(), to.debug()));
}

}  // namespace tavrine
