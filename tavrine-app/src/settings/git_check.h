// The git program field's logic without its widgets: the text a check takes from the field, the status
// a check result becomes, whether it is stored, and the message the status line shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "process/program.h"

namespace tavrine::app::settings {

// `GitPathStatus`, in declaration order.
struct Checking {
    bool operator==(const Checking&) const = default;
};
struct Runs {
    std::string path, version;
    bool operator==(const Runs&) const = default;
};
struct Default {
    std::string path, version;
    bool operator==(const Default&) const = default;
};
struct NotFound {
    bool operator==(const NotFound&) const = default;
};
struct Gone {
    std::string path;  // the saved path, as the field held it
    bool operator==(const Gone&) const = default;
};
struct Invalid {
    program::ProgramProblem error;
    bool operator==(const Invalid&) const = default;
};
using GitPathStatus = std::variant<Checking, Runs, Default, NotFound, Gone, Invalid>;

// The path a field's text stands for: white space trimmed at both ends, then every `"` at both ends (a
// pasted quoted path). None when nothing is left: the default git.
[[nodiscard]] std::optional<std::string> git_path_of(std::string_view field_text);

// What applying one check result does: the new status and, when the settings are written, the git path
// to store (none: the default git).
struct CheckOutcome {
    GitPathStatus status;
    std::optional<std::optional<std::string>> store;  // empty: nothing written
    bool operator==(const CheckOutcome&) const = default;
};
[[nodiscard]] CheckOutcome apply_check(const std::optional<std::string>& path,
                                       const program::ProbeResult& result,
                                       const std::optional<std::string>& saved);

// The status line's text, and whether it reads as a problem (error colour).
[[nodiscard]] std::string git_status_message(const GitPathStatus& status);
[[nodiscard]] bool is_problem(const GitPathStatus& status);

}  // namespace tavrine::app::settings
