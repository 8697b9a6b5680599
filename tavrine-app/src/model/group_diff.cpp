#include "model/group_diff.h"

#include <filesystem>
#include <utility>

#include "diff/complete.h"
#include "git/objects.h"
#include "git/paths.h"

namespace tavrine::app::model {

Status stream_with_retry(const Repo& repo, const diff::Command& command,
                         const std::function<void(FileDiff)>& on_file, const diff::PartialFiles* partial) {
    diff::SeenPaths seen;
    size_t counter = 0;
    return diff::stream_diff_with_retry(repo, command, seen, counter, on_file, partial);
}

UntrackedListing::UntrackedListing(const Repo& repo, std::vector<std::string> pathspecs)
    : UntrackedListing(repo, [&repo, pathspecs = std::move(pathspecs)] {
          return paths::untracked_paths(repo, pathspecs);
      }) {}

UntrackedListing::UntrackedListing(const Repo& repo, UntrackedPaths list) {
    thread_ = std::thread([this, &repo, list = std::move(list)] {
        try {
            auto paths = list();
            if (!paths) return;
            for (std::string& path : *paths)
                if (auto file = untracked_diff(repo, std::move(path))) files_.push_back(std::move(*file));
        } catch (...) {
            files_.clear();
            failure_ = std::current_exception();
        }
    });
}

UntrackedListing::~UntrackedListing() {
    if (thread_.joinable()) thread_.join();
}

std::vector<FileDiff> UntrackedListing::files() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::move(files_);
}

std::optional<FileDiff> untracked_diff(const Repo& repo, std::string path) {
    if (path.ends_with('/')) path.pop_back();
    if (auto link = objects::read_worktree_link(repo, path)) {
        FileDiff file = diff::synthesize_added(path, *link);
        file.new_mode = std::string(diff::SYMLINK_MODE);
        file.file_type.reset();
        if (!file.hunks.empty() && !file.hunks.back().lines.empty()) {
            auto& lines = file.hunks.back().lines;
            lines.set_no_newline(lines.size() - 1, true);
        }
        return file;
    }
    if (auto full = repo.checked_worktree_path(path)) {
        std::error_code ec;
        if (std::filesystem::is_directory(*full, ec))
            return diff::untracked_nested_repo(repo, std::move(path));
    }
    return diff::untracked_file(repo, std::move(path));
}

}  // namespace tavrine::app::model
