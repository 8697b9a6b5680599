// Private temporary files and folders. Each one is made by mkdtemp/mkstemp (never under a name someone
// else could guess and plant first) and checked to be this user's own before anything is put in it.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "process/cmd.h"

namespace tavrine::platform {

// The folder temporary things are made in: TMPDIR when it is an absolute path, else /tmp.
[[nodiscard]] std::string temp_base();

// Refuses anything but a real folder (not a link to one) that this user owns and that no other user can
// open: "{path} is not a folder", "{path} belongs to another user", "{path} is open to other users".
[[nodiscard]] Status check_private_folder(const std::string& path);

// A new folder "<prefix>-XXXXXX" in temp_base(), mode 0700, checked with check_private_folder; the
// operating system's error when it cannot be made.
[[nodiscard]] Result<std::string> make_private_dir(std::string_view prefix);

// A new, empty file "<prefix>-XXXXXX" in `folder`, mode 0600, opened for writing.
struct PrivateFile {
    std::string path;
    cmd::Fd fd;
};
[[nodiscard]] Result<PrivateFile> make_private_file(const std::string& folder, std::string_view prefix);

// Copies the bytes of `source` into the open file `fd`.
[[nodiscard]] Status copy_into(const std::string& source, int fd);

// Removes a folder with everything in it when it goes away, whatever way the scope is left.
class RemovedFolder {
public:
    explicit RemovedFolder(std::string path) : path_(std::move(path)) {}
    RemovedFolder(const RemovedFolder&) = delete;
    RemovedFolder& operator=(const RemovedFolder&) = delete;
    ~RemovedFolder();
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace tavrine::platform
