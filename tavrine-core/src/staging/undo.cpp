// Undoing a discard or a conflict resolution: every path still exactly as the operation left it gets
// its saved state back, streamed from the object database; a path changed since is left alone.
#include <algorithm>

#include <fmt/format.h>

#include "git/objects.h"
#include "git/paths.h"
#include "git/repo.h"
#include "staging/conflict.h"
#include "staging/discard.h"
#include "staging/stage.h"
#include "staging/undo.h"

namespace tavrine {
namespace {

constexpr std::string_view SAVED_COPY_GONE = "its saved copy is gone";

// The object the stream stands on, written back at the backup's path with the saved kind unless the path
// lost the stamp it had when it was hashed (false then). The object is read from the stream either way.
Result<bool> put_back_streamed(const Repo& repo, const discard::Backup& backup, ObjectStream& stream,
                               const discard::Stamp& expected, const std::string& temporaries) {
    auto size = TRY(stream.next());
    if (!size) return fail(std::string(SAVED_COPY_GONE));
    discard::Kind kind = backup.saved->kind;
    if (kind == discard::Kind::Symlink) {
        std::string target;
        TRY(stream.read([&](std::string_view piece) -> Status {
            target += piece;
            return {};
        }));
        return discard::put_back_unless_changed(repo.workdir, backup.path, std::pair{std::move(target), kind},
                                                expected, temporaries);
    }
    return discard::put_back_file_unless_changed(
        repo.workdir, backup.path, kind,
        [&](int fd) {
            return stream.read([&](std::string_view piece) -> Status {
                if (!cmd::write_all(fd, piece)) return fail(Error::os(errno ? errno : EIO));
                return {};
            });
        },
        expected, temporaries);
}

}  // namespace

Result<std::vector<std::string>> discard::undo_discard(const Repo& repo, const discard::Undo& undo) {
    std::string temporaries = discard::temporaries_of(repo);
    discard::remove_stale_temporaries(temporaries);
    std::vector<std::string> paths;
    paths.reserve(undo.backups.size());
    for (const discard::Backup& backup : undo.backups) paths.push_back(backup.path);
    // The stamps taken as the paths were hashed show a write made after it, right before each path is
    // put back.
    auto now = discard::told_states(repo, paths);

    // A settled conflict that cannot come back leaves its file as the resolution left it too.
    auto returns = TRY(discard::conflict_returns(repo, undo.unresolve));
    std::vector<std::string> unresolve;
    for (size_t i = 0; i < undo.unresolve.size(); ++i)
        if (returns[i] == discard::ConflictReturn::Recorded) unresolve.push_back(undo.unresolve[i]);
    auto lost = [&](const std::string& path) {
        for (size_t i = 0; i < undo.unresolve.size(); ++i)
            if (undo.unresolve[i] == path) return returns[i] == discard::ConflictReturn::Lost;
        return false;
    };

    std::vector<bool> skip(undo.backups.size(), false);
    std::vector<size_t> to_put_back;
    std::vector<std::string> saved_ids;
    for (size_t i = 0; i < undo.backups.size(); ++i) {
        const discard::Backup& backup = undo.backups[i];
        if (!now[i].state || *now[i].state != backup.after || lost(backup.path)) {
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
        auto done = backup.saved ? put_back_streamed(repo, backup, *stream, now[i].stamp, temporaries)
                                 : discard::put_back_unless_changed(repo.workdir, backup.path, std::nullopt,
                                                                    now[i].stamp, temporaries);
        if (!done) return fail(done.error().context(fmt::format("couldn't put back {}", backup.path)));
        if (!*done) skip[i] = true;  // changed a moment ago
    }
    std::vector<std::string> skipped;
    for (size_t i = 0; i < undo.backups.size(); ++i)
        if (skip[i]) skipped.push_back(undo.backups[i].path);

    std::vector<std::string> again;
    for (const std::string& path : unresolve)
        if (std::find(skipped.begin(), skipped.end(), path) == skipped.end()) again.push_back(path);
    TRY(stage::unresolve(repo, again));
    return skipped;
}

}  // namespace tavrine
