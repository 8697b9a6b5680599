// A git command that ran and exited with failure: its arguments (as the caller gave them, without the
// fixed options) and its error output as text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace tavrine {

struct GitError {
    std::vector<std::string> args;
    // git's error output, decoded. (Not named `stderr`: C libraries may define that name as a macro.)
    std::string stderr_text;

    // Copies the arguments and decodes the raw error bytes (lossy UTF-8).
    [[nodiscard]] static GitError make(std::vector<std::string> args, std::string_view raw_stderr);
    // "git {args} failed: {stderr}", the error output trimmed.
    [[nodiscard]] std::string text() const;
    // GitError { args: [...], stderr: "..." }
    [[nodiscard]] std::string debug() const;
    // An error value carrying this GitError, with its text as the message.
    [[nodiscard]] Error to_error() const;
};

}  // namespace tavrine
