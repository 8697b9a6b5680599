#include "staging/discard.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "diff/complete.h"
#include "git/paths.h"
#include "git/repo.h"
#include "staging/discard_record.h"
#include "staging/stage.h"
#include "text/records.h"
#include "text/text.h"

namespace tavrine {
namespace {

std::string without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

void prune_empty_folders(std::string_view workdir, std::string_view removed) {
    std::string root = without_trailing_slashes(workdir);
    std::string folder(removed);
    for (;;) {
        size_t slash = folder.rfind('/');
        if (slash == std::string::npos) return;
        folder.resize(slash);
        // Only folders strictly inside the work tree, never the work tree itself.
        if (folder.size() <= root.size() || !folder.starts_with(root) || folder[root.size()] != '/') return;
        if (::rmdir(folder.c_str()) != 0) return;
    }
}

discard::Stamp stamp_from(const struct stat& st) {
    return discard::Stamp{true, st.st_dev, st.st_ino, st.st_mode, st.st_size, st.st_mtim, st.st_ctim};
}

std::string folder_of(const std::string& full) {
    size_t slash = full.rfind('/');
    return slash == 0 ? std::string("/") : full.substr(0, slash);
}

// Creates the folder and every missing ancestor (0777 before the file-creation mask).
Status make_folders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return fail(Error::os(ENOTDIR));
    }
    if (errno != ENOENT) return fail(Error::os(errno));
    if (folder != "/") TRY(make_folders(folder_of(folder)));
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return fail(Error::os(errno));
    return {};
}

std::atomic<uint64_t> temporary_counter{0};
constexpr std::string_view TEMPORARY_PREFIX = ".tavrine-put-back-";

std::function<void(discard::Step, std::string_view)>& step_hook() {
    static std::function<void(discard::Step, std::string_view)> hook;
    return hook;
}

std::optional<dev_t> device_of(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return st.st_dev;
}

// Sweeps each folder that gets temporaries beside its files once per process: a process killed while it
// put a file back there left its temporary behind.
void sweep_once(const std::string& folder) {
    static std::mutex mutex;
    static std::unordered_set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        if (!swept.insert(folder).second) return;
    }
    discard::remove_stale_temporaries(folder);
}

// Where the temporary of a put-back into `folder` goes: the repository's temporaries folder when it is on
// the same file system (a rename across file systems fails), else `folder` itself.
std::string temporary_folder(const std::string& folder, std::string_view temporaries) {
    if (!temporaries.empty()) {
        // An undo puts many files back into few folders, in any order: their devices are kept, since a
        // stat per file is a measurable part of its cost. A device that changed since (a folder replaced
        // by a mount) only makes the rename fail with EXDEV, and move_into_place then copies instead.
        thread_local std::string known_temporaries;
        thread_local dev_t temporaries_device = 0;
        thread_local std::unordered_map<std::string, dev_t> folder_devices;
        std::string wanted(temporaries);
        if (known_temporaries != wanted) {
            auto own = device_of(wanted);
            if (!own && make_folders(wanted)) own = device_of(wanted);
            known_temporaries = own ? wanted : std::string();
            temporaries_device = own.value_or(0);
        }
        auto known = folder_devices.find(folder);
        if (known == folder_devices.end()) {
            if (auto target = device_of(folder)) {
                if (folder_devices.size() >= 4096) folder_devices.clear();
                known = folder_devices.emplace(folder, *target).first;
            }
        }
        if (!known_temporaries.empty() && known != folder_devices.end() &&
            known->second == temporaries_device)
            return wanted;
    }
    sweep_once(folder);
    return folder;
}

// A name in `folder` that nothing holds yet, tried by `make` (which fails with EEXIST when taken).
Result<std::string> fresh_name(const std::string& folder,
                               const std::function<bool(const std::string&)>& make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = fmt::format("{}/{}{}-{}", folder == "/" ? "" : folder, TEMPORARY_PREFIX,
                                       ::getpid(), temporary_counter.fetch_add(1));
        if (make(name)) return name;
        if (errno != EEXIST) return fail(Error::os(errno));
    }
    return fail(Error::os(EEXIST));
}

Result<std::string> beside(const std::string& full, const std::function<bool(const std::string&)>& make) {
    return fresh_name(folder_of(full), make);
}

Status copy_into(int from, int to) {
    std::string buffer(65536, '\0');
    for (;;) {
        ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(Error::os(errno));
        if (got == 0) return {};
        if (!cmd::write_all(to, std::string_view(buffer.data(), static_cast<size_t>(got))))
            return fail(Error::os(errno ? errno : EIO));
    }
}

// Whether `full` still has the stamp it had when its state was told (always, when none is expected).
bool still_as_told(const std::string& full, const discard::Stamp* expected) {
    return !expected || discard::stamp_of(full) == *expected;
}

// The finished temporary moved over `full`, unless `full` no longer has the `expected` stamp just before
// (false then, `full` untouched). A rename across mount points of one file system fails even though their
// devices agree: the content is then copied beside `full` first.
Result<bool> move_into_place(const std::string& temporary, const std::string& full,
                             const discard::Stamp* expected) {
    if (!still_as_told(full, expected)) return false;
    if (::rename(temporary.c_str(), full.c_str()) == 0) return true;
    if (errno != EXDEV) return fail(Error::os(errno));
    struct stat st {};
    if (::lstat(temporary.c_str(), &st) != 0) return fail(Error::os(errno));
    std::string near;
    if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(temporary.c_str(), target.data(), target.size());
        if (n < 0) return fail(Error::os(errno));
        target.resize(static_cast<size_t>(n));
        near = TRY(beside(
            full, [&](const std::string& name) { return ::symlink(target.c_str(), name.c_str()) == 0; }));
    } else {
        cmd::Fd from(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!from) return fail(Error::os(errno));
        cmd::Fd to;
        near = TRY(beside(full, [&](const std::string& name) {
            to = cmd::Fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            return bool(to);
        }));
        Status copied = copy_into(from.get(), to.get());
        if (copied && ::fchmod(to.get(), st.st_mode & 07777) != 0) copied = fail(Error::os(errno));
        if (copied && ::close(to.release()) != 0) copied = fail(Error::os(errno));
        if (!copied) {
            ::unlink(near.c_str());
            return fail(copied.error());
        }
    }
    if (!still_as_told(full, expected)) {
        ::unlink(near.c_str());
        return false;
    }
    if (::rename(near.c_str(), full.c_str()) != 0) {
        int code = errno;
        ::unlink(near.c_str());
        return fail(Error::os(code));
    }
    ::unlink(temporary.c_str());
    return true;
}

// Writes a new file through `fill` and renames it over `full`: whoever looks sees the old content or the
// new, never a file cut short. The new file starts with mode 0666 less the file-creation mask; `fill` may
// change it. False, with `full` untouched, when `full` lost the `expected` stamp before the rename.
Result<bool> replace_file(const std::string& full, const std::function<Status(int fd)>& fill,
                          std::string_view temporaries, std::string_view path,
                          const discard::Stamp* expected = nullptr) {
    cmd::Fd fd;
    std::string temporary =
        TRY(fresh_name(temporary_folder(folder_of(full), temporaries), [&](const std::string& name) {
            fd = cmd::Fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
            return bool(fd);
        }));
    auto give_up = [&](Error error) {
        fd.close();
        ::unlink(temporary.c_str());
        return fail(std::move(error));
    };
    if (auto filled = fill(fd.get()); !filled) return give_up(filled.error());
    if (::close(fd.release()) != 0) return give_up(Error::os(errno));
    discard::at_step(discard::Step::TemporaryWritten, path);
    auto moved = move_into_place(temporary, full, expected);
    if (!moved) return give_up(moved.error());
    if (!*moved) ::unlink(temporary.c_str());
    return *moved;
}

Status refuse_folder(const std::string& full) {
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail("there's a folder there now");
    return {};
}

}  // namespace

namespace discard {

std::string not_a_file(std::string_view path) {
    return fmt::format("{} is a folder, and Tavrine only discards files", path);
}

Status remove_file(std::string_view workdir, std::string_view path) {
    auto full = TRY(checked_join(workdir, path));
    auto cannot = [&](int code) {
        return fail(Error::os(code).context(fmt::format("couldn't delete {}", path)));
    };
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return cannot(errno);
    }
    if (S_ISDIR(st.st_mode)) return fail(not_a_file(path));
    if (::unlink(full.c_str()) != 0) return cannot(errno);
    prune_empty_folders(workdir, full);
    return {};
}

namespace {

// A put-back, checked against `expected` when it is given (see put_back_unless_changed).
Result<bool> put_file_back(std::string_view workdir, std::string_view path, Kind kind,
                           const std::function<Status(int fd)>& fill, std::string_view temporaries,
                           const Stamp* expected) {
    auto full = TRY(checked_join(workdir, path));
    // A file that was there when its state was told had its folder; it is still there if the stamp holds.
    if (!expected || !expected->exists) TRY(make_folders(folder_of(full)));
    // A file that is there keeps its permission bits, as a rewrite in place would.
    std::optional<mode_t> mode;
    if (expected) {
        if (expected->exists && S_ISDIR(expected->mode)) return fail("there's a folder there now");
        if (expected->exists && S_ISREG(expected->mode)) mode = expected->mode & 07777;
    } else {
        struct stat st {};
        if (::lstat(full.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return fail("there's a folder there now");
            if (S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
        }
    }
    return replace_file(
        full,
        [&](int fd) -> Status {
            TRY(fill(fd));
            if (!mode) {
                struct stat fresh {};
                if (::fstat(fd, &fresh) != 0) return fail(Error::os(errno));
                mode = fresh.st_mode & 07777;
            }
            mode_t bits = *mode;
            if (kind == Kind::Executable) {
                bits |= (bits & 0444) >> 2;  // execute wherever reading is allowed
            } else {
                bits &= ~mode_t(0111);
            }
            if (::fchmod(fd, bits) != 0) return fail(Error::os(errno));
            return {};
        },
        temporaries, path, expected);
}

Status write_bytes(int fd, std::string_view bytes) {
    if (!cmd::write_all(fd, bytes)) return fail(Error::os(errno ? errno : EIO));
    return {};
}

Result<bool> put_path_back(std::string_view workdir, std::string_view path,
                           const std::optional<std::pair<std::string, Kind>>& content,
                           std::string_view temporaries, const Stamp* expected) {
    if (!content) {
        if (expected) {
            auto full = TRY(checked_join(workdir, path));
            if (!still_as_told(full, expected)) return false;
        }
        TRY(remove_file(workdir, path));
        return true;
    }
    const auto& [bytes, kind] = *content;
    if (kind != Kind::Symlink) {
        return put_file_back(
            workdir, path, kind, [&](int fd) { return write_bytes(fd, bytes); }, temporaries, expected);
    }
    auto full = TRY(checked_join(workdir, path));
    if (!expected || !expected->exists) TRY(make_folders(folder_of(full)));
    if (!expected) {
        TRY(refuse_folder(full));
    } else if (expected->exists && S_ISDIR(expected->mode)) {
        return fail("there's a folder there now");
    }
    std::string temporary =
        TRY(fresh_name(temporary_folder(folder_of(full), temporaries),
                       [&](const std::string& name) { return ::symlink(bytes.c_str(), name.c_str()) == 0; }));
    at_step(Step::TemporaryWritten, path);
    auto moved = move_into_place(temporary, full, expected);
    if (!moved || !*moved) ::unlink(temporary.c_str());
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
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (!name.starts_with(TEMPORARY_PREFIX)) continue;
        std::string_view rest = name.substr(TEMPORARY_PREFIX.size());
        pid_t pid = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (ec != std::errc() || end == rest.data() || *end != '-' || pid <= 0) continue;
        if (::kill(pid, 0) == 0 || errno == EPERM) continue;  // still running: it may be writing it now
        std::string full = folder + "/" + std::string(name);
        struct stat st {};
        if (::lstat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(full.c_str());
    }
    ::closedir(dir);
}

void set_step_hook(std::function<void(Step step, std::string_view path)> hook) {
    step_hook() = std::move(hook);
}

void at_step(Step step, std::string_view path) {
    if (auto& hook = step_hook()) hook(step, path);
}

Error with_undo(Error error, Undo undo) {
    if (undo.backups.empty() && undo.skipped.empty()) return error;
    return std::move(error).carrying(std::move(undo));
}

Error failed_after_change(const Repo& repo, Error error, std::vector<Backup> backups,
                          std::vector<std::string> unresolve, std::vector<std::string> skipped) {
    std::vector<std::string> paths;
    paths.reserve(backups.size());
    for (const Backup& backup : backups) paths.push_back(backup.path);
    auto now = states_now(repo, paths);
    std::vector<Backup> changed;
    for (size_t i = 0; i < backups.size(); ++i) {
        Backup& backup = backups[i];
        if (now[i] && *now[i] == backup.saved) continue;  // untouched: nothing to put back
        // A state that cannot be told is recorded as the saved one: undo then writes only over a path
        // that still holds exactly what was saved, which changes nothing.
        backup.after = now[i] ? *now[i] : backup.saved;
        changed.push_back(std::move(backup));
    }
    return with_undo(std::move(error), Undo{std::move(changed), std::move(unresolve), std::move(skipped)});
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

std::vector<std::optional<std::optional<Blob>>> states_now(const Repo& repo,
                                                           std::span<const std::string> paths) {
    std::vector<std::optional<std::optional<Blob>>> states;
    states.reserve(paths.size());
    for (Told& told : told_states(repo, paths)) states.push_back(std::move(told.state));
    return states;
}

}  // namespace discard

namespace {

using discard::Blob;
using discard::Kind;

// A path found by write_blobs: its place in the list, where it is, and what it is.
struct Found {
    size_t index = 0;
    std::string path;
    std::string full;
    Kind kind = Kind::File;
};

Error cannot_read(std::string_view path, int code) {
    return Error::os(code).context(fmt::format("couldn't read {}", path));
}

Result<std::string> read_link(const Found& found) {
    struct stat st {};
    size_t size =
        ::lstat(found.full.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 256;
    std::string target(size + 1, '\0');
    for (;;) {
        ssize_t n = ::readlink(found.full.c_str(), target.data(), target.size());
        if (n < 0) return fail(cannot_read(found.path, errno));
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Git's C quoting, which `hash-object --stdin-paths` undoes for a line that begins with a double quote.
std::string stdin_path(std::string_view path) {
    if (!path.starts_with('"') && path.find_first_of("\r\n") == std::string_view::npos)
        return std::string(path);
    std::string out = "\"";
    for (char c : path) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

// Git's standard input through a buffer of 8192 bytes.
class BufferedWriter {
public:
    explicit BufferedWriter(int fd) : fd_(fd) { buffer_.reserve(8192); }

    Status write(std::string_view bytes) {
        if (buffer_.size() + bytes.size() <= 8192) {
            buffer_.append(bytes);
            return {};
        }
        TRY(flush());
        if (bytes.size() >= 8192) return put(bytes);
        buffer_.append(bytes);
        return {};
    }

    Status flush() {
        if (buffer_.empty()) return {};
        Status done = put(buffer_);
        buffer_.clear();
        return done;
    }

private:
    Status put(std::string_view bytes) {
        if (!cmd::write_all(fd_, bytes))
            return fail(Error::os(errno ? errno : EPIPE).context("couldn't write to git"));
        return {};
    }

    int fd_;
    std::string buffer_;
};

// One file's content into the stream, read in pieces: exactly the size it had when it was opened.
Status stream_file(BufferedWriter& out, const Found& found, size_t mark) {
    cmd::Fd fd(::open(found.full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return fail(cannot_read(found.path, errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(cannot_read(found.path, errno));
    if (!S_ISREG(st.st_mode)) return fail(discard::not_a_file(found.path));
    uint64_t left = static_cast<uint64_t>(st.st_size);
    TRY(out.write(fmt::format("blob\nmark :{}\ndata {}\n", mark, left)));
    std::string buffer(65536, '\0');
    while (left > 0) {
        ssize_t got = ::read(fd.get(), buffer.data(), std::min<uint64_t>(left, buffer.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(cannot_read(found.path, errno));
        if (got == 0) return fail(cannot_read(found.path, EIO));  // it shrank while being saved
        TRY(out.write(std::string_view(buffer.data(), static_cast<size_t>(got))));
        left -= static_cast<uint64_t>(got);
    }
    return out.write(fmt::format("\nget-mark :{}\n", mark));
}

std::string_view tree_mode(Kind kind) {
    switch (kind) {
    case Kind::Executable: return "100755";
    case Kind::Symlink: return "120000";
    case Kind::File: break;
    }
    return "100644";
}

// A commit on `ref` whose tree holds every saved file under its own path, so that what a discard saved is
// reachable (and restorable by hand) until the discard is over.
Status feed_commit(BufferedWriter& out, const std::vector<Found>& found, std::string_view ref) {
    constexpr std::string_view message = "Files saved by Tavrine before discarding them\n";
    TRY(out.write(fmt::format("commit {}\ncommitter Tavrine <tavrine@localhost> {} +0000\ndata {}\n{}", ref,
                              ::time(nullptr), message.size(), message)));
    for (size_t n = 0; n < found.size(); ++n) {
        // fast-import reads the rest of the line as the path, or a C-quoted path when it starts with '"'.
        TRY(out.write(
            fmt::format("M {} :{} {}\n", tree_mode(found[n].kind), n + 1, stdin_path(found[n].path))));
    }
    return out.write("\n");
}

Status feed_fast_import(int fd, const std::vector<Found>& found, std::string_view ref) {
    BufferedWriter out(fd);
    for (size_t n = 0; n < found.size(); ++n) {
        const Found& file = found[n];
        if (file.kind == Kind::Symlink) {
            std::string target = TRY(read_link(file));
            TRY(out.write(fmt::format("blob\nmark :{}\ndata {}\n", n + 1, target.size())));
            TRY(out.write(target));
            TRY(out.write(fmt::format("\nget-mark :{}\n", n + 1)));
        } else {
            TRY(stream_file(out, file, n + 1));
        }
    }
    if (!ref.empty()) TRY(feed_commit(out, found, ref));
    return out.flush();
}

Result<std::vector<std::string>> store_blobs(const Repo& repo, const std::vector<Found>& found,
                                             std::string_view ref) {
    auto command = repo.command({"fast-import", "--quiet"});
    command.stdin_mode(cmd::Stdio::Pipe).stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Pipe);
    auto child = command.spawn();
    if (!child) return fail(child.error().context("failed to run git"));

    std::optional<Error> write_error;
    bool abnormal = false;
    cmd::Fd input(child->stdin_pipe().release());
    std::thread writer;
    try {
        writer = std::thread([&, fd = std::move(input)]() mutable {
            try {
                if (auto fed = feed_fast_import(fd.get(), found, ref); !fed) write_error = fed.error();
            } catch (...) {
                abnormal = true;
            }
            fd.close();  // ends the stream
        });
    } catch (...) {
        // No thread: close git's input so that it ends, and wait for it, so that nothing is left behind.
        input.close();
        std::string out, err;
        (void)cmd::read_both(child->stdout_pipe(), out, child->stderr_pipe(), err);
        (void)child->wait();
        return fail("couldn't start saving the files");
    }
    std::string out, err;
    Status read = cmd::read_both(child->stdout_pipe(), out, child->stderr_pipe(), err);
    auto status = child->wait();
    writer.join();

    if (abnormal) return fail("couldn't save the files");
    if (!read) return fail(read.error().context("failed to run git"));
    if (!status) return fail(status.error().context("failed to run git"));
    if (!cmd::exit_success(*status)) return fail(cmd::stderr_summary(text::lossy_utf8(err), ""));
    if (write_error) return fail(std::move(*write_error));
    auto ids = trimmed_lines(text::lossy_utf8(out));
    if (ids.size() != found.size())
        return fail(fmt::format("git saved {} of {} files", ids.size(), found.size()));
    return ids;
}

Result<std::vector<std::string>> hash_blobs(const Repo& repo, const std::vector<Found>& found) {
    std::vector<std::string> ids(found.size());
    std::string input;
    std::vector<size_t> files;
    for (size_t i = 0; i < found.size(); ++i) {
        if (found[i].kind != Kind::Symlink) {
            files.push_back(i);
            input += stdin_path(found[i].path);
            input += '\n';
            continue;
        }
        std::string target = TRY(read_link(found[i]));
        std::string out =
            TRY(repo.run_with_input({"hash-object", "--no-filters", "--stdin"}, std::move(target)));
        ids[i] = std::string(trim_unicode(text::lossy_utf8(out)));
    }
    if (files.empty()) return ids;
    auto out = repo.run_with_input({"hash-object", "--no-filters", "--stdin-paths"}, std::move(input));
    if (!out) return fail(cmd::error_summary(out.error()));
    std::string decoded = text::lossy_utf8(*out);
    auto lines = line_slices(decoded);
    if (lines.size() != files.size()) {
        return fail(fmt::format("git hashed {} of {} files", lines.size(), files.size()));
    }
    for (size_t i = 0; i < files.size(); ++i) ids[files[i]] = std::string(trim_unicode(lines[i]));
    return ids;
}

std::vector<std::string> without_duplicates(std::span<const std::string> paths) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const std::string& given : paths) {
        std::string path = stage::git_spelling(given);
        if (seen.insert(path).second) out.push_back(std::move(path));
    }
    return out;
}

// A tracked path's index entry: its blob (stage 0 only), which is what `git restore` writes back.
using IndexEntries = std::unordered_map<std::string, std::optional<Blob>>;

std::optional<Blob> index_blob(std::string_view mode, std::string_view id) {
    if (mode == "100644") return Blob{std::string(id), Kind::File};
    if (mode == "100755") return Blob{std::string(id), Kind::Executable};
    if (mode == "120000") return Blob{std::string(id), Kind::Symlink};
    return std::nullopt;
}

// Above this many paths, one listing of the whole index beats git matching every entry against every
// literal pathspec, which costs index size times paths.
constexpr size_t PATHSPECS_AT_MOST = 32;

Result<IndexEntries> index_entries_among(const Repo& repo, std::span<const std::string> paths) {
    std::vector<std::string> outputs;
    if (paths.size() <= PATHSPECS_AT_MOST) {
        outputs = TRY(output_per_chunk(repo, {"ls-files", "-s", "-z", "--"}, literal_paths(paths)));
    } else {
        outputs.push_back(TRY(repo.output({"ls-files", "-s", "-z"})));
    }
    std::unordered_set<std::string_view> wanted(paths.begin(), paths.end());
    IndexEntries entries;
    for (const std::string& out : outputs) {
        // "<mode> <id> <stage>\t<path>", the path as git stores it: a name that is not UTF-8 must still
        // match.
        for (std::string_view record : split_fields(out, '\0')) {
            size_t tab = record.find('\t');
            if (tab == std::string_view::npos) continue;
            std::string_view path = record.substr(tab + 1);
            if (!wanted.contains(path)) continue;
            auto fields = split_fields(record.substr(0, tab), ' ');
            if (fields.size() != 3) continue;
            std::optional<Blob> blob = fields[2] == "0" ? index_blob(fields[0], fields[1]) : std::nullopt;
            auto [at, added] = entries.try_emplace(std::string(path), blob);
            if (!added && !blob) at->second = std::nullopt;  // in conflict: restore writes nothing
        }
    }
    return entries;
}

Result<std::string> read_whole(const std::string& full, std::string_view path) {
    cmd::Fd fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return fail(cannot_read(path, errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(cannot_read(path, errno));
    if (!S_ISREG(st.st_mode)) return fail(discard::not_a_file(path));
    std::string out;
    if (auto read = cmd::read_all(fd, out); !read)
        return fail(read.error().context(fmt::format("couldn't read {}", path)));
    return out;
}

// The file written anew with its mode and renamed over the old one, never cut short in place, while it
// still has the stamp `expected` (false, the file untouched, when it lost it).
Result<bool> rewrite_file(const std::string& full, std::string_view path, std::string_view content,
                          std::string_view temporaries, const discard::Stamp& expected) {
    auto written = replace_file(
        full,
        [&](int fd) -> Status {
            if (!cmd::write_all(fd, content)) return fail(Error::os(errno ? errno : EIO));
            if (::fchmod(fd, expected.mode & 07777) != 0) return fail(Error::os(errno));
            return {};
        },
        temporaries, path, &expected);
    if (!written) return fail(written.error().context(fmt::format("couldn't write {}", path)));
    return *written;
}

Result<std::optional<std::string>> without_picked_lines(std::string_view bytes,
                                                        std::span<const stage::PickedLine> lines) {
    auto file_lines = stage::lines_with_ends(bytes);
    std::vector<bool> picked(file_lines.size(), false);
    for (uint32_t number : TRY(stage::picked_file_lines(file_lines, lines))) picked[number - 1] = true;
    std::string kept;
    bool all = true;
    for (size_t i = 0; i < file_lines.size(); ++i) {
        if (picked[i]) continue;
        all = false;
        kept += file_lines[i];
    }
    if (all) return std::optional<std::string>();
    return std::optional<std::string>(std::move(kept));
}

// Where the path is and its stamp, when it still holds what was saved (told by one hash): an edit made
// after the saving would be lost with the picked lines.
std::optional<discard::Told> still_saved(const Repo& repo, std::string_view path,
                                         const std::optional<Blob>& saved) {
    std::vector<std::string> one{std::string(path)};
    auto told = discard::told_states(repo, one);
    if (!told[0].state || *told[0].state != saved) return std::nullopt;
    return std::move(told[0]);
}

// False when the file changed since it was saved, and was left alone.
Result<bool> discard_untracked_lines(const Repo& repo, std::string_view path,
                                     std::span<const stage::PickedLine> lines,
                                     const std::optional<Blob>& saved) {
    auto told = still_saved(repo, path, saved);
    if (!told) return false;
    // Read after the stamp was taken: while the stamp holds, these are the bytes that were saved.
    std::string bytes = TRY(read_whole(told->full, path));
    auto kept = TRY(without_picked_lines(bytes, lines));
    if (!kept) {
        discard::at_step(discard::Step::Removing, path);
        if (!(discard::stamp_of(told->full) == told->stamp)) return false;
        TRY(discard::remove_file(repo.workdir, path));
        return true;
    }
    return rewrite_file(told->full, path, *kept, discard::temporaries_of(repo), told->stamp);
}

Result<bool> discard_tracked_lines(const Repo& repo, std::string_view path,
                                   std::span<const stage::PickedLine> lines,
                                   const std::optional<Blob>& saved) {
    auto told = still_saved(repo, path, saved);
    if (!told) return false;
    std::string raw = TRY(stage::raw_file_diff(repo, path, stage::Changes::Unstaged));
    if (raw.empty()) return fail(fmt::format("{} has nothing to discard any more", path));
    auto picks = TRY(stage::raw_picks(repo, path, stage::Changes::Unstaged, raw, lines));
    auto patch = TRY(stage::partial_patch(raw, picks, stage::Direction::Reverse));
    if (!patch) return fail(std::string(stage::NO_CHANGES_PICKED));
    // git rewrites the file itself: the last look at it is just before git starts.
    discard::at_step(discard::Step::Patching, path);
    if (!(discard::stamp_of(told->full) == told->stamp)) return false;
    Args args{"apply", "-R", "--recount", "--whitespace=nowarn", "-"};
    auto out = repo.output_with_input(args, std::move(*patch));
    if (!out) return fail(cmd::error_summary(out.error()));
    if (!out->success()) return fail(cmd::error_summary(GitError::make(args, out->err).to_error()));
    return true;
}

}  // namespace

namespace {

// write_blobs, with a commit of the stored blobs on `ref` when it is given. `told`, when given, gets each
// path's place and its stamp from before the hashing.
Result<std::vector<std::optional<Blob>>> save_or_hash(const Repo& repo, std::span<const std::string> paths,
                                                      discard::Save store, std::string_view ref,
                                                      std::vector<discard::Told>* told = nullptr) {
    std::vector<std::optional<Blob>> result(paths.size());
    std::vector<Found> found;
    if (told) told->resize(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string full = TRY(repo.checked_worktree_path(paths[i]));
        struct stat st {};
        int code = ::lstat(full.c_str(), &st) == 0 ? 0 : errno;
        if (told) (*told)[i] = discard::Told{std::nullopt, full, code ? discard::Stamp{} : stamp_from(st)};
        if (code) {
            if (code == ENOENT || code == ENOTDIR) continue;
            return fail(cannot_read(paths[i], code));
        }
        Kind kind;
        if (S_ISLNK(st.st_mode)) {
            kind = Kind::Symlink;
        } else if (S_ISREG(st.st_mode)) {
            kind = (st.st_mode & 0111) ? Kind::Executable : Kind::File;
        } else {
            return fail(discard::not_a_file(paths[i]));
        }
        found.push_back(Found{i, paths[i], std::move(full), kind});
    }
    if (found.empty()) return result;
    auto ids = TRY(store == discard::Save::Yes ? store_blobs(repo, found, ref) : hash_blobs(repo, found));
    for (size_t n = 0; n < found.size(); ++n) result[found[n].index] = Blob{std::move(ids[n]), found[n].kind};
    return result;
}

// Removes the record of a discard in progress, and its ref, however the discard ends.
class RecordGuard {
public:
    RecordGuard(const Repo& repo, discard::RecordName name) : repo_(repo), name_(std::move(name)) {}
    RecordGuard(const RecordGuard&) = delete;
    RecordGuard& operator=(const RecordGuard&) = delete;
    ~RecordGuard() { discard::remove_record(repo_, name_); }

private:
    const Repo& repo_;
    discard::RecordName name_;
};

}  // namespace

Result<std::vector<std::optional<Blob>>> discard::write_blobs(const Repo& repo,
                                                              std::span<const std::string> paths,
                                                              discard::Save store) {
    return save_or_hash(repo, paths, store, {});
}

std::vector<discard::Told> discard::told_states(const Repo& repo, std::span<const std::string> paths) {
    std::vector<discard::Told> told;
    if (paths.empty()) return told;
    if (auto all = save_or_hash(repo, paths, discard::Save::No, {}, &told)) {
        for (size_t i = 0; i < paths.size(); ++i) told[i].state = std::move((*all)[i]);
        return told;
    }
    // One bad path (a folder now, say) must not hide the others: each is hashed on its own.
    told.assign(paths.size(), discard::Told{});
    for (size_t i = 0; i < paths.size(); ++i) {
        std::vector<discard::Told> one_told;
        auto one = save_or_hash(repo, paths.subspan(i, 1), discard::Save::No, {}, &one_told);
        if (!one_told.empty()) told[i] = std::move(one_told[0]);
        if (one) told[i].state = std::move((*one)[0]);
    }
    return told;
}

Result<discard::Undo> discard::discard_paths(const Repo& repo, std::span<const std::string> given) {
    std::vector<std::string> paths = without_duplicates(given);
    if (paths.empty()) return discard::Undo{};
    // A path from outside that could reach beyond the work tree is refused before git sees any of them.
    std::vector<std::string> fulls;
    fulls.reserve(paths.size());
    for (const std::string& path : paths) fulls.push_back(TRY(repo.checked_worktree_path(path)));
    auto index = TRY(index_entries_among(repo, paths));

    // The saved blobs are committed on a ref of their own, so that they stay reachable while the work
    // tree changes, whatever happens to this process.
    discard::RecordName record = discard::new_record_name();
    auto saved = TRY(save_or_hash(repo, paths, discard::Save::Yes, record.ref));
    RecordGuard guard(repo, record);
    discard::at_step(discard::Step::Saved, {});

    struct Candidate {
        size_t index;  // in `paths`
        bool tracked;
    };
    std::vector<Candidate> candidates;
    std::vector<std::string> candidate_paths;
    for (size_t i = 0; i < paths.size(); ++i) {
        bool tracked = index.contains(paths[i]);
        if (!tracked && !saved[i]) continue;  // nothing there, nothing to do
        candidates.push_back(Candidate{i, tracked});
        candidate_paths.push_back(paths[i]);
    }

    // Someone may have written to a file after it was saved (an agent at work, say): each path is checked
    // against what was saved, with one hashing run, just before it changes; a path that changed is left
    // as it is and reported. The stamps taken before that hashing show a change made after it, right
    // before each path is restored or deleted.
    auto now = discard::told_states(repo, candidate_paths);
    std::vector<bool> skip(candidates.size(), false);
    for (size_t c = 0; c < candidates.size(); ++c) {
        if (!now[c].state || *now[c].state != saved[candidates[c].index]) skip[c] = true;
    }
    auto still_as_saved = [&](size_t c) {
        if (!skip[c] && !(discard::stamp_of(fulls[candidates[c].index]) == now[c].stamp)) skip[c] = true;
        return !skip[c];
    };

    // The record names each path with what the discard leaves there: the index's content for a tracked
    // file, nothing for an untracked one.
    std::vector<discard::Backup> planned;
    for (size_t c = 0; c < candidates.size(); ++c) {
        if (skip[c]) continue;
        size_t i = candidates[c].index;
        std::optional<Blob> after = candidates[c].tracked ? index.at(paths[i]) : std::nullopt;
        planned.push_back(discard::Backup{paths[i], saved[i], std::move(after)});
    }
    bool any_saved =
        std::any_of(planned.begin(), planned.end(), [](const auto& b) { return b.saved.has_value(); });
    if (any_saved) TRY(discard::write_record(repo, record, planned));

    auto changed_so_far = [&] {
        std::vector<discard::Backup> backups;
        std::vector<std::string> skipped;
        for (size_t c = 0; c < candidates.size(); ++c) {
            size_t i = candidates[c].index;
            if (skip[c]) {
                skipped.push_back(paths[i]);
            } else {
                backups.push_back(discard::Backup{paths[i], saved[i], std::nullopt});
            }
        }
        return std::pair{std::move(backups), std::move(skipped)};
    };
    auto after_failure = [&](Error error) {
        auto [backups, skipped] = changed_so_far();
        return fail(
            discard::failed_after_change(repo, std::move(error), std::move(backups), {}, std::move(skipped)));
    };

    std::vector<size_t> tracked_candidates;
    for (size_t c = 0; c < candidates.size(); ++c)
        if (candidates[c].tracked && !skip[c]) tracked_candidates.push_back(c);
    std::vector<std::string> pathspecs;
    for (size_t c : tracked_candidates)
        pathspecs.push_back(literal_paths(std::span(&paths[candidates[c].index], 1))[0]);
    size_t offset = 0;
    for (auto batch : cmd::chunk_paths(pathspecs)) {
        discard::at_step(discard::Step::Restoring, {});
        Args args{"restore", "--worktree", "--"};
        for (size_t k = 0; k < batch.size(); ++k) {
            if (still_as_saved(tracked_candidates[offset + k])) args.push_back(batch[k]);
        }
        offset += batch.size();
        if (args.size() == 3) continue;
        if (auto out = repo.output(args); !out) return after_failure(Error(cmd::error_summary(out.error())));
    }
    for (size_t c = 0; c < candidates.size(); ++c) {
        if (candidates[c].tracked || skip[c]) continue;
        const std::string& path = paths[candidates[c].index];
        discard::at_step(discard::Step::Removing, path);
        if (!still_as_saved(c)) continue;
        if (auto removed = discard::remove_file(repo.workdir, path); !removed)
            return after_failure(removed.error());
    }

    auto [backups, skipped] = changed_so_far();
    std::vector<std::string> changed;
    changed.reserve(backups.size());
    for (const discard::Backup& backup : backups) changed.push_back(backup.path);
    auto after = discard::write_blobs(repo, changed, discard::Save::No);
    if (!after) return after_failure(after.error());
    for (size_t i = 0; i < backups.size(); ++i) backups[i].after = (*after)[i];
    return discard::Undo{std::move(backups), {}, std::move(skipped)};
}
Result<discard::Undo> discard::discard_lines(const Repo& repo, std::string_view path,
                                             stage::Untracked untracked,
                                             std::span<const stage::PickedLine> lines) {
    std::vector<std::string> one{std::string(path)};
    auto saved = TRY(discard::write_blobs(repo, one, discard::Save::Yes));
    std::vector<discard::Backup> backups{discard::Backup{one[0], saved[0], std::nullopt}};

    discard::at_step(discard::Step::Saved, {});

    // git may have cut the file short before failing: what was saved still goes back with the error.
    auto done = untracked == stage::Untracked::Yes ? discard_untracked_lines(repo, path, lines, saved[0])
                                                   : discard_tracked_lines(repo, path, lines, saved[0]);
    if (!done) return fail(discard::failed_after_change(repo, done.error(), std::move(backups), {}));
    if (!*done) return discard::Undo{{}, {}, {std::move(one[0])}};

    auto after = discard::write_blobs(repo, one, discard::Save::No);
    if (!after) return fail(discard::failed_after_change(repo, after.error(), std::move(backups), {}));
    backups[0].after = (*after)[0];
    return discard::Undo{std::move(backups), {}};
}

}  // namespace tavrine
