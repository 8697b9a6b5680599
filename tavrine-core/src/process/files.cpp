#include "process/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "process/cmd.h"

namespace tavrine::files {

Error os_error(int code) { return Error::with_payload(std::strerror(code), OsError{code}); }

int os_code(const Error& error) {
    auto* os = error.find<OsError>();
    return os ? os->code : 0;
}

Error not_regular(int code) {
    if (code != 0 && code != EINVAL) return os_error(code);
    return Error::with_payload("not a regular file", OsError{EINVAL});
}

Result<std::string> read_fd(int fd) {
    // Straight into the string, sized from the file and grown when the file grew meanwhile.
    std::string out;
    struct stat st {};
    size_t room = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536;
    size_t used = 0;
    int error = 0;
    for (;;) {
        // The room is not filled with zeros first: read writes it, and only what it wrote is kept.
        out.resize_and_overwrite(std::max(room, out.size()), [&](char* data, size_t size) {
            for (;;) {
                ssize_t n = ::read(fd, data + used, size - used);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) error = errno;
                if (n <= 0) return used;
                used += static_cast<size_t>(n);
                if (used == size) return used;
            }
        });
        if (error) return fail(os_error(error));
        if (used < room) return out;
        room *= 2;  // the file grew while it was read
    }
}

Result<std::optional<std::string>> read_file(const std::string& path) {
    // Non-blocking, so that a named pipe in the file's place fails at once instead of waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        return fail(os_error(errno));
    }
    struct stat st {};
    if (int stat_failed = ::fstat(fd, &st); stat_failed != 0 || !S_ISREG(st.st_mode)) {
        int code = stat_failed != 0 ? errno : 0;
        ::close(fd);
        return fail(not_regular(code));
    }
    auto out = read_fd(fd);
    ::close(fd);
    if (!out) return fail(std::move(out).error());
    return std::optional<std::string>(std::move(*out));
}

Result<std::string> read_regular_file(const std::string& path) { return read_regular_at(AT_FDCWD, path); }

Result<std::string> read_regular_at(int dir, const std::string& name) {
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(Error::os(errno));
    cmd::Fd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(Error::os(errno));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    std::string bytes;
    TRY(cmd::read_all(owned, bytes));
    return bytes;
}

}  // namespace tavrine::files
