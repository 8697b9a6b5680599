// Branches and tags as the sidebar, the branch picker and the metadata loader see them: every ref from
// one `git for-each-ref` (tips, upstreams, ahead/behind counts, worktrees, dates), the annotations of
// chosen tags, and the branches checked out most recently.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "forward.h"

namespace tavrine {

// A local branch or a remote-tracking branch.
struct BranchInfo {
    std::string name;  // "main" for refs/heads/main, "origin/main" for refs/remotes/origin/main
    std::string tip;   // full commit id
    bool is_head = false;
    bool is_remote = false;
    std::optional<std::string> upstream;  // short name; remote-tracking branches have none
    bool gone = false;                    // the upstream is configured but no longer exists
    uint64_t ahead = 0;                   // 0 when git gives no count: in sync, gone or no upstream
    uint64_t behind = 0;
    int64_t date = 0;                     // committer time of the tip; 0 when it does not parse
    std::optional<std::string> worktree;  // canonical folder of the work tree it is checked out in

    bool operator==(const BranchInfo&) const = default;
};

// A tag that points at a commit (annotated tags of trees or blobs, and lightweight tags of anything but a
// commit, are not listed).
struct TagInfo {
    std::string name;                   // without "refs/tags/"
    std::string target;                 // the commit, through the tag object of an annotated tag
    std::optional<std::string> tag_id;  // the annotated tag object; absent for a lightweight tag
    int64_t date = 0;                   // tagger time, or the commit's committer time; 0 when unparsable

    bool operator==(const TagInfo&) const = default;
};

struct TagAnnotation {
    std::string name;
    std::string tagger;       // name only, no e-mail address
    std::string tagger_date;  // as git prints "%(taggerdate:iso)"
    int64_t tagger_time = 0;  // 0 when it does not parse
    std::string subject;      // the message's first paragraph
    std::string body;         // the rest, trailing white space removed

    bool operator==(const TagAnnotation&) const = default;
};

// Every branch and tag, in git's order (by ref name: local branches, remote-tracking branches, tags).
struct Refs {
    std::vector<BranchInfo> branches;
    std::vector<TagInfo> tags;
};

namespace branch {

// The name a remote-tracking branch is checked out as: everything after the first "/" (origin/feature/x
// gives feature/x), or the whole name when it holds none. The first component is not checked to be a
// remote.
[[nodiscard]] std::string_view local_name(std::string_view name);

// The parsers of the three queries, over git's output as text. Malformed records are skipped.
[[nodiscard]] Refs parse_refs(std::string_view output);
// Only the records whose name is one of `names` exactly: git's patterns also match one level below.
[[nodiscard]] std::vector<TagAnnotation> parse_tag_annotations(std::string_view output,
                                                               std::span<const std::string> names);
// Branch names from reflog subjects (newest first), each once, commit ids of detached checkouts left out.
[[nodiscard]] std::vector<std::string> parse_recent_branches(std::string_view output, size_t limit);

// Every local branch, remote-tracking branch and tag, from one for-each-ref.
[[nodiscard]] Result<Refs> refs(const Repo& repo);
// The annotations of the named annotated tags, in git's order; one git run, none for no names.
[[nodiscard]] Result<std::vector<TagAnnotation>> tag_annotations(const Repo& repo,
                                                                 std::span<const std::string> names);
// Branches checked out most recently (HEAD's reflog), newest first; empty when the reflog is unreadable.
[[nodiscard]] std::vector<std::string> recent_branches(const Repo& repo, size_t limit);

}  // namespace branch
}  // namespace tavrine
