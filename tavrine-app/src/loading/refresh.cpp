// The status refresh of a tab: which paths to ask for, the job that asks git, and merging its answer
// into the tab's status, conflict sets and diff.
#include "loading/refresh.h"

#include <QPointer>

#include <algorithm>
#include <filesystem>

#include "diff_view/diff_view.h"
#include "git/paths.h"
#include "loading/watch_filter.h"
#include "services/git_gate.h"
#include "text/text.h"

namespace tavrine::app {

namespace {

// A full read that failed gives an empty, incomplete status; one past the entry limit is incomplete too
// but counted every record.
}  // namespace

std::optional<std::string> relative_path(std::string_view root, std::string_view path) {
    // On the text, component by component: a checkout's batch maps every one of its paths here on the
    // main thread.
    auto next = [](std::string_view& rest) {
        while (rest.starts_with('/')) rest.remove_prefix(1);
        size_t end = std::min(rest.find('/'), rest.size());
        std::string_view piece = rest.substr(0, end);
        rest.remove_prefix(end);
        return piece;
    };
    if (root.starts_with('/') != path.starts_with('/')) return std::nullopt;
    std::string_view base = root, rest = path;
    for (std::string_view piece = next(base); !piece.empty(); piece = next(base))
        if (next(rest) != piece) return std::nullopt;
    std::string out;
    out.reserve(rest.size());
    for (std::string_view piece = next(rest); !piece.empty(); piece = next(rest)) {
        if (!text::is_utf8(piece)) return std::nullopt;
        if (!out.empty()) out += '/';
        out += piece;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

StatusRefresh run_status_job(const Repo& repo, std::vector<std::string> paths, bool background_full,
                             bool operation_in_progress, const std::shared_ptr<SharedStatusRead>& whole) {
    StatusRefresh result;
    result.started_at = view_clock().now();
    if (operation_in_progress) result.resolved = paths::resolved_paths(repo);
    if (!paths.empty()) {
        if (auto read = status::status_of(repo, paths)) result.status = std::move(*read);
    } else {
        // The index's stamp is taken right before the status is read, by whoever reads it.
        StatusSnapshot read = whole ? whole->get() : SharedStatusRead(repo, background_full, 0).get();
        result.index_stamp = read.stamp;
        result.status = *read.status;
    }
    result.paths = std::move(paths);
    return result;
}

}  // namespace tavrine::app

namespace tavrine::app {

namespace {

// Whether a ref file's change was already read by the metadata load that started after it. Files with a
// whole-second time are not trusted: the file system may have rounded it.
}  // namespace

bool shows_uncommitted(const Target& target) {
    if (auto* branch = std::get_if<target::Branch>(&target)) return !branch->committed;
    return std::holds_alternative<target::Worktree>(target) ||
           std::holds_alternative<target::Unstaged>(target) ||
           std::holds_alternative<target::SinceSend>(target) || std::holds_alternative<target::Sent>(target);
}

std::vector<std::string> history_paths(const std::string& path, const model::DiffModel* shown) {
    std::vector<std::string> out{path};
    if (!shown || !shown->shared) return out;
    using Tag = model::DiffSource::Tag;
    for (const auto& file : shown->shared->files) {
        auto tag = file->group.tag;
        if ((tag == Tag::Staged || tag == Tag::Unstaged || tag == Tag::Working) && file->old_path())
            out.push_back(*file->old_path());
    }
    return out;
}

bool touches_any(const std::vector<std::string>& changed, std::string_view root,
                 const std::vector<std::string>& listed) {
    for (const auto& path : changed) {
        auto rel = relative_path(root, path);
        if (!rel) return true;
        for (const auto& item : listed)
            if (item == *rel ||
                (item.size() > rel->size() && item.starts_with(*rel) && item[rel->size()] == '/'))
                return true;
    }
    return false;
}

}  // namespace tavrine::app
