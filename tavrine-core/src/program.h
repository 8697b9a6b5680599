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

// Sets the configured program (empty or none: the default git). Equal paths keep the earlier resolution.
void set_program(std::optional<std::string> path);
// The program of the current choice, resolving it on first use.
[[nodiscard]] GitProgram current();
// The default git: the `git` in the exec path of the git on PATH, else the bare name.
[[nodiscard]] const GitProgram& default_git();

[[nodiscard]] ProbeResult probe_version(const GitProgram& program);
[[nodiscard]] ProbeResult check_program(const std::string& typed);
[[nodiscard]] std::optional<GitProgram> exec_path_git(const std::string& program);

// How many exec-path questions were asked so far (for tests of the once-per-choice resolution).
[[nodiscard]] size_t exec_path_questions();

}  // namespace tavrine::program
