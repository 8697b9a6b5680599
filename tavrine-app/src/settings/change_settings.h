// The one path by which a control changes a setting: copy the settings, change one field, normalise the
// whole copy, and replace the global only when something differs, so a click that changes nothing
// reaches no observer and writes no state file. The window's own handlers use it too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "services/state.h"

namespace tavrine::app::settings {

// Two git paths name the same file when their components match one by one: doubled or trailing "/" and
// "." components make no difference. None equals only none.
[[nodiscard]] bool same_git_path(const std::optional<std::string>& a, const std::optional<std::string>& b);

// `Settings::normalized`, and an empty git path stored as none.
[[nodiscard]] Settings normalized_all(const Settings& settings);

// Every field by value, the font size as a number and the git path by `same_git_path`.
[[nodiscard]] bool same_settings(const Settings& a, const Settings& b);

// Applies `change` to a copy of the global, normalises it and replaces the global when it differs.
// True when the global was replaced (its observers then apply the theme and save the state). Main
// thread only.
bool change_settings(const std::function<void(Settings&)>& change);

}  // namespace tavrine::app::settings
