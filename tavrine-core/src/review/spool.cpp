#include "review/spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "process/cmd.h"
#include "process/files.h"
#include "review/agent_lines.h"
#include "review/log_line.h"
#include "text/records.h"
#include "text/text.h"

namespace tavrine::review {

namespace fs = std::filesystem;
using files::not_regular;
using files::os_error;
using files::read_fd;
using files::read_file;

const std::string_view README_TEXT =
    "# Tavrine review data\n\nUse the `tavrine` command, not these files: `tavrine agents` prints a guide\n"
    "for agents, and `tavrine comments` lists the review's comments.\n";

namespace {

constexpr std::string_view GITIGNORE_TEXT = "*\n";

// A spool being folded is renamed to ".<log name>.<pid>.<µs>.fold", a name that no fold takes for a spool
// and that tells a later fold whether the process that renamed it is still at work and when it did so
// (microseconds since the epoch; a file's own times are the agents' to change).
constexpr std::string_view FOLD_SUFFIX = ".fold";
// How often a fold reads a renamed spool again when an agent was still appending to it.
constexpr int FOLD_ROUNDS = 8;
// An agent that opened the spool just before the rename writes its line a moment later, into the renamed
// file. So a folded file is removed only once this long has passed since the rename (not since its last
// write: an agent may have opened it long after writing to it last); until then a later fold folds it
// again (its lines already in the main log are not appended twice).
constexpr uint64_t QUIET_MICROSECONDS = 2'000'000;

// A file's bytes; nothing when missing or unreadable.
std::optional<std::string> read_path(const std::string& path) {
    auto out = read_file(path);
    if (!out) return std::nullopt;
    return std::move(*out);
}

// Writes every byte; `stored` counts what reached the file, also when a later write failed.
tavrine::Status write_all(int fd, std::string_view bytes, size_t& stored) {
    stored = 0;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error(errno));
        if (n == 0) return fail(os_error(EIO));
        bytes.remove_prefix(static_cast<size_t>(n));
        stored += static_cast<size_t>(n);
    }
    return {};
}

tavrine::Status write_all(int fd, std::string_view bytes) {
    size_t stored = 0;
    return write_all(fd, bytes, stored);
}

// Creates `path` holding `content` unless an entry of that name exists (a dangling link included);
// never follows a link.
tavrine::Status create_new_file(const std::string& path, std::string_view content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return {};
        return fail(os_error(errno));
    }
    auto written = write_all(fd, content);
    ::close(fd);
    return written;
}

tavrine::Status create_folders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(os_error(ec.value()));
    return {};
}

// Creates the folder when missing; refuses an existing entry that is a link or not a folder.
tavrine::Status create_real_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return fail(os_error(errno));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return fail(os_error(errno));
    if (S_ISLNK(st.st_mode)) return fail(os_error(ELOOP));
    if (!S_ISDIR(st.st_mode)) return fail(os_error(ENOTDIR));
    return {};
}

bool plain_name(const fs::path& component) {
    return !component.empty() && component != "." && component != ".." && component != "/";
}

bool has_jsonl_extension(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "jsonl";
}

// A private name for a spool of `log` that is free in the folder at the moment.
std::optional<std::string> free_private_name(int dir, std::string_view log) {
    uint64_t renamed = now_us();
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = "." + std::string(log) + "." + std::to_string(::getpid()) + "." +
                           std::to_string(renamed + static_cast<uint64_t>(attempt)) +
                           std::string(FOLD_SUFFIX);
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return name;
    }
    return std::nullopt;
}

struct PrivateName {
    std::string log;
    uint64_t pid = 0;
    uint64_t renamed_us = 0;
};

// The parts of a private fold name; nothing for any other name.
std::optional<PrivateName> parse_private_name(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(FOLD_SUFFIX)) return std::nullopt;
    std::string_view middle = name.substr(1, name.size() - 1 - FOLD_SUFFIX.size());
    auto number = [&]() -> std::optional<uint64_t> {
        size_t dot = middle.rfind('.');
        if (dot == std::string_view::npos) return std::nullopt;
        std::string_view digits = middle.substr(dot + 1);
        middle = middle.substr(0, dot);
        if (digits.empty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        return parse_unsigned(digits);
    };
    auto renamed = number();
    if (!renamed) return std::nullopt;
    auto pid = number();
    if (!pid || !has_jsonl_extension(middle)) return std::nullopt;
    return PrivateName{std::string(middle), *pid, *renamed};
}

// Renames inside one folder without replacing an existing entry.
bool rename_no_replace(int dir, const std::string& from, const std::string& to) {
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: check, then rename.
    struct stat st {};
    if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0;
}

// The lines of `spool` that the main log lacks, each ending in "\n"; sets `count`. A spool's lines are
// an agent's (agent_lines.h): each goes to the main log as taken, its author the agent, and a line
// refused there (no via, a hand-off, an edit of a comment the agent did not make) or unreadable is left
// out, as is one that is not UTF-8, so that one bad line costs that line and not the spool.
std::string new_lines(std::string_view spool, std::string_view main, uint64_t& count) {
    auto main_lines = line_slices(main);
    std::unordered_set<std::string_view> present(main_lines.begin(), main_lines.end());
    strict_json::Document doc;
    std::vector<AgentLine> taken;
    for (auto line : line_slices(spool)) {
        if (trim_unicode(line).empty() || present.contains(line) || !text::is_utf8(line)) continue;
        auto read = take_spool_line(doc, line);
        if (read.taken) taken.push_back(std::move(*read.taken));
    }
    // The adds that agents' edits name, first the main log's, then the spool's: the first add of an id
    // is the comment.
    std::unordered_map<std::string, std::optional<Event>> adds;
    for (auto& line : taken) {
        if (line.event.op() == Op::Edit) adds.emplace(line.event.id(), std::nullopt);
    }
    if (!adds.empty()) {
        Event event;
        std::optional<uint64_t> ts_us;
        for (auto line : main_lines) {
            if (line.find("\"add\"") == std::string_view::npos) continue;
            if (!read_line(doc, line, event, ts_us) || event.op() != Op::Add) continue;
            auto at = adds.find(event.id());
            if (at != adds.end() && !at->second) at->second = event;
        }
        for (auto& line : taken) {
            if (line.event.op() != Op::Add) continue;
            auto at = adds.find(line.event.id());
            if (at != adds.end() && !at->second) at->second = line.event;
        }
    }
    std::string out;
    count = 0;
    for (auto& line : taken) {
        if (line.event.op() == Op::Edit) {
            auto& add = adds.at(line.event.id());
            if (!edits_own_comment(line.event, add ? &*add : nullptr)) continue;
        }
        if (present.contains(line.text)) continue;
        out.append(line.text);
        out.push_back('\n');
        ++count;
    }
    return out;
}

enum class FoldOutcome { Done, Left, AppendFailed };

// Appends the spool lines that the main log lacks; false when the append failed.
bool fold_bytes(std::string_view bytes, const std::string& main_log, uint64_t& count) {
    // The main log is compared line by line as bytes: a line of it that is not UTF-8 must not make
    // every spool line count as new.
    std::string main = read_path(main_log).value_or("");
    uint64_t n = 0;
    std::string lines = new_lines(bytes, main, n);
    if (n == 0) return true;
    if (!append_to_file(main_log, lines)) return false;
    write_readme(main_log);
    count += n;
    return true;
}

// Removes a folded private file whose content was `folded`. Its last writer may be an agent that opened
// the spool before the rename and writes only now: the file is read once more through a descriptor
// taken before the removal, and what came after `folded` is folded too (or, when that fails, put back
// into the spool).
void remove_folded(LocalFolder& folder, const std::string& private_file, const std::string& spool_name,
                   const std::string& main_log, size_t folded, uint64_t& count) {
    int fd = ::openat(folder.fd(), private_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::unlinkat(folder.fd(), private_file.c_str(), 0) != 0) {
        ::close(fd);
        return;
    }
    auto bytes = read_fd(fd);
    ::close(fd);
    if (!bytes || bytes->size() <= folded) return;
    if (fold_bytes(*bytes, main_log, count)) return;
    std::string late = bytes->substr(folded);
    int spool = ::openat(folder.fd(), spool_name.c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (spool < 0) return;
    if (!late.starts_with('\n')) late.insert(late.begin(), '\n');
    // The fold never fails (its caller has no one to tell); lines that can't be put back are the one
    // loss it can't avoid, and only after the main log refused them too.
    (void)write_all(spool, late);
    ::close(spool);
}

// Folds one spool that already carries its private name, then removes it once the rename lies
// QUIET_MICROSECONDS back. When it can't be read or its lines can't be appended, it gets its spool name
// back (unless a new spool took it meanwhile, in which case a later fold finds it under the private name).
FoldOutcome fold_private(LocalFolder& folder, const std::string& private_file, const std::string& spool_name,
                         uint64_t renamed_us, const fs::path& reviews, uint64_t& count) {
    std::string main_log = (reviews / spool_name).string();
    for (int round = 0; round < FOLD_ROUNDS; ++round) {
        auto bytes = folder.read(private_file);
        if (!bytes) {
            rename_no_replace(folder.fd(), private_file, spool_name);
            return FoldOutcome::Left;
        }
        if (!fold_bytes(*bytes, main_log, count)) {
            rename_no_replace(folder.fd(), private_file, spool_name);
            return FoldOutcome::AppendFailed;
        }
        // An agent that opened the spool just before it was renamed may have appended to it meanwhile.
        struct stat st {};
        if (::fstatat(folder.fd(), private_file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return FoldOutcome::Done;
        if (static_cast<uint64_t>(st.st_size) == bytes->size()) {
            uint64_t at = now_us();
            if (at >= renamed_us && at - renamed_us >= QUIET_MICROSECONDS) {
                remove_folded(folder, private_file, spool_name, main_log, bytes->size(), count);
            }
            return FoldOutcome::Done;
        }
    }
    return FoldOutcome::Left;
}

std::mutex author_mutex;
std::map<std::string, std::string>& author_cache() {
    static std::map<std::string, std::string> cache;
    return cache;
}

// Folds of one process run one at a time, so that a private name with this process's id found during a
// fold is a leftover, not a fold in progress.
std::mutex fold_mutex;

}  // namespace

std::optional<std::string> folded_log(std::string_view file) {
    auto parsed = parse_private_name(file);
    if (!parsed) return std::nullopt;
    return std::move(parsed->log);
}

std::vector<std::string> worktree_roots(const Repo& repo) {
    std::vector<fs::path> roots{fs::path(repo.workdir)};
    fs::path common(repo.common_dir);
    if (!common.has_filename()) common = common.parent_path();  // a trailing separator
    if (common.filename() == ".git") roots.push_back(common.parent_path());

    std::error_code ec;
    for (fs::directory_iterator it(common / "worktrees", ec), end; !ec && it != end; it.increment(ec)) {
        auto text = read_path((it->path() / "gitdir").string());
        if (!text || !text::is_utf8(*text)) continue;
        fs::path gitdir(std::string(text::trim(*text)));
        fs::path parent = gitdir.parent_path();
        if (parent.empty() || parent == gitdir) continue;
        roots.push_back(parent);
    }
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());

    std::vector<std::string> out;
    out.reserve(roots.size());
    for (auto& r : roots) out.push_back(r.string());
    return out;
}

tavrine::Status append_to_file(const std::string& path, std::string_view bytes) {
    fs::path p(path);
    if (p.has_parent_path()) TRY(create_folders(p.parent_path()));
    // Non-blocking: a named pipe without a reader fails at once; with one, it is refused below.
    // Opened for reading too, to see whether the file ends in a line break; a file we may only write to
    // is appended to without that look.
    constexpr int flags = O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | flags, 0666);
    if (fd < 0) return fail(errno == ENXIO ? not_regular(0) : os_error(errno));
    // The end, which a pipe or a socket does not have (ESPIPE). Cheaper than a stat while other writers
    // append to the same file.
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) {
        int code = errno;
        ::close(fd);
        return fail(code == ESPIPE ? not_regular(0) : os_error(code));
    }
    if (bytes.empty()) {
        ::close(fd);
        return {};
    }
    // A write cut short by a full disk or a file size limit that no one could undo (or another writer's
    // crash) leaves a fragment without its line break: start on a line of our own, or our line would be
    // glued to it and lost with it.
    std::string own;
    if (size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, size - 1) == 1 && last != '\n') {
            own.reserve(bytes.size() + 1);
            own.push_back('\n');
            own.append(bytes);
            bytes = own;
        }
    }
    size_t stored = 0;
    auto written = write_all(fd, bytes, stored);
    if (!written && stored > 0) {
        // Take the fragment back, unless another writer appended after it meanwhile.
        off_t end = ::lseek(fd, 0, SEEK_CUR);
        struct stat now {};
        if (end >= static_cast<off_t>(stored) && ::fstat(fd, &now) == 0 && now.st_size == end) {
            // When even that fails, the fragment stays without its line break, and the next append
            // starts on a line of its own (above): one unreadable line, no lost one.
            (void)::ftruncate(fd, end - static_cast<off_t>(stored));
        }
    }
    ::close(fd);
    return written;
}

tavrine::Status ensure_local_dir(const std::string& spool_path) {
    fs::path folder = fs::path(spool_path).parent_path();
    if (folder.empty()) return {};

    // The nearest ".tavrine" above the spool, walking up through plain names only.
    std::optional<fs::path> local;
    for (fs::path at = folder; plain_name(at.filename()); at = at.parent_path()) {
        if (at.filename() == LOCAL_DIR) {
            local = at;
            break;
        }
    }
    if (!local) return create_folders(folder);

    // The work tree may carry its own ".tavrine" entries: below the work tree nothing is followed.
    fs::path root = local->has_parent_path() ? local->parent_path() : fs::path(".");
    TRY(create_folders(root));
    fs::path at = root;
    for (auto& component : folder.lexically_relative(root)) {
        at /= component;
        TRY(create_real_folder(at));
    }
    return create_new_file((*local / ".gitignore").string(), GITIGNORE_TEXT);
}

void write_readme(const std::string& main_log_path) {
    fs::path reviews = fs::path(main_log_path).parent_path();
    if (reviews.empty()) return;
    fs::path folder = reviews.parent_path();
    if (folder.empty()) return;
    // Only a courtesy to someone browsing the folder: a review works without it.
    (void)create_new_file((folder / "README.md").string(), README_TEXT);
}

uint64_t fold_spools(const Repo& repo) {
    std::lock_guard lock(fold_mutex);
    fs::path reviews = fs::path(repo.common_dir) / "tavrine" / "reviews";
    uint64_t count = 0;
    for (auto& root : worktree_roots(repo)) {
        auto folder = LocalFolder::open(root, "spool");
        if (!folder) continue;
        auto files = folder->files();
        // Leftovers of an interrupted fold first, so that a fresh spool's private name is free.
        struct Work {
            std::string current;
            std::string log;
            uint64_t renamed_us = 0;  // for a private name
        };
        std::vector<Work> work;
        for (auto& name : files) {
            auto leftover = parse_private_name(name);
            if (!leftover) continue;
            if (leftover->pid == static_cast<uint64_t>(::getpid()) || !cmd::process_exists(leftover->pid)) {
                work.push_back({name, leftover->log, leftover->renamed_us});
            }
        }
        for (auto& name : files) {
            if (has_jsonl_extension(name)) work.push_back({name, name, 0});
        }
        for (auto& [current, log, renamed_us] : work) {
            std::string private_file = current;
            if (current == log) {
                auto name = free_private_name(folder->fd(), log);
                if (!name || !rename_no_replace(folder->fd(), current, *name)) continue;
                private_file = *name;
                renamed_us = parse_private_name(*name)->renamed_us;
            }
            auto outcome = fold_private(*folder, private_file, log, renamed_us, reviews, count);
            if (outcome == FoldOutcome::AppendFailed) return count;
        }
    }
    return count;
}

std::string human_author(const Repo& repo) {
    {
        std::lock_guard lock(author_mutex);
        auto& cache = author_cache();
        if (auto it = cache.find(repo.git_dir); it != cache.end()) return it->second;
    }
    auto out = repo.try_text({"config", "user.name"});
    std::string name = out ? std::string(text::trim(*out)) : "";
    if (name.empty()) name = "you";
    std::lock_guard lock(author_mutex);
    return author_cache().try_emplace(repo.git_dir, std::move(name)).first->second;
}

int64_t now() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec < 0 ? 0 : static_cast<int64_t>(ts.tv_sec);
}

uint64_t now_us() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec < 0) return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000;
}

// -- LocalFolder

LocalFolder::LocalFolder(int fd, std::string root, std::string path, std::string git_prefix)
    : fd_(fd), root_(std::move(root)), path_(std::move(path)), git_prefix_(std::move(git_prefix)) {}

LocalFolder::LocalFolder(LocalFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      root_(std::move(other.root_)),
      path_(std::move(other.path_)),
      git_prefix_(std::move(other.git_prefix_)),
      tracked_(std::move(other.tracked_)),
      tracking_unknown_(other.tracking_unknown_) {}

LocalFolder& LocalFolder::operator=(LocalFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        root_ = std::move(other.root_);
        path_ = std::move(other.path_);
        git_prefix_ = std::move(other.git_prefix_);
        tracked_ = std::move(other.tracked_);
        tracking_unknown_ = other.tracking_unknown_;
    }
    return *this;
}

LocalFolder::~LocalFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<LocalFolder> LocalFolder::open(const std::string& root, std::string_view name) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) return std::nullopt;
    int local_fd = ::openat(root_fd, std::string(LOCAL_DIR).c_str(), flags);
    ::close(root_fd);
    if (local_fd < 0) return std::nullopt;
    std::string sub(name);
    int fd = ::openat(local_fd, sub.c_str(), flags);
    ::close(local_fd);
    if (fd < 0) return std::nullopt;
    std::string prefix = std::string(LOCAL_DIR) + "/" + sub + "/";
    return LocalFolder(fd, root, (fs::path(root) / LOCAL_DIR / sub).string(), std::move(prefix));
}

std::vector<std::string> LocalFolder::files() {
    std::vector<std::string> names;
    int listing = ::dup(fd_);
    if (listing < 0) return names;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return names;
    }
    ::rewinddir(dir);
    while (auto* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    std::erase_if(names, [&](const std::string& name) { return !usable(name); });
    return names;
}

bool LocalFolder::usable(const std::string& file) {
    struct stat st {};
    if (::fstatat(fd_, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    return !tracked(file);
}

std::optional<std::string> LocalFolder::read(const std::string& file) {
    if (!usable(file)) return std::nullopt;
    // Non-blocking, so that a FIFO put in the file's place does not hang the open.
    int fd = ::openat(fd_, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (auto bytes = read_fd(fd)) out = std::move(*bytes);
    }
    ::close(fd);
    return out;
}

bool LocalFolder::tracked(const std::string& file) {
    if (!tracked_ && !tracking_unknown_) {
        // The folder's root is a work tree of its own (a linked one has its own index).
        Repo here(root_, "", "");
        auto out = here.output({"ls-files", "-z", "--cached", "--", ":(literal)" + git_prefix_});
        if (!out) {
            tracking_unknown_ = true;
        } else {
            tracked_.emplace();
            for (auto path : text::split(*out, '\0')) {
                if (!path.starts_with(git_prefix_)) continue;
                path.remove_prefix(git_prefix_.size());
                tracked_->emplace_back(path.substr(0, path.find('/')));
            }
        }
    }
    if (tracking_unknown_) return true;
    return std::find(tracked_->begin(), tracked_->end(), file) != tracked_->end();
}

}  // namespace tavrine::review
