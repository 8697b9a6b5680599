/*
 * Turns each watcher event into a batch of change flags and paths, or into nothing. The first root
 * that holds a path decides whether the git directory rules or the work tree rules apply to it.
 * Work-tree paths are also looked up in the ignored set under its read lock, while the refreshes
 * replace all or part of that set under the write lock. The handler joins filtering and sending.
 */
#include "loading/watch_filter.h"

#include <mutex>
#include <utility>

#include "git/paths.h"
#include "text/text.h"

namespace tavrine::app {

namespace {

// "/repo//" becomes "/repo", but a lone "/" is kept. The prefix tests below count on roots in this
// form.
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The part of `path` below `root`; "" for the root itself. Only for paths at or under it.
std::string_view below(std::string_view path, std::string_view root) {
    return path.size() == root.size() ? std::string_view() : path.substr(root.size() + 1);
}

std::string_view first_component(std::string_view rel) { return rel.substr(0, rel.find('/')); }

bool has_component(std::string_view rel, std::string_view name) {
    // Compares whole parts only, so ".gitignore" is not taken for ".git". In "a/.git/x" the parts
    // start at 0, 2 and 7.
    for (size_t start = 0; start <= rel.size();) {
        size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        if (rel.substr(start, end - start) == name) return true;
        start = end + 1;
    }
    return false;
}

std::string_view last_component(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A file of a git directory, `rel` below it.
void git_path(WatchBatch& batch, const WatchRoots& roots, const std::string& path, std::string_view rel) {
    std::string text = text::lossy_utf8(rel);
    if (text.size() >= 7 && text.starts_with("tavrine")) {
        batch.review_changed = true;
    } else if (text == "index") {
        batch.status_changed = batch.index_changed = true;
    } else if (rel == "info/exclude") {
        batch.status_changed = true;
        // These rules hold for the whole work tree, so its root is the folder whose ignored paths
        // are out of date.
        batch.ignore_dirs.push_back(roots.workdir);
    } else if (rel == "info/attributes") {
        batch.status_changed = batch.attributes_changed = true;
    } else if (text == "HEAD" || text.starts_with("refs") || text.starts_with("reftable") ||
               text == "packed-refs" || (text.ends_with("_HEAD") && text != "FETCH_HEAD") ||
               text.starts_with("rebase-")) {
        batch.refs_changed = true;
        batch.ref_paths.push_back(path);
    }
    // Objects, logs, FETCH_HEAD, lock files: nothing a view shows.
}

// Whether `path`, or a folder above it that is still below the work tree, is ignored.
bool ignored(const IgnoredSet& set, std::string_view path, std::string_view workdir) {
    // Climbs one folder at a time and stops before the work tree itself. With only "/r/build" in
    // the set, "/r/build/o/a.o" matches on the third lookup.
    while (path.size() > workdir.size()) {
        if (set.paths.contains(path)) return true;
        path = path.substr(0, path.rfind('/'));
    }
    return false;
}

void worktree_path(WatchBatch& batch, const WatchRoots& roots, const IgnoredSet& set, const std::string& path,
                   std::string_view rel) {
    if (first_component(rel) == ".tavrine") {
        batch.review_changed = true;
        return;
    }
    // A match at any depth counts, which drops the insides of nested repositories. The view's own
    // git directory never gets here, as the caller tests for it first.
    if (has_component(rel, ".git") || has_component(rel, ".DS_Store")) return;
    std::string_view name = last_component(path);
    bool ignore_rules = name == ".gitignore", attributes = name == ".gitattributes";
    // A rules file is reported even inside an ignored folder: it may be what un-ignores it.
    if (!ignore_rules && !attributes && !set.paths.empty() && ignored(set, path, roots.workdir)) return;
    batch.status_changed = true;
    batch.worktree_paths.push_back(path);
    // The folder that holds the file, since its rules reach from there downwards.
    if (ignore_rules) batch.ignore_dirs.emplace_back(path.substr(0, path.rfind('/')));
    if (attributes) batch.attributes_changed = true;
}

}  // namespace

bool at_or_under(std::string_view path, std::string_view root) {
    if (!path.starts_with(root)) return false;
    // "/repo2" starts with "/repo" but has "2" where a separator must be, so it is not under it.
    // The root "/" already ends in the separator, hence its own case.
    return path.size() == root.size() || path[root.size()] == '/' || root == "/";
}

WatchRoots WatchRoots::of(const Repo& repo) {
    return {without_trailing_slashes(repo.workdir), without_trailing_slashes(repo.git_dir),
            without_trailing_slashes(repo.common_dir)};
}

namespace {

// The caller holds the set's write lock. Old entries go before the new ones come in, so paths
// under the folders that are no longer ignored disappear, while those elsewhere stay.
void put_ignored(IgnoredSet& set, std::span<const std::string> folders, std::vector<std::string> found) {
    if (folders.empty()) {
        set.paths.clear();
    } else {
        std::erase_if(set.paths, [&](const std::string& path) {
            for (auto& folder : folders) {
                if (at_or_under(path, without_trailing_slashes(folder))) return true;
            }
            return false;
        });
    }
    for (auto& path : found) set.paths.insert(std::move(path));
}

}  // namespace

void refresh_ignored_set(IgnoredSet& set, const Repo& repo, std::span<const std::string> folders) {
    std::vector<std::string> found = paths::ignored_paths(repo, folders);
    std::unique_lock lock(set.mutex);
    put_ignored(set, folders, std::move(found));
}

void refresh_ignored_set_locked(IgnoredSet& set, const Repo& repo, std::span<const std::string> folders) {
    put_ignored(set, folders, paths::ignored_paths(repo, folders));
}

std::optional<WatchBatch> filter_watch_event(const WatchRoots& roots, const IgnoredSet& ignored,
                                             const Result<FsEvent>& event) {
    WatchBatch batch;
    if (!event) {
        // Whatever went wrong, the view can no longer trust what it shows.
        batch.status_changed = batch.refs_changed = batch.review_changed = true;
        return batch;
    }
    if (event->rescan) batch.status_changed = batch.refs_changed = batch.review_changed = true;
    {
        // Held across all the paths, so one event is judged against one state of the set.
        std::shared_lock lock(ignored.mutex);
        for (auto& path : event->paths) {
            // The order matters: a git directory usually lies inside the work tree, and a linked
            // worktree's inside the common directory, where its "HEAD" would read as
            // "worktrees/x/HEAD" and match no rule.
            if (at_or_under(path, roots.git_dir)) {
                git_path(batch, roots, path, below(path, roots.git_dir));
            } else if (at_or_under(path, roots.common_dir)) {
                git_path(batch, roots, path, below(path, roots.common_dir));
            } else if (at_or_under(path, roots.workdir)) {
                worktree_path(batch, roots, ignored, path, below(path, roots.workdir));
            }
        }
    }
    // Lost events say nothing about which refs changed, so none of them may be checked for staleness.
    if (event->rescan) batch.ref_paths.clear();
    // The index and attributes flags need no test here, as each is set only together with
    // `status_changed`.
    if (!batch.status_changed && !batch.refs_changed && !batch.review_changed) return std::nullopt;
    return batch;
}

FsHandler watch_filter(WatchRoots roots, SharedIgnoredSet ignored, WatchSender sender) {
    // The handler holds a sender, so the channel stays open as long as the handler lives. The
    // ignored set is shared, not copied, so a refresh applies to the events filtered after it.
    return [roots = std::move(roots), ignored = std::move(ignored),
            sender = std::move(sender)](const Result<FsEvent>& event) {
        if (auto batch = filter_watch_event(roots, *ignored, event)) sender.send(std::move(*batch));
    };
}

}  // namespace tavrine::app
