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
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "diff/complete.h"
#include "git/paths.h"
#include "git/repo.h"
#include "process/files.h"
#include "process/platform.h"
#include "staging/discard_record.h"
#include "staging/put_back.h"
#include "staging/stage.h"
#include "text/records.h"
#include "text/text.h"

namespace tavrine {
namespace {

std::function<void(discard::Step, std::string_view)>& step_hook() {
    static std::function<void(discard::Step, std::string_view)> hook;
    return hook;
}

}  // namespace

namespace discard {

std::string not_a_file(std::string_view path) {
    return fmt::format("{} is a folder, and Tavrine only discards files", path);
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

// -- Restoring tracked files from the index without losing a write made meanwhile
//
// git restore writes over a file whatever happened to it since we last looked: an agent's edit landing
// while git runs is lost. So git writes the index's content into a folder of our own (checkout-index
// with a prefix, with the same filters and modes as a restore), and each file then goes in by itself:
// the file in the work tree is moved aside (a rename, atomic), what was moved is compared with what was
// saved, and the restored copy is renamed in only where no entry has the name (RENAME_NOREPLACE). A
// write before the move shows in what was moved, which then goes back; a file written after it is one
// the restored copy does not replace. Either way the path is left as written, and reported as skipped.

constexpr std::string_view RESTORE_PREFIX = ".tavrine-restore-";
constexpr size_t RESTORE_CHUNK = 256;  // files moved aside at once, one hashing run for them
std::atomic<uint64_t> restore_counter{0};

// One file being restored: where it goes, and where it was moved aside (when it was there).
struct Restoring {
    size_t index = 0;
    files::Beneath target;
    int aside_dir = -1;  // the temporaries folder, or target.folder
    std::string aside;   // empty when nothing was moved aside
    std::string aside_full;
    discard::Stamp aside_stamp;
};

Kind kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return Kind::Symlink;
    return (mode & 0111) ? Kind::Executable : Kind::File;
}

// Moves what was moved aside back to its name; when a new file took the name meanwhile, it stays beside
// it under a name of its own, so that neither write is lost.
void put_aside_back(const Restoring& item) {
    auto back =
        discard::rename_no_replace(item.aside_dir, item.aside, item.target.folder.get(), item.target.name);
    if (back && *back) return;
    for (int n = 0; n < 100; ++n) {
        std::string kept = fmt::format("{}.tavrine-kept{}", item.target.name, n ? fmt::format("-{}", n) : "");
        auto moved = discard::rename_no_replace(item.aside_dir, item.aside, item.target.folder.get(), kept);
        if (!moved || *moved) return;
    }
}

// The staged file `path` of `staging` renamed in as the target's name unless that name is taken (false).
Result<bool> place_staged(int staging, std::string_view path, const files::Beneath& target) {
    size_t slash = path.rfind('/');
    std::string folder(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
    auto from = TRY(files::open_folder_beneath(staging, folder));
    auto moved = discard::rename_no_replace(from.get(), target.name, target.folder.get(), target.name);
    if (moved || files::os_code(moved.error()) != EXDEV) return moved;
    // Another file system (a linked worktree elsewhere): a copy beside the target first.
    struct stat st {};
    if (::fstatat(from.get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(files::os_error(errno));
    std::string near;
    int into = target.folder.get();
    if (S_ISLNK(st.st_mode)) {
        std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlinkat(from.get(), target.name.c_str(), text.data(), text.size());
        if (n < 0) return fail(files::os_error(errno));
        text.resize(static_cast<size_t>(n));
        near = TRY(discard::fresh_name_at(into, [&](int dir, const std::string& name) {
            return ::symlinkat(text.c_str(), dir, name.c_str()) == 0;
        }));
    } else {
        cmd::Fd in(::openat(from.get(), target.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!in) return fail(files::os_error(errno));
        cmd::Fd out;
        near = TRY(discard::fresh_name_at(into, [&](int dir, const std::string& name) {
            out = cmd::Fd(
                ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            return bool(out);
        }));
        std::string bytes;
        Status copied = cmd::read_all(in, bytes);
        if (copied && !cmd::write_all(out.get(), bytes)) copied = fail(files::os_error(errno ? errno : EIO));
        if (copied && ::fchmod(out.get(), st.st_mode & 07777) != 0) copied = fail(files::os_error(errno));
        if (!copied) {
            ::unlinkat(into, near.c_str(), 0);
            return fail(copied.error());
        }
    }
    auto placed = discard::rename_no_replace(into, near, into, target.name);
    if (!placed || !*placed) ::unlinkat(into, near.c_str(), 0);
    return placed;
}

// Restores the tracked `paths` from the index, each only while it still has its `told` stamp and, once
// moved aside, holds what was `saved`; false for each path left as someone else wrote it.
Result<std::vector<bool>> restore_from_index(const Repo& repo, std::span<const std::string> paths,
                                             std::span<const std::optional<Blob>> saved,
                                             std::span<const discard::Stamp> told) {
    std::string temporaries = discard::temporaries_of(repo);
    std::error_code ec;
    std::filesystem::create_directories(temporaries, ec);
    std::string staging =
        fmt::format("{}/{}{}-{}", temporaries, RESTORE_PREFIX, ::getpid(), restore_counter.fetch_add(1));
    if (::mkdir(staging.c_str(), 0700) != 0)
        return fail(files::os_error(errno).context("couldn't restore the files"));
    platform::RemovedFolder removed(staging);
    Args args{"checkout-index", "--prefix=" + staging + "/", "--force", "--"};
    args.insert(args.end(), paths.begin(), paths.end());
    TRY(repo.output(args));
    cmd::Fd staged(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!staged) return fail(files::os_error(errno).context("couldn't restore the files"));
    // Files are moved aside into the git folder, out of agents' reach, where it is on their file system.
    cmd::Fd own(::open(temporaries.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat own_stat {};
    if (own && ::fstat(own.get(), &own_stat) != 0) own.close();
    auto aside_folder = [&](const files::Beneath& target) {
        struct stat there {};
        if (own && ::fstat(target.folder.get(), &there) == 0 && there.st_dev == own_stat.st_dev)
            return own.get();
        return target.folder.get();
    };

    std::vector<bool> done(paths.size(), false);
    for (size_t begin = 0; begin < paths.size(); begin += RESTORE_CHUNK) {
        size_t end = std::min(paths.size(), begin + RESTORE_CHUNK);
        std::vector<Restoring> items;
        for (size_t i = begin; i < end; ++i) {
            auto target = discard::open_parent(repo.workdir, paths[i], files::Missing::Create);
            if (!target) continue;  // a folder on the way is a link or a file now: the path changed
            if (!(discard::stamp_at(target->folder.get(), target->name) == told[i])) continue;
            discard::at_step(discard::Step::MovingAside, paths[i]);
            Restoring item;
            item.index = i;
            item.target = std::move(*target);
            if (saved[i]) {
                item.aside_dir = aside_folder(item.target);
                bool beside = item.aside_dir == item.target.folder.get();
                auto move = [&](int dir, const std::string& name) {
                    return ::renameat2(item.target.folder.get(), item.target.name.c_str(), dir, name.c_str(),
                                       RENAME_NOREPLACE) == 0;
                };
                auto aside = discard::fresh_name_at(item.aside_dir, move);
                if (!aside && !beside && files::os_code(aside.error()) == EXDEV) {
                    item.aside_dir = item.target.folder.get();
                    beside = true;
                    aside = discard::fresh_name_at(item.aside_dir, move);
                }
                if (!aside) continue;  // gone meanwhile (or can't be moved): left as it is
                item.aside = std::move(*aside);
                item.aside_full = beside ? fmt::format("{}/{}{}{}", repo.workdir, item.target.folder_path,
                                                       item.target.folder_path.empty() ? "" : "/", item.aside)
                                         : temporaries + "/" + item.aside;
                item.aside_stamp = discard::stamp_at(item.aside_dir, item.aside);
            }
            items.push_back(std::move(item));
        }

        // What was moved aside, hashed in one run.
        std::vector<Found> found;
        for (size_t k = 0; k < items.size(); ++k) {
            // Anything but a file or a link (a pipe, say) is not what was saved, and is not read.
            mode_t mode = items[k].aside_stamp.mode;
            if (items[k].aside.empty() || !(S_ISREG(mode) || S_ISLNK(mode))) continue;
            found.push_back(
                Found{k, items[k].aside_full, items[k].aside_full, kind_of(items[k].aside_stamp.mode)});
        }
        auto ids = found.empty() ? Result<std::vector<std::string>>(std::vector<std::string>())
                                 : hash_blobs(repo, found);
        if (!ids) {
            for (const Restoring& item : items) {
                if (!item.aside.empty()) put_aside_back(item);
            }
            return fail(ids.error());
        }
        std::vector<std::optional<Blob>> moved(items.size());
        for (size_t n = 0; n < found.size(); ++n) moved[found[n].index] = Blob{(*ids)[n], found[n].kind};

        for (size_t k = 0; k < items.size(); ++k) {
            const Restoring& item = items[k];
            size_t i = item.index;
            if (!item.aside.empty() && moved[k] != saved[i]) {
                put_aside_back(item);  // written to after the last look, before the move
                continue;
            }
            discard::at_step(discard::Step::Placing, paths[i]);
            auto placed = place_staged(staged.get(), paths[i], item.target);
            if (!placed) {
                for (size_t rest = k; rest < items.size(); ++rest) {
                    if (!items[rest].aside.empty()) put_aside_back(items[rest]);
                }
                return fail(placed.error().context(fmt::format("couldn't restore {}", paths[i])));
            }
            if (item.aside.empty()) {
                done[i] = *placed;
                continue;
            }
            if (!*placed) {
                // A new file took the name after the move: it stays. What was moved aside is what was
                // saved, which the discard was asked to throw away (its blob is stored).
                ::unlinkat(item.aside_dir, item.aside.c_str(), 0);
                continue;
            }
            if (discard::stamp_at(item.aside_dir, item.aside) == item.aside_stamp) {
                ::unlinkat(item.aside_dir, item.aside.c_str(), 0);
                done[i] = true;
                continue;
            }
            // Written after the hashing, through a descriptor opened before the move: it goes back, over
            // the restored copy (the index still has that).
            if (::renameat(item.aside_dir, item.aside.c_str(), item.target.folder.get(),
                           item.target.name.c_str()) != 0)
                put_aside_back(item);
        }
    }
    // git's record of the restored files' times, as a restore keeps it; nothing depends on it succeeding.
    (void)repo.output({"update-index", "-q", "--refresh"});
    return done;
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

// The whole regular file at the target's name, never through a link.
Result<std::string> read_whole(const files::Beneath& target, std::string_view path) {
    cmd::Fd fd(
        ::openat(target.folder.get(), target.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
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
Result<bool> rewrite_file(const Repo& repo, const files::Beneath& target, std::string_view path,
                          std::string_view content, const discard::Stamp& expected) {
    auto written = discard::replace_at(
        repo.workdir, target, path,
        [&](int fd) -> Status {
            if (!cmd::write_all(fd, content)) return fail(Error::os(errno ? errno : EIO));
            if (::fchmod(fd, expected.mode & 07777) != 0) return fail(Error::os(errno));
            return {};
        },
        discard::temporaries_of(repo), &expected);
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
    // Everything below acts inside the file's folder as opened here, never naming the path again.
    auto target = discard::open_parent(repo.workdir, path, files::Missing::Fail);
    if (!target) return fail(target.error().context(fmt::format("couldn't read {}", path)));
    // The stamp seen through that folder must be the one told: else the path led elsewhere then, or the
    // file changed since.
    if (!(discard::stamp_at(target->folder.get(), target->name) == told->stamp)) return false;
    // Read after the stamp was taken: while the stamp holds, these are the bytes that were saved.
    std::string bytes = TRY(read_whole(*target, path));
    auto kept = TRY(without_picked_lines(bytes, lines));
    if (!kept) {
        discard::at_step(discard::Step::Removing, path);
        return discard::remove_at(repo.workdir, *target, path, &told->stamp);
    }
    return rewrite_file(repo, *target, path, *kept, told->stamp);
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
        if (told)
            (*told)[i] = discard::Told{std::nullopt, full, code ? discard::Stamp{} : discard::stamp_from(st)};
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
    std::vector<std::string> tracked_paths;
    for (size_t c = 0; c < candidates.size(); ++c) {
        if (!candidates[c].tracked || skip[c]) continue;
        tracked_candidates.push_back(c);
        tracked_paths.push_back(paths[candidates[c].index]);
    }
    size_t offset = 0;
    for (auto batch : cmd::chunk_paths(tracked_paths)) {
        discard::at_step(discard::Step::Restoring, {});
        std::vector<size_t> here;
        std::vector<std::string> batch_paths;
        std::vector<std::optional<Blob>> batch_saved;
        std::vector<discard::Stamp> batch_stamps;
        for (size_t k = 0; k < batch.size(); ++k) {
            size_t c = tracked_candidates[offset + k];
            if (!still_as_saved(c)) continue;
            here.push_back(c);
            batch_paths.push_back(paths[candidates[c].index]);
            batch_saved.push_back(saved[candidates[c].index]);
            batch_stamps.push_back(now[c].stamp);
        }
        offset += batch.size();
        if (here.empty()) continue;
        auto restored = restore_from_index(repo, batch_paths, batch_saved, batch_stamps);
        if (!restored) return after_failure(Error(cmd::error_summary(restored.error())));
        for (size_t k = 0; k < here.size(); ++k) {
            if (!(*restored)[k]) skip[here[k]] = true;
        }
    }
    for (size_t c = 0; c < candidates.size(); ++c) {
        if (candidates[c].tracked || skip[c]) continue;
        const std::string& path = paths[candidates[c].index];
        discard::at_step(discard::Step::Removing, path);
        if (skip[c]) continue;
        // The stamp is checked and the file deleted inside its folder as opened beneath the work tree:
        // a folder swapped for a link meanwhile leads neither elsewhere.
        auto removed = discard::put_back_unless_changed(repo.workdir, path, std::nullopt, now[c].stamp, {});
        if (!removed) return after_failure(removed.error());
        if (!*removed) skip[c] = true;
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
