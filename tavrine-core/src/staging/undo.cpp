// Undoing a discard or a conflict resolution: every path still exactly as the operation left it gets
// its saved state back, streamed from the object database; a path changed since is left alone.
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "staging/discard.h"
#include "git/repo.h"
#include "git/objects.h"
#include "git/paths.h"
#include "staging/stage.h"
#include "staging/undo.h"

namespace tavrine {
namespace {

constexpr std::string_view SAVED_COPY_GONE = "its saved copy is gone";

// What lstat tells of a path, to see that nobody wrote to it between its hashing and its put-back.
struct Stamp {
    bool exists = false;
    struct stat st {};
    bool operator==(const Stamp& other) const {
        if (exists != other.exists) return false;
        if (!exists) return true;
        auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return st.st_dev == other.st.st_dev && st.st_ino == other.st.st_ino &&
               st.st_mode == other.st.st_mode && st.st_size == other.st.st_size &&
               same(st.st_mtim, other.st.st_mtim) && same(st.st_ctim, other.st.st_ctim);
    }
};

Stamp stamp_of(const std::optional<std::string>& full) {
    Stamp stamp;
    stamp.exists = full && ::lstat(full->c_str(), &stamp.st) == 0;
    return stamp;
}

// The object the stream stands on, written back at the backup's path with the saved kind.
Status put_back_streamed(const Repo& repo, const discard::Backup& backup, ObjectStream& stream,
                         const std::string& temporaries) {
    auto size = TRY(stream.next());
    if (!size) return fail(std::string(SAVED_COPY_GONE));
    discard::Kind kind = backup.saved->kind;
    if (kind == discard::Kind::Symlink) {
        std::string target;
        TRY(stream.read([&](std::string_view piece) -> Status {
            target += piece;
            return {};
        }));
        return discard::put_back(repo.workdir, backup.path, std::pair{std::move(target), kind}, temporaries);
    }
    return discard::put_back_file(
        repo.workdir, backup.path, kind,
        [&](int fd) {
            return stream.read([&](std::string_view piece) -> Status {
                if (!cmd::write_all(fd, piece)) return fail(Error::os(errno ? errno : EIO));
                return {};
            });
        },
        temporaries);
}

}  // namespace

Result<std::vector<std::string>> discard::undo_discard(const Repo& repo, const discard::Undo& undo) {
    std::string temporaries = discard::temporaries_of(repo);
    discard::remove_stale_temporaries(temporaries);
    std::vector<std::string> paths;
    paths.reserve(undo.backups.size());
    for (const discard::Backup& backup : undo.backups) paths.push_back(backup.path);
    // Stamps taken before the hashing show a write made after it, just before the path is put back.
    std::vector<std::optional<std::string>> fulls;
    std::vector<Stamp> stamps;
    fulls.reserve(paths.size());
    stamps.reserve(paths.size());
    for (const std::string& path : paths) {
        auto full = repo.checked_worktree_path(path);
        fulls.push_back(full ? std::optional(std::move(*full)) : std::nullopt);
        stamps.push_back(stamp_of(fulls.back()));
    }
    auto now = discard::states_now(repo, paths);

    std::vector<bool> skip(undo.backups.size(), false);
    std::vector<size_t> to_put_back;
    std::vector<std::string> saved_ids;
    for (size_t i = 0; i < undo.backups.size(); ++i) {
        const discard::Backup& backup = undo.backups[i];
        if (!now[i] || *now[i] != backup.after) {
            skip[i] = true;
            continue;
        }
        to_put_back.push_back(i);
        if (backup.saved) saved_ids.push_back(backup.saved->id);
    }

    // One cat-file for every saved blob; each is streamed into its file, never held whole.
    std::optional<ObjectStream> stream;
    if (!saved_ids.empty()) stream.emplace(TRY(objects::stream_objects(repo, saved_ids)));
    for (size_t i : to_put_back) {
        const discard::Backup& backup = undo.backups[i];
        if (!(stamp_of(fulls[i]) == stamps[i])) {
            // Changed a moment ago: its saved blob is next in the stream and is passed over.
            skip[i] = true;
            if (backup.saved) (void)TRY(stream->next());
            continue;
        }
        Status done = backup.saved ? put_back_streamed(repo, backup, *stream, temporaries)
                                   : discard::remove_file(repo.workdir, backup.path);
        if (!done) return fail(done.error().context(fmt::format("couldn't put back {}", backup.path)));
    }
    std::vector<std::string> skipped;
    for (size_t i = 0; i < undo.backups.size(); ++i)
        if (skip[i]) skipped.push_back(undo.backups[i].path);

    if (!undo.unresolve.empty()) {
        auto resolved = TRY(paths::checked_resolved_paths(repo));
        std::vector<std::string> again;
        for (const std::string& path : undo.unresolve) {
            if (std::find(skipped.begin(), skipped.end(), path) != skipped.end()) continue;
            if (std::find(resolved.begin(), resolved.end(), path) == resolved.end()) continue;
            again.push_back(path);
        }
        TRY(stage::unresolve(repo, again));
    }
    return skipped;
}

}  // namespace tavrine
