// Which git program runs: the user's configured file (asked once for its exec path) or the git on PATH.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tavrine::program {

struct GitProgram {
    std::string path;  // absolute, or the bare name "git"
    std::vector<std::pair<std::string, std::string>> env;
    bool operator==(const GitProgram&) const = default;
};

enum class ProblemKind { NotFullPath, Folder, Missing, WontRun, NotGit };

struct ProgramProblem {
    ProblemKind kind;
    std::string os_error;  // only for WontRun
    bool operator==(const ProgramProblem&) const = default;
};

struct FoundGit {
    std::string path;
    std::string version;
    bool operator==(const FoundGit&) const = default;
};

using ProbeResult = std::variant<FoundGit, ProgramProblem>;

// Sets the configured program (empty or none: the default git). A path equal to the configured one, component
// by component, changes nothing and keeps the earlier resolution; any other value replaces the choice, which
// the next git command built resolves once.
void set_program(std::optional<std::string> path);
// The program of the current choice, resolving it on first use (other threads wait for that resolution).
[[nodiscard]] GitProgram current();

// The default git: the `git` in the exec path of the git found on PATH, else the bare name. Worked out once,
// on first use, and kept for the life of the process: `*DEFAULT_GIT`, `DEFAULT_GIT->path`.
struct DefaultGit {
    [[nodiscard]] const GitProgram& operator*() const;
    [[nodiscard]] const GitProgram* operator->() const { return &**this; }
};
inline constexpr DefaultGit DEFAULT_GIT{};

// Runs the program with `--version` (its env pairs set, nothing else of the git command builder). A program
// that does not answer within a few seconds, or prints more than a version line could hold, is not git.
[[nodiscard]] ProbeResult probe_version(const GitProgram& program);
// The check of a typed path: a full path to a regular file, resolved through its exec path, then probed.
[[nodiscard]] ProbeResult check_program(const std::string& typed);
// The `git` program in the folder that `program --exec-path` names, when there is one.
[[nodiscard]] std::optional<GitProgram> exec_path_git(const std::string& program);

}  // namespace tavrine::program
