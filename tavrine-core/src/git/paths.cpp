/*
 * Converts paths between git's form, relative to the work tree, and absolute ones, and asks git
 * which paths are untracked, ignored, conflicted, resolved or renamed. Queries limited to some
 * paths use literal pathspecs: output_per_chunk runs git once per chunk, and the NUL-separated
 * answers are cut into records and merged. Path names from git pass through text::lossy_utf8
 * before they are compared or returned, so a name compared with them must be in that form too. The
 * checked_ listings pass git's failure on as an error, while several other queries turn it into an
 * empty answer.
 */
#include "git/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_set>

#include "git/repo.h"
#include "text/records.h"
#include "text/text.h"

namespace tavrine {
namespace {

// Entries of the git folder that mark a rebase, merge, cherry-pick or revert under way. With none
// of them present, checked_resolved_paths answers with an empty list.
constexpr const char* operation_markers[] = {"rebase-merge", "rebase-apply", "MERGE_HEAD", "CHERRY_PICK_HEAD",
                                             "REVERT_HEAD"};

// Follows links, and counts any stat failure, not just a missing entry, as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Compares text only, so both paths must be in the same form and root must carry no trailing slash
// unless it is "/" itself. The byte after the root has to be a slash: for root "/w/a", "/w/a/b" is
// inside but "/w/ab" is not.
bool is_inside(std::string_view root, std::string_view path) {
    return path == root ||
           (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/') || root == "/";
}

std::string canonical(const std::string& path) {
    // With a null buffer realpath allocates the result, which has to be freed below. It needs the
    // whole path to exist, so a dangling link gives an empty string, and checked_join refuses on
    // that.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string out(resolved);
    std::free(resolved);
    return out;
}

std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// Cuts NUL-separated output into its non-empty records.
std::vector<std::string_view> nul_records(std::string_view output) {
    std::vector<std::string_view> out;
    for (auto piece : split_fields(output, '\0')) {
        // Git ends each record with a NUL, so an empty piece is not a record. The views point into
        // output, which must outlive them.
        if (!piece.empty()) out.push_back(piece);
    }
    return out;
}

// Paths from several pathspec batches, in order, each once (batches may overlap).
void append_unique(std::vector<std::string>& out, std::unordered_set<std::string>& seen, std::string path,
                   bool batched) {
    // For a single batch the set is neither read nor filled, which saves a copy of each path.
    if (batched && !seen.insert(path).second) return;
    out.push_back(std::move(path));
}

// The path after the first tab of each `ls-files` record, consecutive repeats dropped (one record per
// stage).
std::vector<std::string> unmerged_paths(std::string_view output) {
    std::vector<std::string> out;
    for (auto record : nul_records(output)) {
        size_t tab = record.find('\t');
        if (tab == std::string_view::npos) continue;
        std::string path = text::lossy_utf8(record.substr(tab + 1));
        if (!out.empty() && out.back() == path) continue;
        out.push_back(std::move(path));
    }
    return out;
}

}  // namespace

// Joins a git path to the work tree one part at a time, testing each folder on the way as it is
// added. The result keeps links as written; they are resolved only to decide whether to refuse.
Result<std::string> checked_join(std::string_view workdir, std::string_view path) {
    auto refuse = [&](std::string_view why) {
        return fail(fmt::format("refusing the path \"{}\": {}", text::lossy_utf8(path), why));
    };
    if (path.empty()) return refuse("it is empty");
    if (path.find('\0') != std::string_view::npos) return refuse("it holds a NUL byte");
    if (path.front() == '/') return refuse("it is absolute");
    std::vector<std::string_view> parts;
    for (auto part : split_fields(path, '/')) {
        // Refused even where the path would end up inside, as in "a/../b", because a link at "a"
        // would change what ".." means.
        if (part == "..") return refuse("it leads out of the work tree");
        // Empty and "." parts drop out, so "a//./b" is joined as "a/b"; a path of nothing else,
        // such as "./", is refused below.
        if (part.empty() || part == ".") continue;
        parts.push_back(part);
    }
    if (parts.empty()) return refuse("it names the work tree itself");

    std::string joined(without_trailing_slashes(workdir));
    std::string root;  // the canonical work tree, found only when a link needs it
    bool checking = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        joined += '/';
        joined += parts[i];
        // The last part is not looked at, so the path may itself name a link, as
        // read_worktree_link needs. Only the folders before it decide where the path leads.
        if (!checking || i + 1 == parts.size()) continue;
        struct stat st {};
        if (::lstat(joined.c_str(), &st) != 0) {
            // Nothing exists below a missing folder yet; what a writer creates there stays inside.
            checking = false;
            continue;
        }
        // Plain folders cannot lead elsewhere. A link is followed to its end and accepted when the
        // target lies in the work tree; both sides are made canonical, since the work tree may
        // itself be reached through a link.
        if (!S_ISLNK(st.st_mode)) continue;
        if (root.empty()) root = canonical(std::string(workdir));
        std::string target = canonical(joined);
        if (root.empty() || target.empty() || !is_inside(root, target)) {
            return refuse("a folder on its way is a link that leads out of the work tree");
        }
    }
    return joined;
}

Result<std::string> Repo::checked_worktree_path(std::string_view path) const {
    return checked_join(workdir, path);
}

// The ":(literal)" prefix makes git take "*", "?" and "[" in a file name as ordinary characters,
// not as wildcards that could match other files.
std::string literal(std::string_view git_path) {
    std::string out = ":(literal)";
    out += git_path;
    return out;
}

std::vector<std::string> literal_paths(std::span<const std::string> git_paths) {
    std::vector<std::string> out;
    out.reserve(git_paths.size());
    for (const std::string& path : git_paths) out.push_back(literal(path));
    return out;
}

// An empty string means the work tree itself and nothing means a path outside it; callers depend
// on the difference. With work tree "/w", "/w/a/b/" gives "a/b". No link is resolved.
std::optional<std::string> relative_to(std::string_view workdir, std::string_view absolute) {
    workdir = without_trailing_slashes(workdir);
    absolute = without_trailing_slashes(absolute);
    if (absolute == workdir) return std::string();
    if (!is_inside(workdir, absolute)) return std::nullopt;
    // The root "/" already ends in the separator, so one byte is cut; otherwise the slash after
    // the work tree is cut as well.
    return std::string(absolute.substr(workdir == "/" ? 1 : workdir.size() + 1));
}

// Gives nothing for the work tree itself, for a path outside it and for a name that is not UTF-8.
// Callers must handle the work tree themselves, as ignored_paths does.
std::optional<std::string> literal_pathspec(std::string_view workdir, std::string_view absolute) {
    auto rel = relative_to(workdir, absolute);
    if (!rel || rel->empty() || !text::is_utf8(*rel)) return std::nullopt;
    std::replace(rel->begin(), rel->end(), '\\', '/');
    return literal(*rel);
}

// A join of text alone: unlike checked_join it neither refuses ".." nor looks at links. Empty
// parts drop out, so git's "dir/" for a folder loses its trailing slash.
std::string worktree_path(std::string_view workdir, std::string_view git_path) {
    std::string out(without_trailing_slashes(workdir));
    for (auto part : split_fields(git_path, '/')) {
        if (part.empty()) continue;
        if (out.empty() || out.back() != '/') out += '/';
        out += part;
    }
    return out;
}

// Any kind of entry counts, since ".git" is a file, not a folder, in linked worktrees and
// submodules.
bool has_git_entry(const std::string& folder) {
    struct stat st {};
    return ::lstat((folder + "/.git").c_str(), &st) == 0;
}

// Sorts "/" before every other byte, so a folder is followed directly by all that lies below it.
// The order is "a", "a/b", "a-b", where plain byte order would put "a-b" between the folder and
// its content.
bool ComponentLess::operator()(std::string_view a, std::string_view b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        if (a[i] == '/') return true;
        if (b[i] == '/') return false;
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

// Runs the same git command once per chunk of pathspecs and returns one output per run; the first
// failure ends it. The args should end in "--", because the pathspecs are appended after them.
Result<std::vector<std::string>> output_per_chunk(const Repo& repo, const std::vector<std::string>& args,
                                                  std::span<const std::string> pathspecs) {
    std::vector<std::string> outputs;
    // No pathspecs means the whole work tree, so a caller whose filter removed every path must
    // return before coming here.
    if (pathspecs.empty()) {
        outputs.push_back(TRY(repo.output(args)));
        return outputs;
    }
    for (auto chunk : cmd::chunk_paths(pathspecs)) {
        Args full = args;
        full.insert(full.end(), chunk.begin(), chunk.end());
        outputs.push_back(TRY(repo.output(full)));
    }
    return outputs;
}

Result<std::vector<std::string>> paths::untracked_paths(const Repo& repo,
                                                        std::span<const std::string> pathspecs) {
    // With --untracked-files=all the files of a new folder are listed one by one instead of as a
    // single folder record.
    auto outputs = TRY(output_per_chunk(
        repo, {"status", "--porcelain", "-z", "--untracked-files=all", "--ignore-submodules=all", "--"},
        pathspecs));
    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
    for (auto& output : outputs) {
        auto records = split_fields(output, '\0');
        for (size_t i = 0; i < records.size(); ++i) {
            auto record = records[i];
            if (record.size() >= 3 && record.starts_with("?? ")) {
                append_unique(paths, seen, text::lossy_utf8(record.substr(3)), outputs.size() > 1);
            } else if (record.size() > 3 &&
                       (record[0] == 'R' || record[0] == 'C' || record[1] == 'R' || record[1] == 'C')) {
                ++i;  // the rename source
            }
        }
    }
    return paths;
}

// An empty set means that none of the folders is ignored; nothing means that git could not tell.
// The names come back without the trailing slash, so they compare equal to the input.
std::optional<std::set<std::string>> paths::ignored_folders(const Repo& repo,
                                                            std::span<const std::string> folders) {
    std::set<std::string> out;
    if (folders.empty()) return out;
    std::string input;
    for (auto& folder : folders) {
        input += folder;
        // The slash tells git that the name is a folder, which patterns such as "build/" require
        // for a match.
        input += '/';
        input += '\0';
    }
    auto run = repo.output_with_input({"check-ignore", "-z", "--stdin"}, std::move(input));
    if (!run) return std::nullopt;
    auto code = run->code();
    // check-ignore exits with 0 when some path is ignored and with 1 when none is; other codes are
    // failures.
    if (!code || (*code != 0 && *code != 1)) return std::nullopt;
    for (auto record : nul_records(run->out)) {
        std::string path = text::lossy_utf8(record);
        while (!path.empty() && path.back() == '/') path.pop_back();
        out.insert(std::move(path));
    }
    return out;
}

// When git cannot tell, every folder counts as ignored, so unignored_dirs leaves out folders it
// could not check and does not descend into them.
std::set<std::string> paths::ignored_folders_or_all(const Repo& repo, std::span<const std::string> folders) {
    if (auto found = paths::ignored_folders(repo, folders)) return std::move(*found);
    return std::set<std::string>(folders.begin(), folders.end());
}

std::vector<std::string> paths::ignored_paths(const Repo& repo, std::span<const std::string> paths) {
    std::vector<std::string> pathspecs;
    bool whole = paths.empty();
    for (auto& path : paths) {
        // True only for the work tree itself, whose relative path is empty; a path outside gives
        // nothing, which does not equal an empty string. One such path widens the query to
        // everything.
        if (relative_to(repo.workdir, path) == std::string()) whole = true;
    }
    if (!whole) {
        for (auto& path : paths) {
            if (auto spec = literal_pathspec(repo.workdir, path)) pathspecs.push_back(std::move(*spec));
        }
        // Without this return, paths that all lie outside the work tree would turn into a query
        // for the whole of it.
        if (pathspecs.empty()) return {};
    }
    auto outputs = output_per_chunk(
        repo, {"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory", "--"},
        pathspecs);
    if (!outputs) return {};
    std::vector<std::string> folders, files;
    std::unordered_set<std::string> seen_folders, seen_files;
    bool batched = outputs->size() > 1;
    for (auto& output : *outputs) {
        for (auto record : nul_records(output)) {
            if (record.ends_with('/')) {
                append_unique(folders, seen_folders, text::lossy_utf8(record.substr(0, record.size() - 1)),
                              batched);
            } else {
                append_unique(files, seen_files, text::lossy_utf8(record), batched);
            }
        }
    }
    std::vector<std::string> out;
    if (!folders.empty()) {
        // A listed folder is returned only when check-ignore confirms the folder itself. If that
        // check fails, the folders are left out and the files are still returned.
        if (auto ignored = paths::ignored_folders(repo, folders)) {
            for (auto& folder : folders) {
                if (ignored->contains(folder)) out.push_back(worktree_path(repo.workdir, folder));
            }
        }
    }
    for (auto& file : files) out.push_back(worktree_path(repo.workdir, file));
    return out;
}

// Collects folders in two steps: first those git's listing names or implies as parents of files,
// then the folders below wholly untracked ones, found by scanning the disk. The argument and the
// result are absolute paths; no folders means the whole work tree.
std::vector<std::string> paths::unignored_dirs(const Repo& repo, std::span<const std::string> folders) {
    std::set<std::string, ComponentLess> found;
    std::string root(without_trailing_slashes(repo.workdir));
    std::vector<std::string> pathspecs;
    if (!folders.empty()) {
        std::vector<std::string> seeds;
        for (auto& folder : folders) {
            auto rel = relative_to(root, folder);
            if (rel && !rel->empty() && text::is_utf8(*rel)) seeds.push_back(std::move(*rel));
        }
        auto ignored = paths::ignored_folders_or_all(repo, seeds);
        for (auto& seed : seeds) {
            if (ignored.contains(seed)) continue;
            // Seeds enter the set before any walk, so walk_up stops at them and their parents stay
            // out of the result.
            found.insert(worktree_path(root, seed));
            pathspecs.push_back(literal(seed));
        }
        if (pathspecs.empty()) return {};
    } else {
        found.insert(root);
    }

    auto walk_up = [&](std::string folder) {
        while (is_inside(root, folder)) {
            // A folder already in the set had its parents added with it, or is a seed or the root,
            // so the walk can stop. This keeps the cost low when many files share a folder.
            if (!found.insert(folder).second) return;
            if (folder == root) return;
            size_t slash = folder.rfind('/');
            if (slash == std::string::npos || slash == 0) return;
            folder.resize(slash);
        }
    };

    std::vector<std::string> pending;
    auto outputs = output_per_chunk(
        repo, {"ls-files", "-z", "--cached", "--others", "--exclude-standard", "--directory", "--"},
        pathspecs);
    if (outputs) {
        for (auto& output : *outputs) {
            for (auto record : nul_records(output)) {
                bool whole_folder = record.ends_with('/');
                std::string path = worktree_path(root, text::lossy_utf8(record));
                if (whole_folder) {
                    // A folder with its own ".git" is another repository, so neither it nor its
                    // content is taken.
                    if (has_git_entry(path)) continue;
                    // Queued whether or not walk_up finds it new: a seed that is itself untracked
                    // is already in the set but still has to be scanned.
                    pending.push_back(path);
                    walk_up(std::move(path));
                } else {
                    size_t slash = path.rfind('/');
                    if (slash == std::string::npos || slash == 0) continue;
                    path.resize(slash);
                    walk_up(std::move(path));
                }
            }
        }
    }

    // Untracked folders listed whole are scanned on disk, one pass per depth, with one ignore check for
    // all the folders a pass finds.
    while (!pending.empty()) {
        std::vector<std::string> candidates, relatives;
        for (auto& folder : pending) {
            DIR* dir = ::opendir(folder.c_str());
            if (!dir) continue;
            while (dirent* entry = ::readdir(dir)) {
                std::string_view name = entry->d_name;
                if (name == "." || name == ".." || name == ".git") continue;
                // Looked up relative to the open folder: deep trees make whole-path walks the main cost.
                struct stat st {};
                bool is_dir = entry->d_type == DT_DIR;
                // Some file systems do not report the type, so it is looked up. Links are not
                // followed in either case, so a link to a folder is not a folder here and cannot
                // lead the scan in a circle.
                if (entry->d_type == DT_UNKNOWN) {
                    is_dir = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISDIR(st.st_mode);
                }
                if (!is_dir) continue;
                std::string path = folder + "/" + std::string(name);
                if (found.contains(path)) continue;
                std::string marker = std::string(name) + "/.git";
                if (::fstatat(::dirfd(dir), marker.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
                auto rel = relative_to(root, path);
                // ignored_folders returns lossy names, so a name that is not UTF-8 could not be
                // matched against its answer.
                if (!rel || !text::is_utf8(*rel)) continue;
                candidates.push_back(std::move(path));
                relatives.push_back(std::move(*rel));
            }
            ::closedir(dir);
        }
        auto ignored = paths::ignored_folders_or_all(repo, relatives);
        pending.clear();
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (ignored.contains(relatives[i])) continue;
            // Only folders new to the set go into the next pass, so each is queued here at most
            // once and the loop ends.
            if (found.insert(candidates[i]).second) pending.push_back(std::move(candidates[i]));
        }
    }
    return {found.begin(), found.end()};
}

Result<std::vector<std::string>> paths::checked_conflicted_paths(const Repo& repo) {
    auto output = TRY(repo.output({"ls-files", "--unmerged", "-z"}));
    return unmerged_paths(output);
}

std::vector<std::string> paths::conflicted_paths(const Repo& repo) {
    return paths::checked_conflicted_paths(repo).value_or(std::vector<std::string>{});
}

// Lists paths whose conflict was resolved during the operation under way, from the resolve-undo
// records git keeps in the index. A record counts only while HEAD still agrees with its "ours"
// side and the path is not in conflict again.
Result<std::vector<std::string>> paths::checked_resolved_paths(const Repo& repo) {
    bool in_progress = false;
    for (const char* marker : operation_markers)
        in_progress = in_progress || exists(repo.git_dir + "/" + marker);
    if (!in_progress) return std::vector<std::string>{};

    struct Entry {
        std::string path;
        std::optional<std::string> ours;
    };
    std::vector<Entry> entries;
    auto listing = TRY(repo.output({"ls-files", "--resolve-undo", "-z"}));
    for (auto record : nul_records(listing)) {
        size_t tab = record.find('\t');
        if (tab == std::string_view::npos) continue;
        std::string path = text::lossy_utf8(record.substr(tab + 1));
        // A path has one record per recorded stage, next to each other, and they are folded into
        // one entry.
        if (entries.empty() || entries.back().path != path)
            entries.push_back({std::move(path), std::nullopt});
        auto fields = split_fields(record.substr(0, tab), ' ');
        // The part before the tab is mode, object name and stage; stage 2 is "ours". It stays
        // unset when that side did not have the file.
        if (fields.size() == 3 && fields[2] == "2") entries.back().ours = std::string(fields[1]);
    }
    // The names go to cat-file one per line, so a line feed in a path would split it in two and
    // shift every later answer onto the wrong entry.
    std::erase_if(entries, [](const Entry& e) { return e.path.find('\n') != std::string::npos; });
    if (entries.empty()) return std::vector<std::string>{};

    std::string input;
    for (auto& entry : entries) input += "HEAD:" + entry.path + "\n";
    auto heads = TRY(repo.output_with_input({"cat-file", "--batch-check=%(objectname)"}, std::move(input)));
    if (!heads.success())
        return fail(GitError::make({"cat-file", "--batch-check=%(objectname)"}, heads.err).to_error());
    auto conflicted = TRY(paths::checked_conflicted_paths(repo));
    // The set holds views into conflicted, which has to outlive it.
    std::set<std::string_view> conflicted_set(conflicted.begin(), conflicted.end());

    std::vector<std::string> out;
    auto lines = line_slices(heads.out);
    for (size_t i = 0; i < entries.size() && i < lines.size(); ++i) {
        auto& entry = entries[i];
        // The answers come in the order of the entries. With no "ours" object recorded, HEAD must
        // lack the path too, which git reports with a line ending in " missing".
        bool same = entry.ours ? *entry.ours == lines[i] : lines[i].ends_with(" missing");
        if (same && !conflicted_set.contains(entry.path)) out.push_back(entry.path);
    }
    return out;
}

std::vector<std::string> paths::resolved_paths(const Repo& repo) {
    return paths::checked_resolved_paths(repo).value_or(std::vector<std::string>{});
}

// Tells for each path, at the same index, whether its diff attribute names a driver with a
// textconv command. A failed git call leaves the answers false.
std::vector<bool> paths::textconv_paths(const Repo& repo, std::span<const std::string> paths) {
    std::vector<bool> out(paths.size(), false);
    if (paths.empty()) return out;
    std::string input;
    for (auto& path : paths) {
        input += path;
        input += '\0';
    }
    std::string attrs =
        repo.run_with_input({"check-attr", "-z", "--stdin", "diff"}, std::move(input)).value_or("");
    auto fields = split_fields(attrs, '\0');
    std::vector<std::optional<std::string>> drivers(paths.size());
    bool any = false;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Each answer is three fields: path, attribute and value. The value for path 0 is field 2
        // and for path 1 field 5.
        size_t at = 3 * i + 2;
        if (at >= fields.size()) break;
        std::string value = text::lossy_utf8(fields[at]);
        // These values are states of the attribute, not names of a driver.
        if (value == "set" || value == "unset" || value == "unspecified" || value.empty()) continue;
        drivers[i] = std::move(value);
        any = true;
    }
    // Without a named driver the configuration need not be read.
    if (!any) return out;

    std::string config = repo.output({"config", "-z", "--get-regexp", "^diff\\..*\\.textconv$"}).value_or("");
    std::map<std::string, bool, std::less<>> textconv;
    for (auto record : nul_records(config)) {
        size_t nl = record.find('\n');
        std::string_view key = record.substr(0, nl);
        std::string_view value = nl == std::string_view::npos ? std::string_view() : record.substr(nl + 1);
        if (key.size() < 14 || !key.starts_with("diff.") || !key.ends_with(".textconv")) continue;
        // The 14 bytes are "diff." (5) and ".textconv" (9): "diff.pdf.textconv" has 17, which
        // leaves the 3 of "pdf".
        std::string driver = text::lossy_utf8(key.substr(5, key.size() - 14));
        // A later record replaces an earlier one, so an empty value in a more specific
        // configuration file switches the driver's textconv off.
        textconv[driver] = !text::trim(value).empty();
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!drivers[i]) continue;
        auto it = textconv.find(*drivers[i]);
        out[i] = it != textconv.end() && it->second;
    }
    return out;
}

// Finds the old name of a file whose rename is staged. Gives nothing when the path is not a rename
// target or when git fails, as it does before the first commit, when HEAD names nothing.
std::optional<std::string> paths::staged_rename_source(const Repo& repo, std::string_view path) {
    // "--" keeps a file named HEAD from making the revision ambiguous.
    auto out = repo.output({"diff", "--cached", "--no-ext-diff", "--find-renames", "--diff-filter=R",
                            "--name-status", "-z", "HEAD", "--"});
    if (!out) return std::nullopt;
    auto fields = split_fields(*out, '\0');
    // Only renames pass the filter, so the fields come in threes: status, old path, new path. The
    // bound also drops the empty piece after the last NUL.
    for (size_t i = 0; i + 2 < fields.size(); i += 3) {
        if (text::lossy_utf8(fields[i + 2]) == path) return text::lossy_utf8(fields[i + 1]);
    }
    return std::nullopt;
}

Result<std::vector<std::string>> paths::tracked_files(const Repo& repo) {
    auto listing = TRY(repo.output({"ls-files", "-z", "--cached"}));
    std::vector<std::string> out;
    for (auto record : nul_records(listing)) {
        std::string path = text::lossy_utf8(record);
        // A conflicted path has one index entry per stage, next to each other, and is listed once.
        if (!out.empty() && out.back() == path) continue;
        out.push_back(std::move(path));
    }
    return out;
}

}  // namespace tavrine
