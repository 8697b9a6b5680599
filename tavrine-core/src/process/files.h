// Reading whole files without surprises: a named pipe, a folder or a device put where a file should be
// fails at once instead of blocking or swallowing the read. Shared by every layer that reads files
// someone else may have written (the index's neighbours, commit message files, review logs).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "process/cmd.h"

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

// Whether folders missing on the way are made (0777 before the file-creation mask).
enum class Missing : bool { Fail, Create };

// The folder `relative` ('/'-separated; "" or "." is `root` itself) beneath the open folder `root`,
// reached one component at a time without following any symbolic link, so that a folder someone swaps
// for a link while we work can never lead outside: openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS
// where the kernel has it, else a walk of openat with O_NOFOLLOW and O_DIRECTORY. A link on the way
// fails with ELOOP, a file with ENOTDIR, a ".." component with EXDEV (the system error, as os_error).
[[nodiscard]] Result<cmd::Fd> open_folder_beneath(int root, std::string_view relative,
                                                  Missing missing = Missing::Fail);
// The same from the root's path (which itself may be reached through links: it is the caller's).
[[nodiscard]] Result<cmd::Fd> open_folder_beneath(const std::string& root, std::string_view relative,
                                                  Missing missing = Missing::Fail);

// Where a path beneath a root stands: its folder, opened as open_folder_beneath does, and its last
// component. Every operation on the path then goes through `folder` (fstatat, openat, renameat,
// unlinkat) and never names the path again.
struct Beneath {
    cmd::Fd folder;
    std::string folder_path;  // the folder relative to the root ("" for the root itself)
    std::string name;
};
// EINVAL when the path has no last component (empty, or it ends in "." or "..").
[[nodiscard]] Result<Beneath> parent_beneath(const std::string& root, std::string_view path,
                                             Missing missing = Missing::Fail);

}  // namespace tavrine::files
