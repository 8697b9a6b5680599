// What a repository tab shows: the change set of the checked-out branch, a commit or a range picked in
// the history list, another branch reviewed without checking it out, or one file's history.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavrine::app {

// Which changes the branch scope shows. All and Committed compare the branch with a base and so need
// one; Uncommitted and SinceSend do not.
enum class Changes : uint8_t { All = 0, Committed = 1, Uncommitted = 2, SinceSend = 3 };

// "All", "Committed", "Uncommitted", "SinceSend".
[[nodiscard]] std::string_view debug_name(Changes changes);
// The localised label ("All changes", ...).
[[nodiscard]] std::string changes_label(Changes changes);
[[nodiscard]] inline bool needs_base(Changes changes) {
    return changes == Changes::All || changes == Changes::Committed;
}

namespace scope {
struct Branch {
    Changes changes = Changes::All;
    bool operator==(const Branch&) const = default;
};
// One commit when both ids are equal; `newest` is the one nearer the top of the history list.
struct Commits {
    std::string newest;
    std::string oldest;
    bool operator==(const Commits&) const = default;
};
struct Compare {
    std::string branch;
    bool operator==(const Compare&) const = default;
};
// `revision`: the commit the history is followed from; absent when opened from the history finder.
struct FileHistory {
    std::string path;
    std::optional<std::string> revision;
    bool operator==(const FileHistory&) const = default;
};
}  // namespace scope

// Replaced only whole; compared by value.
using Scope = std::variant<scope::Branch, scope::Commits, scope::Compare, scope::FileHistory>;

[[nodiscard]] inline bool is_branch(const Scope& scope, Changes changes) {
    auto* branch = std::get_if<scope::Branch>(&scope);
    return branch && branch->changes == changes;
}

// The branch a `Compare` scope reviews; none for every other scope.
[[nodiscard]] inline std::optional<std::string> compared_branch(const Scope& scope) {
    if (const auto* compare = std::get_if<scope::Compare>(&scope)) return compare->branch;
    return std::nullopt;
}

// Whether the scope's diff loads the same whatever the repository's metadata says, so that it may start
// before the metadata is read: the uncommitted changes (the work tree against HEAD, no base, no commit
// of the history list, and the metadata's apply never moves a tab off them). Every other scope takes a
// base, the listed commits or the current branch from the metadata, or may be moved by its apply.
[[nodiscard]] inline bool loads_without_meta(const Scope& scope) {
    return is_branch(scope, Changes::Uncommitted);
}

// Whether the diff of the scope holds the uncommitted work: what a commit from the commit box takes.
[[nodiscard]] inline bool shows_uncommitted_work(const Scope& scope) {
    return is_branch(scope, Changes::Uncommitted) || is_branch(scope, Changes::All);
}

}  // namespace tavrine::app
