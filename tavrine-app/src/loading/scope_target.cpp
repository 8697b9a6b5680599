/*
 * Maps a tab's scope to the comparison git is asked for, using the commit list and default base in
 * the metadata. A range starts at the first parent of its oldest commit, so that commit's own
 * changes are part of the diff. Both public conversions share this rule, but an unlisted end stops
 * only resolve_listed_commits, which then returns nothing and leaves the caller with the target
 * from scope_target.
 */
#include "loading/scope_target.h"

#include <algorithm>

namespace tavrine::app {

namespace {

// The pointer refers into the metadata's own list, so it must not outlive that list or a change to
// it.
const CommitSummary* listed(const RepoMeta& meta, const std::string& id) {
    auto it = std::find_if(meta.commits->begin(), meta.commits->end(), [&](auto& c) { return c.id == id; });
    return it == meta.commits->end() ? nullptr : &*it;
}

// A root commit has no parent to compare with; against the empty tree all its files count as
// added.
std::string first_parent_or_empty_tree(const CommitSummary& commit) {
    return commit.parents.empty() ? std::string(target::EMPTY_TREE) : commit.parents.front();
}

}  // namespace

std::optional<std::string> scope_base(const std::optional<std::string>& chosen_base, const RepoMeta& meta) {
    return chosen_base ? chosen_base : meta.default_base;
}

Target scope_target(const Scope& scope, const std::optional<std::string>& chosen_base, const RepoMeta& meta) {
    if (auto* branch = std::get_if<scope::Branch>(&scope)) {
        switch (branch->changes) {
        case Changes::All: return Target::Branch{false, scope_base(chosen_base, meta)};
        case Changes::Committed: return Target::Branch{true, scope_base(chosen_base, meta)};
        case Changes::Uncommitted: return Target::Worktree{};
        case Changes::SinceSend: return Target::SinceSend{};
        }
    }
    if (auto* commits = std::get_if<scope::Commits>(&scope)) {
        if (commits->newest == commits->oldest) return Target::Commit{commits->newest};
        const CommitSummary* oldest = listed(meta, commits->oldest);
        // Unlisted, the start is left for git to resolve.
        std::string start = oldest ? first_parent_or_empty_tree(*oldest) : commits->oldest + "^";
        // With history A, B, C and B to C picked, the start is A, so the diff holds the changes of
        // B and C.
        return Target::TwoDot{std::move(start), commits->newest};
    }
    if (auto* compare = std::get_if<scope::Compare>(&scope))
        return Target::ThreeDot{scope_base(chosen_base, meta).value_or("HEAD"), compare->branch};
    return Target::Worktree{};
}

std::optional<Resolved> resolve_listed_commits(const Scope& scope, const RepoMeta& meta,
                                               const Ids& selected_range) {
    auto* commits = std::get_if<scope::Commits>(&scope);
    if (!commits) return std::nullopt;
    const CommitSummary* newest = listed(meta, commits->newest);
    if (!newest) return std::nullopt;
    const CommitSummary* oldest = listed(meta, commits->oldest);
    if (!oldest) return std::nullopt;
    if (commits->newest == commits->oldest) {
        // Stays absent for a root commit, whereas a range passes the empty tree as its start.
        std::optional<std::string> parent;
        if (!newest->parents.empty()) parent = newest->parents.front();
        return Resolved::commit(newest->id, std::move(parent), newest->subject);
    }
    std::vector<std::string> members;
    // Walking the list rather than the set gives the members in list order and drops selected ids
    // that are not listed.
    for (const auto& c : *meta.commits)
        if (selected_range.contains(c.id)) members.push_back(c.id);
    return Resolved::range(first_parent_or_empty_tree(*oldest), newest->id, std::move(members));
}

}  // namespace tavrine::app
