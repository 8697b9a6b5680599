// Shared by the diff model's tests: a git that logs its arguments before running the real one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "model/diff_model.h"
#include "temp_repo.h"

namespace tavrine::app::model::test {

// While it lives, git runs as usual and every start is logged; `diff_calls` gives the arguments of each
// `git diff` from "diff" on, without the fixed prefix the runner adds.
class LoggingGit {
public:
    // Each start writes a file of its own, named by the time it started: the untracked listing runs
    // beside git's diff, and two processes appending to one log would mix their lines.
    explicit LoggingGit(const std::string& extra = "")
        : scope_(
              "d=\"$(dirname \"$0\")/log\"; mkdir -p \"$d\"\n"
              "printf 'arg=%s\\n' \"$@\" > \"$d/$(date +%s%N)-$$\"\n" +
              extra + "exec /usr/bin/git \"$@\"\n") {}

    [[nodiscard]] std::vector<std::vector<std::string>> calls() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto& entry : std::filesystem::directory_iterator(scope_.dir() / "log", ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::vector<std::vector<std::string>> out;
        for (const auto& name : names) {
            std::istringstream in(tavrine::testing::read_file(scope_.dir() / ("log/" + name)));
            std::vector<std::string> call;
            for (std::string line; std::getline(in, line);) {
                if (line.starts_with("arg=")) call.push_back(line.substr(4));
            }
            out.push_back(std::move(call));
        }
        return out;
    }
    // Calls whose command word is `word`, from that word on.
    [[nodiscard]] std::vector<std::vector<std::string>> calls_of(const std::string& word) const {
        std::vector<std::vector<std::string>> out;
        for (auto& call : calls()) {
            // The prefix is made of "-c name=value" pairs and options: the first bare word is the command.
            for (size_t i = 0; i < call.size(); ++i) {
                if (call[i] == "-c" || call[i] == "-C") {
                    ++i;
                    continue;
                }
                if (call[i].starts_with("-")) continue;
                if (call[i] == word)
                    out.emplace_back(call.begin() + static_cast<std::ptrdiff_t>(i), call.end());
                break;
            }
        }
        return out;
    }
    void clear() const { std::filesystem::remove_all(scope_.dir() / "log"); }

private:
    tavrine::testing::ScriptGitScope scope_;
};

inline std::vector<std::string> paths_of(const DiffShared& shared) {
    std::vector<std::string> out;
    for (const auto& file : shared.files) out.push_back(file->group.debug() + ":" + file->path);
    return out;
}

inline const FileModel* find_file(const DiffShared& shared, const std::string& path) {
    for (const auto& file : shared.files) {
        if (file->path == path) return file.get();
    }
    return nullptr;
}

}  // namespace tavrine::app::model::test
