/*
 * Carries a failed git command, its arguments and error output, and renders it in two ways: text()
 * as a readable message and debug() as an escaped form for logs. to_error() wraps the message in a
 * general Error with the GitError itself as payload, so the details travel along.
 */
#include "git_error.h"

#include <fmt/format.h>

#include "text/text.h"

namespace tavrine {

// Only the error output is converted to UTF-8 here; arguments keep their bytes until they are
// printed.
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
    // Quoted and escaped, so that line breaks and control bytes stay visible in a log line.
    auto quote = [](std::string_view s) {
        std::string out = "\"";
        for (char c : s) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
            }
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
