/*
 * Turns the text of a git path field into a path, and a probe's result into a status, a decision
 * on what to store and a message. The functions hold no state and write no settings: the caller
 * shows the status and stores the path when told to.
 */
#include "settings/git_check.h"

#include "services/i18n.h"
#include "settings/change_settings.h"
#include "text/text.h"

namespace tavrine::app::settings {

// Trimming comes before the quotes are removed, so blanks inside the quotes stay. A field holding
// only quotes gives none.
std::optional<std::string> git_path_of(std::string_view field_text) {
    std::string_view s = text::trim(field_text);
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    if (s.empty()) return std::nullopt;
    return std::string(s);
}

// The return values use two kinds of none: `std::optional<std::string>()` fills `store` with "no
// path" and so clears the setting, while `std::nullopt` leaves `store` empty and the saved path
// untouched. A typed path is stored only when git was found there.
CheckOutcome apply_check(const std::optional<std::string>& path, const program::ProbeResult& result,
                         const std::optional<std::string>& saved) {
    const auto* found = std::get_if<program::FoundGit>(&result);
    if (!path) {
        // An emptied field returns to the default git whatever the probe finds.
        if (found) return {Default{found->path, found->version}, std::optional<std::string>()};
        return {NotFound{}, std::optional<std::string>()};
    }
    if (found) return {Runs{found->path, found->version}, path};
    const auto& problem = std::get<program::ProgramProblem>(result);
    // With /opt/git saved, a missing /opt//git counts as gone; another missing path is merely
    // invalid.
    if (problem.kind == program::ProblemKind::Missing && saved && same_git_path(saved, path)) {
        return {Gone{*path}, std::nullopt};
    }
    return {Invalid{problem}, std::nullopt};
}

namespace {

// For display only, as the conversion can lose bytes; paths to store must not pass through it.
std::string shown(const std::string& path) { return text::lossy_utf8(path); }

std::string problem_message(const program::ProgramProblem& problem) {
    using program::ProblemKind;
    switch (problem.kind) {
    case ProblemKind::NotFullPath: return t("settings-git-not-full-path");
    case ProblemKind::Folder: return t("settings-git-folder");
    case ProblemKind::Missing: return t("settings-git-missing");
    case ProblemKind::WontRun: return t("settings-git-wont-run", {{"error", problem.os_error}});
    case ProblemKind::NotGit: return t("settings-git-not-git");
    }
    // With no default case, compilers can warn when a new kind is not handled above.
    return {};
}

}  // namespace

std::string git_status_message(const GitPathStatus& status) {
    // `std::visit` needs an overload for every alternative, so a new status without a message does
    // not compile.
    struct Visit {
        std::string operator()(const Checking&) const { return t("settings-git-checking"); }
        std::string operator()(const Runs& r) const {
            return t("settings-git-runs", {{"version", r.version}, {"path", shown(r.path)}});
        }
        std::string operator()(const Default& d) const {
            return t("settings-git-default", {{"version", d.version}, {"path", shown(d.path)}});
        }
        std::string operator()(const NotFound&) const { return t("settings-git-not-found"); }
        std::string operator()(const Gone& g) const {
            return t("settings-git-gone", {{"path", shown(g.path)}});
        }
        std::string operator()(const Invalid& i) const { return problem_message(i.error); }
    };
    return std::visit(Visit{}, status);
}

bool is_problem(const GitPathStatus& status) {
    return std::holds_alternative<NotFound>(status) || std::holds_alternative<Gone>(status) ||
           std::holds_alternative<Invalid>(status);
}

}  // namespace tavrine::app::settings
