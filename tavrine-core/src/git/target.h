// What a diff or a review compares. A `Target` names it (a branch against its base, the uncommitted,
// staged or unstaged changes, a commit, a range, or the work tree against a hand-off to an agent);
// resolving it gives the two concrete sides, the commits covered and what a title needs. Revision texts
// reach git only after a "-" check and behind --end-of-options, and only full object ids reach a diff.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.h"
#include "forward.h"
#include "git/repo.h"
#include "git/repo_state.h"

namespace tavrine {

namespace target {

// git's empty tree: the old side wherever there is no commit to compare with (no commits yet, a root
// commit, a range that starts before the first commit).
inline constexpr std::string_view EMPTY_TREE = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// One side of a comparison. `id` is set for a Commit only: a commit id, or any tree id such as a snapshot
// tree or EMPTY_TREE.
struct Endpoint {
    enum class Kind : uint8_t { Commit, Index, Worktree };
    Kind kind = Kind::Worktree;
    std::string id;

    [[nodiscard]] static Endpoint commit(std::string id) { return {Kind::Commit, std::move(id)}; }
    [[nodiscard]] static Endpoint index() { return {Kind::Index, {}}; }
    [[nodiscard]] static Endpoint worktree() { return {Kind::Worktree, {}}; }
    // Index, Worktree, or Commit("<id>").
    [[nodiscard]] std::string debug() const;
    bool operator==(const Endpoint&) const = default;
};

// The kinds of target, in the order of their index in `Target`. Revision texts are kept as written.
struct Branch {
    bool committed = false;           // the committed changes only, without the work tree
    std::optional<std::string> base;  // a branch name; the default base when absent
    bool operator==(const Branch&) const = default;
};
struct Worktree {
    bool operator==(const Worktree&) const = default;
};
struct Staged {
    bool operator==(const Staged&) const = default;
};
struct Unstaged {
    bool operator==(const Unstaged&) const = default;
};
struct Commit {
    std::string rev;
    bool operator==(const Commit&) const = default;
};
struct TwoDot {
    std::string left, right;
    bool operator==(const TwoDot&) const = default;
};
struct ThreeDot {
    std::string left, right;
    bool operator==(const ThreeDot&) const = default;
};
struct SinceSend {
    bool operator==(const SinceSend&) const = default;
};
struct Sent {
    std::string id;  // a tree-ish naming a sent snapshot
    bool operator==(const Sent&) const = default;
};

using Variant = std::variant<Branch, Worktree, Staged, Unstaged, Commit, TwoDot, ThreeDot, SinceSend, Sent>;

// `git rev-list <range> --`: full commit ids, newest first. `range` must be made of object ids.
[[nodiscard]] Result<std::vector<std::string>> rev_list(const Repo& repo, std::string_view range);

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

// The last hand-off of a branch (given as its review names it: the branch, or "detached"). Hand-offs are
// the review store's (review::last_sent_of), so the caller that resolves a target comparing with one
// passes this in; nothing below the store reads the review.
using LastSentOf = std::function<LastSent(const std::string& branch)>;

// Whether the text is a full object id (40 or 64 lower-case hexadecimal digits).
[[nodiscard]] bool is_object_id(std::string_view text);

}  // namespace target

struct Resolved;

enum class WithUncommitted : bool { No, Yes };

// A plain value: owns its texts, compared and copied freely.
struct Target : target::Variant {
    using Branch = target::Branch;
    using Worktree = target::Worktree;
    using Staged = target::Staged;
    using Unstaged = target::Unstaged;
    using Commit = target::Commit;
    using TwoDot = target::TwoDot;
    using ThreeDot = target::ThreeDot;
    using SinceSend = target::SinceSend;
    using Sent = target::Sent;
    using variant::variant;

    // The short text form, as a --target value and in the review log: "branch", "branch:main",
    // "branch-committed[:base]", "worktree", "staged", "unstaged", "commit:<rev>", "<a>..<b>",
    // "<a>...<b>", "since-send", "sent:<id>".
    [[nodiscard]] std::string to_arg() const;
    // The target of a text form; the inverse of to_arg for every target whose texts are revisions git
    // accepts (no empty revision, no ".." inside a range's end).
    [[nodiscard]] static Result<Target> parse(std::string_view text);

    // `head` spares reading HEAD when the caller has it; only Branch needs it. `last_sent` is asked only
    // by SinceSend, which fails without it.
    [[nodiscard]] Result<Resolved> resolve_with(const Repo& repo, const std::optional<HeadState>& head,
                                                const target::LastSentOf& last_sent = {}) const;
    // The two send targets: the sent snapshot (a full tree id) against a snapshot of the work tree now.
    [[nodiscard]] static Result<Resolved> resolve_sent(const Repo& repo, const Target& target,
                                                       std::string sent_tree, std::string branch);

    bool operator==(const Target&) const = default;
};

// A resolved comparison. Only four pairs of sides occur: (Commit, Commit), (Commit, Index),
// (Commit, Worktree) and (Index, Worktree).
struct Resolved {
    std::vector<std::string> commits;  // full ids covered, newest first; one for a commit
    std::optional<std::string> base;   // the base branch a Branch target was compared with
    std::optional<std::string>
        branch;  // Branch: HEAD's branch or "HEAD"; send targets: the branch or "detached"
    std::optional<std::string> subject;  // of the single commit shown
    target::Endpoint from;
    target::Endpoint to;
    Target target;

    [[nodiscard]] static Resolved range(std::string from, std::string to, std::vector<std::string> commits);
    [[nodiscard]] static Resolved commit(std::string id, std::optional<std::string> parent,
                                         std::string subject);

    // "main vs origin/main (2 commits + uncommitted)", "Staged changes", "1a2b3c4d Fix the parser", ...
    [[nodiscard]] std::string title_with(WithUncommitted with_uncommitted) const;
    // The endpoint arguments that follow git diff's options: "a b", "--cached a", "a" or none. An error
    // for any other pair of sides, or for a side that is not a full object id.
    [[nodiscard]] Result<std::vector<std::string>> diff_args() const;

    bool operator==(const Resolved&) const = default;
};

}  // namespace tavrine
