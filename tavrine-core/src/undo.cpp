// Undoing a discard or a conflict resolution: every path still exactly as the operation left it gets
// its saved state back, streamed from the object database; a path changed since is left alone.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "discard.h"
#include "git.h"
#include "objects.h"
#include "paths.h"
#include "records.h"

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

// Puts resolved paths back in conflict from the entries git recorded when they were resolved (its
// resolve-undo records), the stage-0 entry removed. `update-index --unresolve` would rebuild them from
// HEAD and MERGE_HEAD instead, which cannot bring back a side that deleted the file.
Status restore_conflicts(const Repo& repo, std::span<const std::string> paths) {
    if (paths.empty()) return {};
    std::vector<std::string> pathspecs;
    for (const std::string& path : paths) pathspecs.push_back(literal(path));
    auto outputs = TRY(output_per_chunk(repo, {"ls-files", "--resolve-undo", "-z", "--"}, pathspecs));
    std::set<std::string_view> wanted(paths.begin(), paths.end());
    std::set<std::string> cleared;
    std::string input;
    for (const std::string& out : outputs) {
        for (std::string_view record : split_fields(out, '\0')) {
            size_t tab = record.find('\t');
            if (tab == std::string_view::npos) continue;
            std::string path(record.substr(tab + 1));
            auto fields = split_fields(record.substr(0, tab), ' ');
            if (fields.size() != 3 || !wanted.contains(path)) continue;
            if (cleared.insert(path).second) {
                input += fmt::format("0 {}\t{}", std::string(fields[1].size(), '0'), path);
                input += '\0';
            }
            input += record;
            input += '\0';
        }
    }
    if (input.empty()) return {};
    Args args{"update-index", "-z", "--index-info"};
    auto out = repo.output_with_input(args, std::move(input));
    if (!out) return fail(cmd::error_summary(out.error()));
    if (!out->success()) return fail(cmd::error_summary(GitError::make(args, out->err).to_error()));
    return {};
}

}  // namespace

Result<std::vector<std::string>> Repo::undo_discard(const discard::Undo& undo) const {
    std::vector<std::string> paths;
    paths.reserve(undo.backups.size());
    for (const discard::Backup& backup : undo.backups) paths.push_back(backup.path);
    auto now = discard::states_now(*this, paths);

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
    if (!saved_ids.empty()) stream.emplace(TRY(stream_objects(saved_ids)));
    for (const discard::Backup* backup : to_put_back) {
        Status done = backup->saved ? put_back_streamed(*this, *backup, *stream)
                                    : discard::remove_file(workdir, backup->path);
        if (!done) return fail(done.error().context(fmt::format("couldn't put back {}", backup->path)));
    }

    if (!undo.unresolve.empty()) {
        auto resolved = TRY(checked_resolved_paths());
        std::vector<std::string> again;
        for (const std::string& path : undo.unresolve) {
            if (std::find(skipped.begin(), skipped.end(), path) != skipped.end()) continue;
            if (std::find(resolved.begin(), resolved.end(), path) == resolved.end()) continue;
            again.push_back(path);
        }
        TRY(restore_conflicts(*this, again));
    }
    return skipped;
}

}  // namespace tavrine
