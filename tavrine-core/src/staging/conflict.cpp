// Settling one conflicted file: taking our side or theirs (the path then resolved), or writing its
// conflict markers back. Both save the file first and give an undo record like a discard's.
#include <functional>

#include <fmt/format.h>

#include "git/paths.h"
#include "git/repo.h"
#include "staging/conflict.h"
#include "staging/discard.h"

namespace tavrine {
namespace {

// A git command whose output is not needed; its failure as git's short message.
Status run_quietly(const Repo& repo, const Args& args) {
    if (auto out = repo.output(args); !out) return fail(cmd::error_summary(out.error()));
    return {};
}

// The path saved before a conflict operation, the operation run, and the record of what it left.
Result<discard::Undo> settle(const Repo& repo, std::string_view path, std::vector<std::string> unresolve,
                             const std::function<Status(std::string_view stages)>& operation) {
    std::string stages = TRY(discard::conflict_stages(repo, path));
    std::vector<std::string> one{std::string(path)};
    auto saved = TRY(discard::write_blobs(repo, one, discard::Save::Yes));
    std::vector<discard::Backup> backups{discard::Backup{one[0], saved[0], std::nullopt}};
    if (auto done = operation(stages); !done) {
        return fail(
            discard::failed_after_change(repo, done.error(), std::move(backups), std::move(unresolve)));
    }
    auto after = discard::write_blobs(repo, one, discard::Save::No);
    if (!after)
        return fail(
            discard::failed_after_change(repo, after.error(), std::move(backups), std::move(unresolve)));
    backups[0].after = (*after)[0];
    return discard::Undo{std::move(backups), std::move(unresolve)};
}

}  // namespace

Result<std::string> discard::conflict_stages(const Repo& repo, std::string_view path) {
    std::string out = TRY(repo.output({"ls-files", "--unmerged", "-z", "--", literal(path)}));
    std::string stages;
    std::string_view rest = out;
    while (!rest.empty()) {
        size_t nul = rest.find('\0');
        std::string_view record = rest.substr(0, nul);
        rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
        size_t tab = record.find('\t');
        if (tab == std::string_view::npos || tab < 2 || record.substr(tab + 1) != path) continue;
        stages += record[tab - 1];
    }
    if (stages.empty()) return fail(fmt::format("{} isn't in conflict any more", path));
    return stages;
}

Result<discard::Undo> discard::take_side(const Repo& repo, std::string_view path, discard::Side side) {
    bool theirs = side == discard::Side::Theirs;
    return settle(repo, path, {std::string(path)}, [&](std::string_view stages) -> Status {
        if (stages.find(theirs ? '3' : '2') == std::string::npos) {
            // The chosen side deleted the file: resolve it as deleted.
            return run_quietly(repo, {"rm", "-q", "-f", "--", literal(path)});
        }
        TRY(run_quietly(repo, {"checkout", theirs ? "--theirs" : "--ours", "--", literal(path)}));
        return run_quietly(repo, {"add", "--", literal(path)});
    });
}

Result<discard::Undo> discard::redo_conflict(const Repo& repo, std::string_view path) {
    return settle(repo, path, {}, [&](std::string_view) {
        return run_quietly(repo, {"checkout", "-m", "--", literal(path)});
    });
}

}  // namespace tavrine
