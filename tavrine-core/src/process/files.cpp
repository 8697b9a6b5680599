/*
 * Reads whole files into strings and opens folders under a given root, on Linux system calls. The
 * file readers open without blocking, check the type on the open descriptor and only then read.
 * For folders, a path is first split into plain components, then opened in one openat2 call or,
 * failing that, walked one component at a time. Splitting off a path's last component builds on
 * that, so callers work from an open folder. Most failures carry the system's error number as a
 * payload, which callers can read back.
 */
#include "process/files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "process/cmd.h"

namespace tavrine::files {

Error os_error(int code) { return Error::with_payload(std::strerror(code), OsError{code}); }

int os_code(const Error& error) {
    auto* os = error.find<OsError>();
    return os ? os->code : 0;
}

// Zero and EINVAL both give the fixed text, and its payload is EINVAL, so os_code still returns a
// nonzero code for it.
Error not_regular(int code) {
    if (code != 0 && code != EINVAL) return os_error(code);
    return Error::with_payload("not a regular file", OsError{EINVAL});
}

Result<std::string> read_fd(int fd) {
    // Straight into the string, sized from the file and grown when the file grew meanwhile.
    std::string out;
    struct stat st {};
    // The extra byte lets an unchanged file finish in one round: 100 bytes get room for 101, so
    // the read that returns 0 comes before the room is full. A size of 0 may only mean that the
    // size is unknown, as under /proc, hence the fallback.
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
        // Spare room means that a read returned 0, the end of the file. A full buffer proves
        // nothing: if those 100 bytes grew to 150, the first round stops at 101, the room becomes
        // 202 and the second round appends the other 49.
        if (used < room) return out;
        room *= 2;  // the file grew while it was read
    }
}

Result<std::optional<std::string>> read_file(const std::string& path) {
    // Non-blocking, so that a named pipe in the file's place fails at once instead of waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file counts as "none"; a closed folder, for example, stays an error.
        if (errno == ENOENT) return std::nullopt;
        return fail(os_error(errno));
    }
    struct stat st {};
    if (int stat_failed = ::fstat(fd, &st); stat_failed != 0 || !S_ISREG(st.st_mode)) {
        // errno is saved here because close may overwrite it.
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

namespace {

// The components of a relative path, "" and "." dropped; nothing when one of them is "..".
std::optional<std::vector<std::string>> components(std::string_view relative) {
    // "a//./b/" gives "a" and "b". A ".." is refused even where it would stay inside, as in
    // "a/../b".
    std::vector<std::string> parts;
    while (!relative.empty()) {
        size_t slash = relative.find('/');
        std::string_view part = relative.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        parts.emplace_back(part);
    }
    return parts;
}

// openat2 in one step; nothing when the kernel (or a sandbox's filter) does not offer it.
std::optional<int> open_with_openat2(int root, const char* relative) {
#ifdef SYS_openat2
    // Shared by all threads, so later calls skip a system call that was refused once. Relaxed
    // order is enough because the flag guards no other data.
    static std::atomic<bool> missing{false};
    if (missing.load(std::memory_order_relaxed)) return std::nullopt;
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        long fd = ::syscall(SYS_openat2, root, relative, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == EINTR || errno == EAGAIN) continue;  // EAGAIN: a rename raced the lookup
        // A container's seccomp filter answers EPERM for system calls it does not know.
        if (errno == ENOSYS || errno == EPERM || errno == E2BIG) {
            missing.store(true, std::memory_order_relaxed);
            return std::nullopt;
        }
        // A negative value is a real lookup failure, kept apart from nullopt, which sends the
        // caller to the walk.
        return -errno;
    }
#else
    (void)root;
    (void)relative;
    return std::nullopt;
#endif
}

}  // namespace

// A leading slash is dropped with the empty component, so "/etc" means "etc" beneath the root.
Result<cmd::Fd> open_folder_beneath(int root, std::string_view relative, Missing missing) {
    auto parts = components(relative);
    if (!parts) return fail(os_error(EXDEV));
    std::string joined;
    for (const std::string& part : *parts) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    if (auto fd = open_with_openat2(root, joined.empty() ? "." : joined.c_str())) {
        if (*fd >= 0) return cmd::Fd(*fd);
        if (-*fd != ENOENT || missing == Missing::Fail) return fail(os_error(-*fd));
        // Missing folders are made by the walk below.
    }
    // A descriptor of its own, since the walk replaces and closes what it holds while `root` stays
    // the caller's.
    cmd::Fd at(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at) return fail(os_error(errno));
    for (const std::string& part : *parts) {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(at.get(), part.c_str(), flags);
        if (fd < 0 && errno == ENOENT && missing == Missing::Create) {
            // EEXIST means that someone else made the entry first; the second openat then decides
            // whether it is a real folder. Folders already made stay when a later step fails.
            if (::mkdirat(at.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return fail(os_error(errno));
            fd = ::openat(at.get(), part.c_str(), flags);
        }
        if (fd < 0) return fail(os_error(errno));
        at = cmd::Fd(fd);
    }
    return at;
}

Result<cmd::Fd> open_folder_beneath(const std::string& root, std::string_view relative, Missing missing) {
    cmd::Fd base(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base) return fail(os_error(errno));
    return open_folder_beneath(base.get(), relative, missing);
}

Result<Beneath> parent_beneath(const std::string& root, std::string_view path, Missing missing) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    // Checked before anything is opened, so a refused path creates no folders. "a/b/" has become
    // "a/b" by now, giving folder "a" and name "b"; "/" leaves an empty name.
    if (name.empty() || name == "." || name == "..") return fail(os_error(EINVAL));
    Beneath out;
    out.folder = TRY(open_folder_beneath(root, folder, missing));
    out.folder_path = std::string(folder);
    out.name = std::string(name);
    return out;
}

}  // namespace tavrine::files
