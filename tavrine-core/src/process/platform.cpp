/*
 * Creates temporary files and folders through mkdtemp and mkostemp, checks who may reach a folder,
 * and deletes a folder tree on scope exit. make_private_dir builds on temp_base and hands out its
 * path only once check_private_folder accepts it, while make_private_file works in whatever folder
 * the caller passes and does not check it.
 */
#include "process/platform.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace tavrine::platform {

std::string temp_base() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && tmp[0] == '/') return tmp;
    return "/tmp";
}

Status check_private_folder(const std::string& path) {
    struct stat st {};
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test below.
    if (::lstat(path.c_str(), &st) != 0) return fail(Error::os(errno).context(path));
    if (!S_ISDIR(st.st_mode)) return fail(path + " is not a folder");
    if (st.st_uid != ::geteuid()) return fail(path + " belongs to another user");
    // 077 masks the group and other bits: 0700 passes, 0750 leaves 050 and is refused.
    if ((st.st_mode & 077) != 0) return fail(path + " is open to other users");
    return {};
}

Result<std::string> make_private_dir(std::string_view prefix) {
    // mkdtemp overwrites the six X in place, so afterwards `name` holds the real path.
    std::string name = temp_base() + "/" + std::string(prefix) + "-XXXXXX";
    if (!::mkdtemp(name.data())) return fail(Error::os(errno));
    // mkdtemp makes a fresh 0700 folder of ours; the check guards against a temporary folder whose
    // entries someone else can swap.
    if (auto checked = check_private_folder(name); !checked) {
        ::rmdir(name.c_str());
        return fail(checked.error());
    }
    return name;
}

Result<PrivateFile> make_private_file(const std::string& folder, std::string_view prefix) {
    std::string name = folder + "/" + std::string(prefix) + "-XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail(Error::os(errno));
    return PrivateFile{std::move(name), cmd::Fd(fd)};
}

Status copy_into(const std::string& source, int fd) {
    cmd::Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return fail(Error::os(errno));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(Error::os(errno));
        if (n == 0) return {};
        if (!cmd::write_all(fd, std::string_view(buffer, static_cast<size_t>(n)))) {
            // EIO stands in when errno is zero, so the error never carries the code for success.
            return fail(Error::os(errno ? errno : EIO));
        }
    }
}

RemovedFolder::~RemovedFolder() {
    // With an error_code, a failed removal is dropped instead of thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tavrine::platform
