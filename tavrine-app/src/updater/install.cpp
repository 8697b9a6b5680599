/*
 * Swaps a new folder in for the installed one and supplies the tree operations for it.
 * install_staged clears the old backup, renames the installed folder to the backup name and moves
 * the staged one into its place; on failure it removes what arrived and renames the backup back.
 * The steps must keep this order, since a rename cannot replace a folder that still has entries.
 * Removal works through folder descriptors, while copying works by path and looks at each entry
 * with `lstat`.
 */
#include "updater/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "process/cmd.h"

namespace tavrine::app::updater {

namespace {

using cmd::Fd;

std::unexpected<Error> os_error(const std::string& what, int err) {
    return fail(Error::os(err).context(what));
}

std::string replace_invalid_utf8(const std::string& s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // A sequence cut off by the end counts as invalid. In "Caf" followed by E9, the lead byte
        // asks for 3 bytes at index 3 of a 4-byte string, so it is replaced.
        bool ok = n > 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 0x2;
        if (ok) {
            out.append(s, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Removes the entry `name` of the open folder `parent`, descending into folders through descriptors.
Status remove_at(int parent, const std::string& name, const std::string& shown) {
    // Unlinking is tried before asking what the entry is: files and links go at once, a link
    // without touching its target, and a missing entry counts as removed.
    if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return {};
    // Unlinking a folder reports EISDIR on Linux and EPERM on other POSIX systems. EPERM can also
    // concern a plain file; the O_DIRECTORY open below then fails and ends the removal.
    if (errno != EISDIR && errno != EPERM) return os_error(fmt::format("couldn't remove {}", shown), errno);
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return os_error(fmt::format("couldn't remove {}", shown), errno);
    // On success the stream owns `fd`, and closedir closes it; only the failure branch closes it
    // by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return os_error(fmt::format("couldn't list {}", shown), errno);
    }
    // The names are gathered before anything is removed, because POSIX leaves open what readdir
    // returns for entries deleted during the listing.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(std::move(n));
    }
    Status status;
    for (const std::string& n : names) {
        // The child is named relative to the open descriptor, so renaming a folder higher up
        // cannot redirect the removal. The joined path serves only for messages.
        status = remove_at(::dirfd(dir), n, shown + "/" + n);
        if (!status) break;
    }
    ::closedir(dir);
    if (!status) return status;
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return os_error(fmt::format("couldn't remove {}", shown), errno);
    return {};
}

Status copy_file(const path& from, const path& to, mode_t mode) {
    Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) return os_error(fmt::format("couldn't read {}", from.string()), errno);
    // An existing target is an error, never overwritten, so callers clear the destination first.
    // The file stays private to the user until the copy is complete.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return os_error(fmt::format("couldn't create {}", to.string()), errno);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error(fmt::format("couldn't read {}", from.string()), errno);
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return os_error(fmt::format("couldn't write {}", to.string()), errno);
            done += w;
        }
    }
    // Set through the descriptor because the umask does not apply to fchmod. The mask keeps
    // permission bits only: 0100755 becomes 0755, and a set-user-ID bit is dropped.
    if (::fchmod(out.get(), mode & 0777) != 0)
        return os_error(fmt::format("couldn't set the mode of {}", to.string()), errno);
    return {};
}

}  // namespace

// install_staged and remove_stale_backup both take the name from here, so a backup left by one run
// is found by the next.
path old_backup_name(const path& p) {
    path name = p.filename();
    if (name.empty()) name = p.parent_path().filename();
    return p.parent_path() / fmt::format(".{}.old", replace_invalid_utf8(name.string()));
}

Status remove_tree(const path& p) {
    // A bare name such as `foo` has an empty parent path, which open would reject, so the current
    // folder stands in.
    path parent = p.parent_path().empty() ? path(".") : p.parent_path();
    Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return errno == ENOENT ? Status{} : os_error(fmt::format("couldn't remove {}", p.string()), errno);
    return remove_at(dir.get(), p.filename().string(), p.string());
}

Status copy_tree(const path& from, const path& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return os_error(fmt::format("couldn't examine {}", from.string()), errno);
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        // The target is copied as written, not resolved, so a relative link inside the tree points
        // into the copy afterwards.
        path target = std::filesystem::read_symlink(from, ec);
        if (ec) return os_error(fmt::format("couldn't read the link {}", from.string()), ec.value());
        std::filesystem::create_symlink(target, to, ec);
        if (ec) return os_error(fmt::format("couldn't create the link {}", to.string()), ec.value());
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        std::error_code ec;
        std::filesystem::create_directories(to, ec);
        if (ec) return os_error(fmt::format("couldn't create {}", to.string()), ec.value());
        // Listing first closes the iterator before the recursion, so nested folders do not each
        // hold one open.
        std::vector<path> entries;
        for (auto it = std::filesystem::directory_iterator(from, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            entries.push_back(it->path().filename());
        if (ec) return os_error(fmt::format("couldn't list {}", from.string()), ec.value());
        // The folder's own mode is set after its entries are in: a source folder with mode 0555
        // would otherwise refuse them. A failed chmod is not reported.
        for (const path& name : entries) TRY(copy_tree(from / name, to / name));
        ::chmod(to.c_str(), st.st_mode & 0777);
        return {};
    }
    if (S_ISREG(st.st_mode)) return copy_file(from, to, st.st_mode);
    return fail(fmt::format("{}: not a file, folder or link", from.string()));
}

Status move_path(const path& from, const path& to, const InstallOps& ops) {
    // A rename that fails for whatever reason leads to the copy, not just one across volumes.
    if (ops.rename(from.c_str(), to.c_str()) == 0) return {};
    if (Status copied = copy_tree(from, to); !copied)
        return fail(std::move(copied).error().context(
            fmt::format("couldn't move {} to {}", from.string(), to.string())));
    (void)remove_tree(from);
    // The move counts as done once the copy is complete, even if the source could not be removed.
    return {};
}

Result<path> check_update_folder(const path& install_dir, const path& folder) {
    std::error_code ec;
    std::vector<path> folders;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        // A link is not a folder here, whatever it points to.
        if (it->symlink_status(kind).type() == std::filesystem::file_type::directory)
            folders.push_back(it->path());
    }
    if (ec) return os_error(fmt::format("couldn't list {}", folder.string()), ec.value());
    // Plain files and links beside the folder are not counted; no folder at all, or two, is an
    // error.
    if (folders.size() != 1) return fail("the update should hold one folder");
    // The result has the same level as `install_dir`: for an install folder named `Contents` it is
    // the one inside the unpacked folder, otherwise the unpacked folder itself.
    path candidate = install_dir.filename() == "Contents" ? folders.front() / "Contents" : folders.front();
    if (std::filesystem::symlink_status(candidate, ec).type() != std::filesystem::file_type::directory)
        return fail(fmt::format("the update has no {}", candidate.string()));
    return candidate;
}

Result<bool> install_staged(const path& install_dir, const path& staged,
                            const std::optional<path>& update_dir, const InstallOps& ops) {
    path backup = old_backup_name(install_dir);
    (void)remove_tree(backup);
    if (ops.rename(install_dir.c_str(), backup.c_str()) != 0)
        return os_error(fmt::format("couldn't move {} aside", install_dir.string()), errno);
    if (Status moved = move_path(staged, install_dir, ops); !moved) {
        (void)remove_tree(install_dir);
        // Uses std::rename and not `ops`, so a test that makes the swap's rename fail still gets
        // the old folder back. The partial copy must be gone by now.
        std::rename(backup.c_str(), install_dir.c_str());
        return std::unexpected(std::move(moved).error());
    }
    (void)remove_tree(backup);
    if (update_dir) (void)remove_tree(*update_dir);
    return true;
}

std::optional<path> find_install_dir(const path& exe) {
    std::error_code ec;
    // Links are resolved first, so a program started through a link elsewhere is still traced to
    // its bundle.
    path resolved = std::filesystem::canonical(exe, ec);
    if (ec) return std::nullopt;
    path bin = resolved.parent_path();
    path contents = bin.parent_path();
    if (bin.filename() != "bin" || contents.filename() != "Contents") return std::nullopt;
    path bundle = contents.parent_path();
    // Creating a file tests what the swap needs, new entries in this folder, and also catches a
    // read-only mount. The process id keeps two running copies from colliding on the name.
    path probe = bundle / fmt::format(".tavrine-write-test-{}", ::getpid());
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    ::unlink(probe.c_str());
    return contents;
}

void remove_stale_backup(const path& install_dir) {
    (void)remove_tree(old_backup_name(install_dir));
    // An update copied beside the bundle by a run that ended before installing it; the next check
    // downloads and verifies again.
    (void)remove_tree(install_dir.parent_path() / fmt::format(".{}.new", install_dir.filename().string()));
}

}  // namespace tavrine::app::updater
