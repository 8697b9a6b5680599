#include "git_error.h"

#include <fmt/format.h>

#include "text.h"

namespace tavrine {

GitError GitError::make(std::vector<std::string> args, std::string_view raw_stderr) {
    return GitError{std::move(args), text::lossy_utf8(raw_stderr)};
}

std::string GitError::text() const {
    std::string joined;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) joined += ' ';
        joined += text::lossy_utf8(args[i]);
    }
    return fmt::format("git {} failed: {}", joined, text::trim(stderr_text));
}

std::string GitError::debug() const {
    auto quote = [](std::string_view s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\') out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out + "\"";
    };
    std::string list;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) list += ", ";
        list += quote(text::lossy_utf8(args[i]));
    }
    return fmt::format("GitError {{ args: [{}], stderr: {} }}", list, quote(stderr_text));
}

Error GitError::to_error() const { return Error::with_payload(text(), *this); }

}  // namespace tavrine
