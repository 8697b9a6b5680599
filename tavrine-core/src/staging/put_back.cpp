#include "staging/put_back.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <unordered_set>

#include <fmt/format.h>

#include "git/paths.h"
#include "git/repo.h"
#include "process/cmd.h"

namespace tavrine {
namespace {

using discard::Kind;
using discard::Stamp;

std::string folder_of(const std::string& full) {
    size_t slash = full.rfind('/');
    return slash == 0 ? std::string("/") : full.substr(0, slash);
}

// Creates the folder and every missing ancestor (0777 before the file-creation mask). Only for folders
// of our own (the git folder's temporaries): work-tree folders are made through open_parent.
Status make_folders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return fail(files::os_error(ENOTDIR));
    }
    if (errno != ENOENT) return fail(files::os_error(errno));
    if (folder != "/") TRY(make_folders(folder_of(folder)));
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return fail(files::os_error(errno));
    return {};
}

std::atomic<uint64_t> temporary_counter{0};
constexpr std::string_view TEMPORARY_PREFIX = ".tavrine-put-back-";
constexpr std::string_view SWAPPED_FOR_A_LINK = "a folder on its way is a symbolic link";

// Removes the temporaries that put-backs of ended processes left in the open folder.
void remove_stale_at(int folder) {
    int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (!name.starts_with(TEMPORARY_PREFIX)) continue;
        std::string_view rest = name.substr(TEMPORARY_PREFIX.size());
        pid_t pid = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (ec != std::errc() || end == rest.data() || *end != '-' || pid <= 0) continue;
        if (::kill(pid, 0) == 0 || errno == EPERM) continue;  // still running: it may be writing it now
        struct stat st {};
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Sweeps each work-tree folder that gets temporaries beside its files once per process: a process killed
// while it put a file back there left its temporary behind.
void sweep_once(const std::string& key, int folder) {
    static std::mutex mutex;
    static std::unordered_set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        if (!swept.insert(key).second) return;
    }
    remove_stale_at(folder);
}

Status copy_into(int from, int to) {
    std::string buffer(65536, '\0');
    for (;;) {
        ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(files::os_error(errno));
        if (got == 0) return {};
        if (!cmd::write_all(to, std::string_view(buffer.data(), static_cast<size_t>(got))))
            return fail(files::os_error(errno ? errno : EIO));
    }
}

// Whether the target's name still has the stamp it had when its state was told (always, when none is
// expected).
bool still_as_told(const files::Beneath& target, const Stamp* expected) {
    return !expected || discard::stamp_at(target.folder.get(), target.name) == *expected;
}

Result<std::string> read_link_at(int folder, const std::string& name) {
    std::string text(4096, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(folder, name.c_str(), text.data(), text.size());
        if (n < 0) return fail(files::os_error(errno));
        if (static_cast<size_t>(n) < text.size()) {
            text.resize(static_cast<size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// The finished temporary moved over the target's name, unless that name no longer has the `expected`
// stamp just before (false then, the name untouched). A rename across mount points of one file system
// fails even though their devices agree: the content is then copied beside the target first.
Result<bool> move_into_place(int temporary_dir, const std::string& temporary, const files::Beneath& target,
                             const Stamp* expected) {
    if (!still_as_told(target, expected)) return false;
    int into = target.folder.get();
    if (::renameat(temporary_dir, temporary.c_str(), into, target.name.c_str()) == 0) return true;
    if (errno != EXDEV) return fail(files::os_error(errno));
    struct stat st {};
    if (::fstatat(temporary_dir, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(files::os_error(errno));
    std::string near;
    if (S_ISLNK(st.st_mode)) {
        std::string text = TRY(read_link_at(temporary_dir, temporary));
        near = TRY(discard::fresh_name_at(into, [&](int dir, const std::string& name) {
            return ::symlinkat(text.c_str(), dir, name.c_str()) == 0;
        }));
    } else {
        cmd::Fd from(::openat(temporary_dir, temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!from) return fail(files::os_error(errno));
        cmd::Fd to;
        near = TRY(discard::fresh_name_at(into, [&](int dir, const std::string& name) {
            to = cmd::Fd(
                ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            return bool(to);
        }));
        Status copied = copy_into(from.get(), to.get());
        if (copied && ::fchmod(to.get(), st.st_mode & 07777) != 0) copied = fail(files::os_error(errno));
        if (copied && ::close(to.release()) != 0) copied = fail(files::os_error(errno));
        if (!copied) {
            ::unlinkat(into, near.c_str(), 0);
            return fail(copied.error());
        }
    }
    if (!still_as_told(target, expected)) {
        ::unlinkat(into, near.c_str(), 0);
        return false;
    }
    if (::renameat(into, near.c_str(), into, target.name.c_str()) != 0) {
        int code = errno;
        ::unlinkat(into, near.c_str(), 0);
        return fail(files::os_error(code));
    }
    ::unlinkat(temporary_dir, temporary.c_str(), 0);
    return true;
}

// Removes the folders below the work tree, from `folder_path` upwards, that are empty; the first one that
// can't be removed (not empty, or any failure) ends the pruning. Each is removed by name inside its
// parent, opened beneath the work tree like every other folder here.
void prune_empty_folders(const std::string& workdir, std::string folder_path) {
    for (;;) {
        while (!folder_path.empty() && folder_path.back() == '/') folder_path.pop_back();
        if (folder_path.empty()) return;  // never the work tree itself
        size_t slash = folder_path.rfind('/');
        std::string name = slash == std::string::npos ? folder_path : folder_path.substr(slash + 1);
        std::string parent = slash == std::string::npos ? std::string() : folder_path.substr(0, slash);
        if (name.empty() || name == "." || name == "..") return;
        auto above = files::open_folder_beneath(workdir, parent);
        if (!above || ::unlinkat(above->get(), name.c_str(), AT_REMOVEDIR) != 0) return;
        folder_path = std::move(parent);
    }
}

Status refuse_folder(const files::Beneath& target) {
    struct stat st {};
    if (::fstatat(target.folder.get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode))
        return fail("there's a folder there now");
    return {};
}

// The target of a put-back; false when its folder is gone although the path was there when its state was
// told (the path changed since).
Result<std::optional<files::Beneath>> put_back_target(std::string_view workdir, std::string_view path,
                                                      const Stamp* expected) {
    TRY(checked_join(workdir, path));
    // A file that was there when its state was told had its folder; it is still there if the stamp holds.
    bool make = !expected || !expected->exists;
    auto target = discard::open_parent(workdir, path, make ? files::Missing::Create : files::Missing::Fail);
    if (!target) {
        // A folder gone, or swapped for a link, since the path's state was told: the path changed.
        int code = files::os_code(target.error());
        if (expected && (code == ENOENT || code == ENOTDIR || code == ELOOP))
            return std::optional<files::Beneath>();
        if (expected && target.error().message() == SWAPPED_FOR_A_LINK)
            return std::optional<files::Beneath>();
        return fail(target.error());
    }
    return std::optional<files::Beneath>(std::move(*target));
}

}  // namespace

namespace discard {

Stamp stamp_from(const struct stat& st) {
    return Stamp{true, st.st_dev, st.st_ino, st.st_mode, st.st_size, st.st_mtim, st.st_ctim};
}

Stamp stamp_at(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Stamp{};
    return stamp_from(st);
}

bool Stamp::operator==(const Stamp& other) const {
    auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return exists == other.exists && device == other.device && inode == other.inode && mode == other.mode &&
           size == other.size && same(modified, other.modified) && same(changed, other.changed);
}

Stamp stamp_of(const std::string& full) {
    struct stat st {};
    if (full.empty() || ::lstat(full.c_str(), &st) != 0) return Stamp{};
    return stamp_from(st);
}

Result<files::Beneath> open_parent(std::string_view workdir, std::string_view path, files::Missing missing) {
    auto target = files::parent_beneath(std::string(workdir), path, missing);
    if (!target && files::os_code(target.error()) == ELOOP) return fail(std::string(SWAPPED_FOR_A_LINK));
    return target;
}

Result<bool> rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) return fail(files::os_error(errno));
    // A file system without RENAME_NOREPLACE: a hard link is made only where no entry has the name.
    if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) {
        if (errno == EEXIST) return false;
        return fail(files::os_error(errno));
    }
    ::unlinkat(from_dir, from.c_str(), 0);
    return true;
}

Result<std::string> fresh_name_at(int folder, const std::function<bool(int, const std::string&)>& make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name =
            fmt::format("{}{}-{}", TEMPORARY_PREFIX, ::getpid(), temporary_counter.fetch_add(1));
        if (make(folder, name)) return name;
        if (errno != EEXIST) return fail(files::os_error(errno));
    }
    return fail(files::os_error(EEXIST));
}

int temporary_folder_for(const std::string& workdir, const files::Beneath& target,
                         std::string_view temporaries) {
    if (!temporaries.empty()) {
        // An undo puts many files back: the temporaries folder stays open for the thread's next put-back,
        // checked to still be there (a folder removed meanwhile has no links left).
        struct Open {
            std::string path;
            cmd::Fd fd;
        };
        thread_local Open open;
        struct stat own {};
        if (open.path != temporaries || !open.fd || ::fstat(open.fd.get(), &own) != 0 || own.st_nlink == 0) {
            open.path = std::string(temporaries);
            open.fd = cmd::Fd();
            if (make_folders(open.path))
                open.fd = cmd::Fd(::open(open.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (open.fd && ::fstat(open.fd.get(), &own) != 0) open.fd = cmd::Fd();
        }
        // A rename across file systems fails: there the temporary goes beside the target. A device that
        // changes between this look and the rename (a folder replaced by a mount) only makes the rename
        // fail with EXDEV, and move_into_place then copies instead.
        struct stat there {};
        if (open.fd && ::fstat(target.folder.get(), &there) == 0 && there.st_dev == own.st_dev)
            return open.fd.get();
    }
    sweep_once(workdir + "/" + target.folder_path, target.folder.get());
    return target.folder.get();
}

Result<bool> replace_at(const std::string& workdir, const files::Beneath& target, std::string_view path,
                        const std::function<Status(int fd)>& fill, std::string_view temporaries,
                        const Stamp* expected) {
    int dir = temporary_folder_for(workdir, target, temporaries);
    cmd::Fd fd;
    std::string temporary = TRY(fresh_name_at(dir, [&](int folder, const std::string& name) {
        fd = cmd::Fd(
            ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        return bool(fd);
    }));
    auto give_up = [&](Error error) {
        fd.close();
        ::unlinkat(dir, temporary.c_str(), 0);
        return fail(std::move(error));
    };
    if (auto filled = fill(fd.get()); !filled) return give_up(filled.error());
    if (::close(fd.release()) != 0) return give_up(files::os_error(errno));
    at_step(Step::TemporaryWritten, path);
    auto moved = move_into_place(dir, temporary, target, expected);
    if (!moved) return give_up(moved.error());
    if (!*moved) ::unlinkat(dir, temporary.c_str(), 0);
    return *moved;
}

Result<bool> remove_at(const std::string& workdir, const files::Beneath& target, std::string_view path,
                       const Stamp* expected) {
    if (!still_as_told(target, expected)) return false;
    auto cannot = [&](int code) {
        return fail(files::os_error(code).context(fmt::format("couldn't delete {}", path)));
    };
    struct stat st {};
    if (::fstatat(target.folder.get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        return cannot(errno);
    }
    if (S_ISDIR(st.st_mode)) return fail(not_a_file(path));
    if (::unlinkat(target.folder.get(), target.name.c_str(), 0) != 0) return cannot(errno);
    prune_empty_folders(workdir, target.folder_path);
    return true;
}

Status remove_file(std::string_view workdir, std::string_view path) {
    TRY(checked_join(workdir, path));
    auto target = files::parent_beneath(std::string(workdir), path);
    if (!target) {
        int code = files::os_code(target.error());
        if (code == ENOENT || code == ENOTDIR) return {};  // nothing there
        if (code == ELOOP)
            return fail(
                Error(std::string(SWAPPED_FOR_A_LINK)).context(fmt::format("couldn't delete {}", path)));
        return fail(target.error().context(fmt::format("couldn't delete {}", path)));
    }
    TRY(remove_at(std::string(workdir), *target, path, nullptr));
    return {};
}

namespace {

// A put-back, checked against `expected` when it is given (see put_back_unless_changed).
Result<bool> put_file_back(std::string_view workdir, std::string_view path, Kind kind,
                           const std::function<Status(int fd)>& fill, std::string_view temporaries,
                           const Stamp* expected) {
    auto target = TRY(put_back_target(workdir, path, expected));
    if (!target) return false;
    // A file that is there keeps its permission bits, as a rewrite in place would.
    std::optional<mode_t> mode;
    if (expected) {
        if (expected->exists && S_ISDIR(expected->mode)) return fail("there's a folder there now");
        if (expected->exists && S_ISREG(expected->mode)) mode = expected->mode & 07777;
    } else {
        struct stat st {};
        if (::fstatat(target->folder.get(), target->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode)) return fail("there's a folder there now");
            if (S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
        }
    }
    return replace_at(
        std::string(workdir), *target, path,
        [&](int fd) -> Status {
            TRY(fill(fd));
            if (!mode) {
                struct stat fresh {};
                if (::fstat(fd, &fresh) != 0) return fail(files::os_error(errno));
                mode = fresh.st_mode & 07777;
            }
            mode_t bits = *mode;
            if (kind == Kind::Executable) {
                bits |= (bits & 0444) >> 2;  // execute wherever reading is allowed
            } else {
                bits &= ~mode_t(0111);
            }
            if (::fchmod(fd, bits) != 0) return fail(files::os_error(errno));
            return {};
        },
        temporaries, expected);
}

Status write_bytes(int fd, std::string_view bytes) {
    if (!cmd::write_all(fd, bytes)) return fail(files::os_error(errno ? errno : EIO));
    return {};
}

Result<bool> put_path_back(std::string_view workdir, std::string_view path,
                           const std::optional<std::pair<std::string, Kind>>& content,
                           std::string_view temporaries, const Stamp* expected) {
    if (!content) {
        TRY(checked_join(workdir, path));
        auto target = files::parent_beneath(std::string(workdir), path);
        if (!target) {
            int code = files::os_code(target.error());
            // Nothing there: absent now, which is what the put-back leaves.
            if (code == ENOENT || code == ENOTDIR) return !expected || !expected->exists;
            if (code == ELOOP && expected) return false;  // the path leads elsewhere now: it changed
            if (code == ELOOP)
                return fail(
                    Error(std::string(SWAPPED_FOR_A_LINK)).context(fmt::format("couldn't delete {}", path)));
            return fail(target.error().context(fmt::format("couldn't delete {}", path)));
        }
        return remove_at(std::string(workdir), *target, path, expected);
    }
    const auto& [bytes, kind] = *content;
    if (kind != Kind::Symlink) {
        return put_file_back(
            workdir, path, kind, [&](int fd) { return write_bytes(fd, bytes); }, temporaries, expected);
    }
    auto target = TRY(put_back_target(workdir, path, expected));
    if (!target) return false;
    if (!expected) {
        TRY(refuse_folder(*target));
    } else if (expected->exists && S_ISDIR(expected->mode)) {
        return fail("there's a folder there now");
    }
    int dir = temporary_folder_for(std::string(workdir), *target, temporaries);
    std::string temporary = TRY(fresh_name_at(dir, [&](int folder, const std::string& name) {
        return ::symlinkat(bytes.c_str(), folder, name.c_str()) == 0;
    }));
    at_step(Step::TemporaryWritten, path);
    auto moved = move_into_place(dir, temporary, *target, expected);
    if (!moved || !*moved) ::unlinkat(dir, temporary.c_str(), 0);
    return moved;
}

Status done_or_error(Result<bool> done) {
    if (!done) return fail(done.error());
    return {};
}

}  // namespace

Status put_back_file(std::string_view workdir, std::string_view path, Kind kind,
                     const std::function<Status(int fd)>& fill, std::string_view temporaries) {
    return done_or_error(put_file_back(workdir, path, kind, fill, temporaries, nullptr));
}

Status put_back(std::string_view workdir, std::string_view path,
                const std::optional<std::pair<std::string, Kind>>& content, std::string_view temporaries) {
    return done_or_error(put_path_back(workdir, path, content, temporaries, nullptr));
}

Result<bool> put_back_file_unless_changed(std::string_view workdir, std::string_view path, Kind kind,
                                          const std::function<Status(int fd)>& fill, const Stamp& expected,
                                          std::string_view temporaries) {
    return put_file_back(workdir, path, kind, fill, temporaries, &expected);
}

Result<bool> put_back_unless_changed(std::string_view workdir, std::string_view path,
                                     const std::optional<std::pair<std::string, Kind>>& content,
                                     const Stamp& expected, std::string_view temporaries) {
    return put_path_back(workdir, path, content, temporaries, &expected);
}

std::string temporaries_of(const Repo& repo) { return repo.git_dir + "/tavrine/put-back"; }

void remove_stale_temporaries(const std::string& folder) {
    cmd::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) remove_stale_at(dir.get());
    // The folders a discard's git restored files into, of discards whose process is gone.
    constexpr std::string_view RESTORE_PREFIX = ".tavrine-restore-";
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with(RESTORE_PREFIX)) continue;
        pid_t pid = 0;
        std::string_view rest = std::string_view(name).substr(RESTORE_PREFIX.size());
        auto [end, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (parsed != std::errc() || pid <= 0 || ::kill(pid, 0) == 0 || errno == EPERM) continue;
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::remove_all(it->path(), ignored);
    }
}

}  // namespace discard
}  // namespace tavrine
