// Undoing a discard or a conflict resolution: every path still exactly as the operation left it gets
// its saved state back, streamed from the object database; a path changed since is left alone.
#include <algorithm>

#include <fmt/format.h>

#include "git/objects.h"
#include "git/paths.h"
#include "git/repo.h"
#include "staging/discard.h"
#include "staging/stage.h"
#include "staging/undo.h"

namespace tavrine {
namespace {

constexpr std::string_view SAVED_COPY_GONE = "its saved copy is gone";

// The object the stream stands on, written back at the backup's path with the saved kind.
Status put_back_streamed(const Repo& repo, const discard::Backup& backup, ObjectStream& stream) {
    auto size = TRY(stream.next());
    if (!size) return fail(std::string(SAVED_COPY_GONE));
    discard::Kind kind = backup.saved->kind;
    if (kind == discard::Kind::Symlink) {
        std::string target;
        TRY(stream.read([&](std::string_view piece) -> Status {
            target += piece;
            return {};
        }));
        return discard::put_back(repo.workdir, backup.path, std::pair{std::move(target), kind});
    }
    return discard::put_back_file(repo.workdir, backup.path, kind, [&](int fd) {
        return stream.read([&](std::string_view piece) -> Status {
            if (!cmd::write_all(fd, piece)) return fail(Error::os(errno ? errno : EIO));
            return {};
        });
    });
}

}  // namespace

Result<std::vector<std::string>> discard::undo_discard(const Repo& repo, const discard::Undo& undo) {
    std::vector<std::string> paths;
    paths.reserve(undo.backups.size());
    for (const discard::Backup& backup : undo.backups) paths.push_back(backup.path);
    auto now = discard::states_now(repo, paths);

    std::vector<std::string> skipped;
    std::vector<const discard::Backup*> to_put_back;
    std::vector<std::string> saved_ids;
    for (size_t i = 0; i < undo.backups.size(); ++i) {
        const discard::Backup& backup = undo.backups[i];
        if (!now[i] || *now[i] != backup.after) {
            skipped.push_back(backup.path);
            continue;
        }
        to_put_back.push_back(&backup);
        if (backup.saved) saved_ids.push_back(backup.saved->id);
    }

    // One cat-file for every saved blob; each is streamed into its file, never held whole.
    std::optional<ObjectStream> stream;
    if (!saved_ids.empty()) stream.emplace(TRY(objects::stream_objects(repo, saved_ids)));
    for (const discard::Backup* backup : to_put_back) {
        Status done = backup->saved ? put_back_streamed(repo, *backup, *stream)
                                    : discard::remove_file(repo.workdir, backup->path);
        if (!done) return fail(done.error().context(fmt::format("couldn't put back {}", backup->path)));
    }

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
