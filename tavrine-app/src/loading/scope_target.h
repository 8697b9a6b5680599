// A tab's scope as the core's comparison: `scope_target` for every load and review lookup, and
// `resolve_listed_commits`, which resolves a commit or a range picked in the history list from the
// records the list already holds, without asking git. Pure: neither runs git nor touches the view.
#pragma once

#include <optional>
#include <string>

#include "git/target.h"
#include "loading/meta.h"
#include "loading/scope.h"

namespace tavrine::app {

// `chosen_base` when set, else the metadata's default base; an empty name counts as set.
[[nodiscard]] std::optional<std::string> scope_base(const std::optional<std::string>& chosen_base,
                                                    const RepoMeta& meta);

[[nodiscard]] Target scope_target(const Scope& scope, const std::optional<std::string>& chosen_base,
                                  const RepoMeta& meta);

// None unless the scope is Commits and both of its ends are listed. `selected_range` names the members
// of a range.
[[nodiscard]] std::optional<Resolved> resolve_listed_commits(const Scope& scope, const RepoMeta& meta,
                                                             const Ids& selected_range);

}  // namespace tavrine::app
