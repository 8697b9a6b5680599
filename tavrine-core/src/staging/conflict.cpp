// Settling one conflicted file: taking our side or theirs (the path then resolved), or writing its
// conflict markers back. Both save the file first and give an undo record like a discard's.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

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

namespace {

struct IndexEntry {
    std::string oid;
    char stage = '0';
};

// `git ls-files` records of the paths ("<mode> <oid> <stage>\t<path>"), by path; one call per chunk.
Result<std::map<std::string, std::vector<IndexEntry>>> entries_of(const Repo& repo, const Args& command,
                                                                  std::span<const std::string> paths) {
    std::vector<std::string> specs;
    for (const std::string& path : paths) specs.push_back(literal(path));
    std::map<std::string, std::vector<IndexEntry>> out;
    for (auto batch : cmd::chunk_paths(specs)) {
        Args args = command;
        args.push_back("--");
        args.insert(args.end(), batch.begin(), batch.end());
        std::string listing = TRY(repo.output(args));
        std::string_view rest = listing;
        while (!rest.empty()) {
            size_t nul = rest.find('\0');
            std::string_view record = rest.substr(0, nul);
            rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
            size_t tab = record.find('\t');
            size_t space = record.find(' ');
            if (tab == std::string_view::npos || tab < 2 || space == std::string_view::npos || space > tab)
                continue;
            std::string_view oid = record.substr(space + 1, tab - 2 - (space + 1));
            out[std::string(record.substr(tab + 1))].push_back({std::string(oid), record[tab - 1]});
        }
    }
    return out;
}

}  // namespace

// A resolution is undone only into the conflict git recorded for it: the file with its markers over a
// resolved index entry would read as a plain change and could be committed, markers and all. Git keeps
// that record (resolve-undo) whatever brought the conflict, a stash restore as much as a merge.
Result<std::vector<discard::ConflictReturn>> discard::conflict_returns(const Repo& repo,
                                                                       std::span<const std::string> paths) {
    std::vector<ConflictReturn> out(paths.size(), ConflictReturn::Lost);
    if (paths.empty()) return out;
    auto now = TRY(entries_of(repo, {"ls-files", "--stage", "-z"}, paths));
    auto recorded = TRY(entries_of(repo, {"ls-files", "--resolve-undo", "-z"}, paths));
    for (size_t i = 0; i < paths.size(); ++i) {
        auto current = now.find(paths[i]);
        const std::vector<IndexEntry>* entries = current == now.end() ? nullptr : &current->second;
        bool unmerged = entries && std::any_of(entries->begin(), entries->end(),
                                               [](const IndexEntry& e) { return e.stage != '0'; });
        if (unmerged) {
            out[i] = ConflictReturn::StillConflicted;
            continue;
        }
        auto record = recorded.find(paths[i]);
        if (record == recorded.end()) continue;
        // The resolved entry must be one of the recorded sides, or gone where a side deleted the file.
        std::set<char> sides;
        std::set<std::string> side_oids;
        for (const IndexEntry& e : record->second) {
            if (e.stage != '2' && e.stage != '3') continue;
            sides.insert(e.stage);
            side_oids.insert(e.oid);
        }
        bool as_left = entries ? side_oids.contains(entries->front().oid) : sides.size() < 2;
        if (as_left) out[i] = ConflictReturn::Recorded;
    }
    return out;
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
