// Reading whole files without surprises: a named pipe, a folder or a device put where a file should be
// fails at once instead of blocking or swallowing the read. Shared by every layer that reads files
// someone else may have written (the index's neighbours, commit message files, review logs).
#pragma once

#include <optional>
#include <string>

#include "error.h"

namespace tavrine::files {

// The system error behind a failed file operation: the payload of the Error that carries its text, so
// that callers can tell a closed folder (EACCES, EPERM, EROFS) from other failures.
struct OsError {
    int code = 0;
};
[[nodiscard]] Error os_error(int code);
// The code of an error made by os_error; 0 for any other error.
[[nodiscard]] int os_code(const Error& error);
// The error for a file that is a folder, a pipe or a device: "not a regular file", or a failed stat's
// error `code` when there was one.
[[nodiscard]] Error not_regular(int code = 0);

// The whole content of an open file; the system error of a failed read.
[[nodiscard]] Result<std::string> read_fd(int fd);
// A whole regular file's bytes, opened without blocking; none when it does not exist, the system error
// (or "not a regular file" for a pipe, a folder or a device) for any other failure.
[[nodiscard]] Result<std::optional<std::string>> read_file(const std::string& path);
// The bytes of a regular file reached through no link at its last component, opened without blocking
// (a named pipe is refused, not waited on); the system error, or "not a regular file", otherwise.
[[nodiscard]] Result<std::string> read_regular_file(const std::string& path);
// The same for `name` in the open folder `dir` (AT_FDCWD: the current folder).
[[nodiscard]] Result<std::string> read_regular_at(int dir, const std::string& name);

}  // namespace tavrine::files
