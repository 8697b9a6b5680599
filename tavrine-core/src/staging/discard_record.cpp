/*
 * Writes, reads back and removes the file that describes a discard in progress, and pairs it with
 * a git ref of the same name. A discard takes a name from new_record_name, passes it to
 * write_record and later to remove_record; nothing here creates the ref itself, only its name is
 * written down. If the process dies in between, leftover_discards finds the file, parses it,
 * checks that the writing process is gone and turns it into an undo record, which forget_discard
 * clears away afterwards. The text layout is shared by write_record and parse_record, so the two
 * must change together.
 */
#include "staging/discard_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>

#include <fmt/format.h>

#include "git/repo.h"
#include "staging/discard.h"
#include "text/records.h"

namespace tavrine {
namespace {

constexpr std::string_view MAGIC = "tavrine discard record 1";
constexpr std::string_view REF_PREFIX = "refs/tavrine/discard/";

// Tells apart records that one process makes within the same second, where the time and pid parts
// of the name are equal.
std::atomic<uint64_t> record_counter{0};

std::string records_folder(const Repo& repo) { return repo.git_dir + "/tavrine/discard"; }

// Creates one level only, so a parent has to be made first. A folder that already exists counts as
// success.
Status make_folder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) return {};
    return fail(Error::os(errno));
}

// "" for nothing, else the kind's digit, a blank and the id.
std::string state_field(const std::optional<discard::Blob>& blob) {
    if (!blob) return {};
    return fmt::format("{} {}", static_cast<int>(blob->kind), blob->id);
}

// The outer optional is empty for a malformed field, the inner one for a path where nothing
// existed. "1 ab12" gives Executable with id "ab12"; "3 ab12" and "1 " are refused. The digits are
// the values of discard::Kind, so renumbering that enum would change the meaning of records
// already on disk.
std::optional<std::optional<discard::Blob>> parse_state(std::string_view field) {
    if (field.empty()) return std::optional<discard::Blob>();
    if (field.size() < 3 || field[1] != ' ' || field[0] < '0' || field[0] > '2') return std::nullopt;
    return std::optional<discard::Blob>(
        discard::Blob{std::string(field.substr(2)), static_cast<discard::Kind>(field[0] - '0')});
}

// Signal 0 only tests whether the process exists, and EPERM means it does but belongs to another
// user. The check for a positive pid matters because kill takes zero and negative numbers as
// process groups.
bool process_alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// A record's name comes back from the caller: it must stay a plain file name of the records folder.
bool plain_name(std::string_view name) {
    // Refusing a leading dot also leaves out "." and ".." and the temporary files of write_record,
    // whose names begin with a dot.
    return !name.empty() && !name.starts_with('.') && name.find('/') == std::string_view::npos;
}

struct ReadRecord {
    pid_t pid = 0;
    std::string ref;
    std::vector<discard::Backup> backups;
};

// The header line "<magic>\n<pid>\n<ref>\n", then for each path "<path>\0<saved>\0<after>\0".
std::optional<ReadRecord> parse_record(std::string_view bytes) {
    ReadRecord record;
    // Each call cuts one line off the front of `bytes`, so after three calls only the path entries
    // remain.
    auto line = [&]() -> std::optional<std::string_view> {
        size_t end = bytes.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view text = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        return text;
    };
    auto magic = line();
    auto pid = line();
    auto ref = line();
    if (!magic || *magic != MAGIC || !pid || !ref || !ref->starts_with(REF_PREFIX)) return std::nullopt;
    // The whole line must be a number: "12x" stops before the end and is refused.
    auto [end, ec] = std::from_chars(pid->data(), pid->data() + pid->size(), record.pid);
    if (ec != std::errc() || end != pid->data() + pid->size()) return std::nullopt;
    record.ref = std::string(*ref);
    // Fields end in NUL, so a path may contain a newline. An entry cut short rejects the whole
    // record rather than yielding a partial list.
    while (!bytes.empty()) {
        std::string_view fields[3];
        for (std::string_view& field : fields) {
            size_t nul = bytes.find('\0');
            if (nul == std::string_view::npos) return std::nullopt;
            field = bytes.substr(0, nul);
            bytes.remove_prefix(nul + 1);
        }
        auto saved = parse_state(fields[1]);
        auto after = parse_state(fields[2]);
        if (fields[0].empty() || !saved || !after) return std::nullopt;
        record.backups.push_back(discard::Backup{std::string(fields[0]), *saved, *after});
    }
    return record;
}

}  // namespace

namespace discard {

RecordName new_record_name() {
    // Zero-padding the seconds to 12 digits makes text order follow time order across different
    // seconds, which the sort in leftover_discards relies on.
    std::string name = fmt::format("{:012}-{}-{}", static_cast<long long>(::time(nullptr)), ::getpid(),
                                   record_counter.fetch_add(1));
    return RecordName{name, std::string(REF_PREFIX) + name};
}

Status write_record(const Repo& repo, const RecordName& name, std::span<const Backup> backups) {
    auto cannot = [](Error error) {
        return fail(std::move(error).context("couldn't write the discard's record"));
    };
    std::string folder = records_folder(repo);
    if (auto made = make_folder(repo.git_dir + "/tavrine"); !made) return cannot(made.error());
    if (auto made = make_folder(folder); !made) return cannot(made.error());
    std::string bytes = fmt::format("{}\n{}\n{}\n", MAGIC, ::getpid(), name.ref);
    for (const Backup& backup : backups) {
        bytes += backup.path;
        bytes += '\0';
        bytes += state_field(backup.saved);
        bytes += '\0';
        bytes += state_field(backup.after);
        bytes += '\0';
    }
    // Written whole beside its final name and renamed, so that a reader never finds half a record.
    std::string temporary = folder + "/." + name.name;
    cmd::Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd) return cannot(Error::os(errno));
    bool written = cmd::write_all(fd.get(), bytes);
    // Taken before close, which may overwrite errno; EIO stands in when no error number was set.
    int code = errno ? errno : EIO;
    // release gives up ownership, so the descriptor isn't closed a second time by `fd`. A failing
    // close counts as a failed write, and the rename is then skipped.
    if (::close(fd.release()) != 0 && written) {
        written = false;
        code = errno;
    }
    if (written && ::rename(temporary.c_str(), (folder + "/" + name.name).c_str()) != 0) {
        written = false;
        code = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return cannot(Error::os(code));
    }
    return {};
}

void remove_record(const Repo& repo, const RecordName& name) {
    if (!plain_name(name.name)) return;
    ::unlink((records_folder(repo) + "/" + name.name).c_str());
    // The ref exists only when the discard saved something; deleting a missing ref fails harmlessly.
    (void)repo.output({"update-ref", "-d", "--", name.ref});
}

}  // namespace discard

Result<std::vector<discard::Leftover>> discard::leftover_discards(const Repo& repo) {
    discard::remove_stale_temporaries(discard::temporaries_of(repo));
    std::string folder = records_folder(repo);
    std::vector<std::string> names;
    // A missing folder means no record was ever written here, and gives an empty list instead of
    // an error.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (plain_name(entry->d_name)) names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    } else if (errno != ENOENT) {
        return fail(Error::os(errno).context("couldn't read the discards' records"));
    }
    std::sort(names.begin(), names.end());

    std::vector<discard::Leftover> leftovers;
    for (const std::string& name : names) {
        std::string bytes;
        cmd::Fd fd(::open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd || !cmd::read_all(fd, bytes)) continue;
        auto record = parse_record(bytes);
        if (!record || process_alive(record->pid)) continue;  // unreadable, or a discard still at work
        // Paths the discard never reached still hold what it saved: nothing of them to undo.
        std::vector<std::string> paths;
        for (const discard::Backup& backup : record->backups) paths.push_back(backup.path);
        auto now = discard::states_now(repo, paths);
        discard::Leftover leftover{name, record->ref, {}};
        for (size_t i = 0; i < record->backups.size(); ++i) {
            // A state that couldn't be told keeps its backup, since only a proven match with what
            // was saved shows there is nothing to undo.
            if (now[i] && *now[i] == record->backups[i].saved) continue;
            leftover.undo.backups.push_back(std::move(record->backups[i]));
        }
        // Added even when no backups remain, so that the caller can still pass it to
        // forget_discard and clear its record and ref.
        leftovers.push_back(std::move(leftover));
    }
    return leftovers;
}

Status discard::forget_discard(const Repo& repo, const discard::Leftover& leftover) {
    // The ref must be exactly the one derived from the name, so a changed Leftover can't make this
    // delete some other ref or a file outside the records folder.
    if (!plain_name(leftover.name) || leftover.ref != std::string(REF_PREFIX) + leftover.name)
        return fail(fmt::format("{} is not a discard's record", leftover.name));
    std::string path = records_folder(repo) + "/" + leftover.name;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail(Error::os(errno).context("couldn't remove the discard's record"));
    if (auto out = repo.output({"update-ref", "-d", "--", leftover.ref}); !out) {
        // Gone already is what was asked for.
        if (auto exists = repo.output({"show-ref", "--verify", "--quiet", "--", leftover.ref}); exists)
            return fail(cmd::error_summary(out.error()));
    }
    return {};
}

}  // namespace tavrine
