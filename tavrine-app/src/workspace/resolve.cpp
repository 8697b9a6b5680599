#include "workspace/resolve.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "process/cmd.h"
#include "text/text.h"

namespace tavrine::app {
namespace fs = std::filesystem;

namespace {

std::optional<cmd::Output> rev_parse(const std::string& folder, std::vector<std::string> questions,
                                     Error* start_error = nullptr) {
    auto command = git::git_command();
    command.current_dir(folder).arg("rev-parse").args(questions);
    auto out = cmd::run(std::move(command));
    if (!out) {
        if (start_error) *start_error = out.error();
        return std::nullopt;
    }
    return std::move(*out);
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A common git folder is printed relative to the folder git ran in when it is not absolute.
std::string common_dir_of(const std::string& folder, std::string common) {
    if (!common.starts_with('/')) common = (fs::path(folder) / common).string();
    return common;
}

// The three answers of one rev-parse, when they can be told apart: exactly three lines, each naming a
// folder. A folder whose name holds a line feed makes more lines (or lines that name nothing), and the
// answers are then asked one at a time.
std::optional<std::array<std::string, 3>> split_answers(const std::string& folder, std::string_view out) {
    if (!out.ends_with('\n')) return std::nullopt;
    out.remove_suffix(1);
    auto lines = text::split(out, '\n');
    if (lines.size() != 3) return std::nullopt;
    std::array<std::string, 3> answers{std::string(lines[0]), std::string(lines[1]),
                                       common_dir_of(folder, std::string(lines[2]))};
    for (const auto& answer : answers)
        if (answer.empty() || !is_folder(answer)) return std::nullopt;
    return answers;
}

// One value asked on its own: its whole output less the final line feed, so a line feed inside a name
// stays part of it. None when git fails or prints nothing.
std::optional<std::string> ask_alone(const std::string& folder, const char* question) {
    auto out = rev_parse(folder, {question});
    if (!out || !out->success() || !out->out.ends_with('\n') || out->out.size() < 2) return std::nullopt;
    out->out.pop_back();
    return std::move(out->out);
}

}  // namespace

Result<Repo> resolve_repository(const std::string& folder) {
    const std::string shown = text::lossy_utf8(folder);
    if (!is_folder(folder)) return fail(fmt::format("{} doesn't exist or isn't a folder", shown));

    Error start_error("");
    auto out = rev_parse(folder, {"--show-toplevel", "--absolute-git-dir", "--git-common-dir"}, &start_error);
    if (!out) return fail(std::move(start_error).context("failed to run git (is it installed and on PATH?)"));
    if (!out->success()) {
        auto bare = rev_parse(folder, {"--is-bare-repository"});
        if (bare && bare->success() && bare->out.size() >= 4 && bare->out.starts_with("true"))
            return fail(fmt::format("{} is a bare repository; open one of its worktrees instead", shown));
        std::string err = text::lossy_utf8(out->err);
        if (err.find("not a git repository") != std::string::npos)
            return fail(fmt::format("{} isn't a git repository", shown));
        return fail(fmt::format("{} is not inside a git working tree: {}", shown, text::trim(err)));
    }

    std::array<std::string, 3> answers;
    if (auto split = split_answers(folder, out->out)) {
        answers = std::move(*split);
    } else {
        static constexpr std::array<const char*, 3> questions = {"--show-toplevel", "--absolute-git-dir",
                                                                 "--git-common-dir"};
        static constexpr std::array<const char*, 3> missing = {"git rev-parse: missing toplevel",
                                                               "git rev-parse: missing git dir",
                                                               "git rev-parse: missing common dir"};
        for (size_t i = 0; i < 3; ++i) {
            auto answer = ask_alone(folder, questions[i]);
            if (!answer) return fail(missing[i]);
            answers[i] = i == 2 ? common_dir_of(folder, std::move(*answer)) : std::move(*answer);
        }
    }
    return Repo(git::normalize(answers[0]), git::normalize(answers[1]), git::normalize(answers[2]));
}

}  // namespace tavrine::app
