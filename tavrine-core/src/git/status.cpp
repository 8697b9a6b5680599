#include "git/status.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "git/paths.h"
#include "git/repo.h"
#include "text/text.h"

namespace tavrine {
namespace {

const Args status_args = {"status", "--porcelain", "-z", "--untracked-files=all"};

bool renames(StatusCode code) { return code.x == 'R' || code.x == 'C' || code.y == 'R' || code.y == 'C'; }

// Joins the outputs of several pathspec batches, each record (with its rename source) once: batches
// that overlap (a folder in one, a file inside it in another) report the same record twice.
std::string join_unique_records(const std::vector<std::string>& outputs) {
    std::string joined;
    std::unordered_set<std::string_view> seen;
    for (std::string_view output : outputs) {
        size_t pos = 0;
        while (pos < output.size()) {
            size_t end = output.find('\0', pos);
            size_t unit_end = end == std::string_view::npos ? output.size() : end + 1;
            if (end != std::string_view::npos && end - pos >= 4 && renames({output[pos], output[pos + 1]})) {
                size_t source_end = output.find('\0', unit_end);
                unit_end = source_end == std::string_view::npos ? output.size() : source_end + 1;
            }
            std::string_view unit = output.substr(pos, unit_end - pos);
            pos = unit_end;
            if (!seen.insert(unit).second) continue;
            joined += unit;
            if (joined.back() != '\0') joined += '\0';
        }
    }
    return joined;
}

// Whether the work tree holds a ".gitmodules" file (or something else by that name).
bool has_gitmodules_file(const Repo& repo) {
    std::error_code ec;
    return std::filesystem::symlink_status(std::filesystem::path(repo.workdir) / ".gitmodules", ec).type() !=
           std::filesystem::file_type::not_found;
}

// Whether git's status may leave out what it would otherwise show of submodules, as told by a
// ".gitmodules" file in HEAD's tree or by configuration (the work tree's file is looked at before);
// true when the check fails.
bool submodules_configured(const Repo& repo) {
    auto in_head = cmd::run(repo.command({"cat-file", "-e", "HEAD:.gitmodules"}));
    if (!in_head || in_head->success()) return true;
    // The setting's own exit: 1 when no key matches.
    auto set = cmd::run(repo.command(
        {"config", "-z", "--get-regexp", R"(^(submodule\..*\.ignore|diff\.ignoresubmodules)$)"}));
    return !set || set->code() != 1;
}

}  // namespace

WorktreeStatus WorktreeStatus::parse(std::string_view output) {
    WorktreeStatus status;
    status.entries.emplace();
    auto& entries = *status.entries;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\0', pos);
        bool ended = end != std::string_view::npos;
        if (!ended) end = output.size();
        std::string_view record = output.substr(pos, end - pos);
        pos = ended ? end + 1 : output.size();
        if (record.size() < 4) continue;

        StatusCode code{record[0], record[1]};
        std::string_view raw_path = record.substr(3);
        if (code.x == '!' && code.y == '!') {
            status.ignored.push_back(text::lossy_utf8(raw_path));
            continue;
        }
        ++status.changed;
        bool keep = status.changed <= MAX_STATUS_ENTRIES;
        // Past the entry limit most records need no decoded path at all.
        std::string path = keep || code.conflict() ? text::lossy_utf8(raw_path) : std::string();
        if (code.conflict()) status.conflicted.push_back(keep ? path : std::move(path));
        if (code.staged()) status.has_staged = true;
        if (renames(code) && ended) {
            size_t source_end = output.find('\0', pos);
            if (source_end == std::string_view::npos) source_end = output.size();
            status.rename_sources.insert(text::lossy_utf8(output.substr(pos, source_end - pos)));
            pos = source_end == output.size() ? output.size() : source_end + 1;
        }
        if (keep) entries[std::move(path)].push_back(code);
    }
    if (status.changed > MAX_STATUS_ENTRIES) status.entries.reset();
    return status;
}

bool WorktreeStatus::patch(std::span<const std::string> paths, WorktreeStatus partial) {
    for (auto& p : paths) {
        for (auto& source : rename_sources) {
            if (source == p ||
                (source.size() > p.size() && source.starts_with(p) && source[p.size()] == '/')) {
                return false;
            }
        }
    }
    if (!entries || !partial.entries) return false;

    auto& map = *entries;
    for (auto& p : paths) {
        map.erase(p);
        auto first = map.lower_bound(p + "/");
        auto last = map.lower_bound(p + "0");
        map.erase(first, last);
    }
    for (auto& [path, codes] : *partial.entries) map.insert_or_assign(path, std::move(codes));
    if (map.size() > MAX_STATUS_ENTRIES) {
        entries.reset();
        return false;
    }

    conflicted.clear();
    ignored.clear();
    changed = 0;
    has_staged = false;
    for (auto& [path, codes] : map) {
        for (auto code : codes) {
            ++changed;
            if (code.conflict()) conflicted.push_back(path);
            if (code.staged()) has_staged = true;
        }
    }
    rename_sources.merge(partial.rename_sources);
    return true;
}

WorktreeStatus status::worktree_status(const Repo& repo) {
    auto out = repo.output(status_args);
    return out ? WorktreeStatus::parse(*out) : WorktreeStatus{};
}

WorktreeStatus status::worktree_status_on_one_thread(const Repo& repo) {
    Args args = {"-c", "core.preloadIndex=false"};
    args.insert(args.end(), status_args.begin(), status_args.end());
    auto out = repo.output(args);
    return out ? WorktreeStatus::parse(*out) : WorktreeStatus{};
}

WorktreeStatus status::worktree_status_in_parts(const Repo& repo, const StatusCut& cut) {
    // A repository with submodules mostly says so in its work tree: its status is read whole at once,
    // not after the parts (see below).
    if (has_gitmodules_file(repo)) return worktree_status(repo);
    std::optional<Result<std::string>> tracked;
    std::optional<bool> configured;
    std::vector<std::vector<std::string>> stretches;
    std::vector<std::optional<Result<std::string>>> untracked;
    try {
        std::vector<std::jthread> threads;
        // Without its untracked files git's status also leaves out a submodule whose only change is
        // untracked content inside it, unless it is told to ignore nothing in submodules. It ignores
        // nothing unless a ".gitmodules" file or a setting says otherwise: what the work tree does not
        // tell is checked beside it, and when one may, the status is read whole.
        threads.emplace_back([&] {
            tracked = repo.output(
                {"status", "--porcelain", "-z", "--untracked-files=no", "--ignore-submodules=none"});
        });
        threads.emplace_back([&] { configured = submodules_configured(repo); });
        stretches = cut();
        if (stretches.empty()) stretches.emplace_back();
        untracked.resize(stretches.size());
        for (size_t i = 0; i < stretches.size(); ++i) {
            threads.emplace_back([&, i] {
                Args args = {"ls-files", "--others", "--exclude-standard", "-z", "--"};
                for (const std::string& path : stretches[i]) args.push_back(literal(path));
                untracked[i] = repo.output(args);
            });
        }
    } catch (const std::system_error&) {
        // Without the threads, the status is read whole.
    }
    bool read = tracked && *tracked && configured == false && !untracked.empty();
    for (const auto& part : untracked) read = read && part && *part;
    if (!read) return worktree_status(repo);
    // Git's status prints the untracked records after the others, as "?? " and the path.
    std::string joined = std::move(**tracked);
    for (const auto& part : untracked) {
        std::string_view listed = **part;
        while (!listed.empty()) {
            const size_t end = listed.find('\0');
            joined += "?? ";
            joined += listed.substr(0, end);
            joined += '\0';
            listed = end == std::string_view::npos ? std::string_view() : listed.substr(end + 1);
        }
    }
    return WorktreeStatus::parse(joined);
}

Result<WorktreeStatus> status::status_of(const Repo& repo, std::span<const std::string> paths) {
    Args args = status_args;
    args.push_back("--ignored=matching");
    args.push_back("--");
    std::vector<std::string> specs;
    specs.reserve(paths.size());
    for (auto& path : paths) specs.push_back(literal(path));
    // Paths beyond one command line's limit go in batches; overlapping batches repeat records, which
    // are dropped so every record counts once.
    auto outputs = TRY(output_per_chunk(repo, args, specs));
    if (outputs.size() == 1) return WorktreeStatus::parse(outputs.front());
    return WorktreeStatus::parse(join_unique_records(outputs));
}

}  // namespace tavrine
