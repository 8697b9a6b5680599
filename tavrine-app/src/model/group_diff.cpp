/*
 * Reads the untracked files of a working tree in the background and turns each into a diff that
 * adds it, next to a thin wrapper that streams git's own diffs. `UntrackedListing` starts its
 * thread on construction; the thread lists the paths, shares them among a few workers and leaves
 * either the files or the exception behind. Nothing reads that result until the thread is joined,
 * so it needs no lock.
 */
#include "model/group_diff.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include "diff/complete.h"
#include "git/objects.h"
#include "git/paths.h"
#include "ui/on_threads.h"

namespace tavrine::app::model {

Status stream_with_retry(const Repo& repo, const diff::Command& command,
                         const std::function<void(FileDiff)>& on_file, const diff::PartialFiles* partial) {
    // Both start afresh with each call, so paths seen in one stream do not affect the next.
    diff::SeenPaths seen;
    size_t counter = 0;
    return diff::stream_diff_with_retry(repo, command, seen, counter, on_file, partial);
}

UntrackedListing::UntrackedListing(const Repo& repo, std::vector<std::string> pathspecs)
    : UntrackedListing(repo, [&repo, pathspecs = std::move(pathspecs)] {
          // `repo` is held by reference and used on the thread, so it must outlive this listing.
          return paths::untracked_paths(repo, pathspecs);
      }) {}

namespace {

// Untracked files are read by a few threads once there are this many for each.
constexpr size_t UNTRACKED_PER_THREAD = 32;
constexpr size_t UNTRACKED_THREADS = 8;

// The files `paths` stand for, in their order: each is read on its own (a nested repository asks git), so
// a few threads share them. What reading one threw is thrown here.
std::vector<FileDiff> untracked_files(const Repo& repo, std::vector<std::string> paths) {
    // One slot per path: threads write to different slots without locking, and the order of the
    // paths survives.
    std::vector<std::optional<FileDiff>> read(paths.size());
    // 100 paths get 3 threads; 1000 would get 31 and are held to 8, or to the machine's count if
    // lower.
    const size_t threads = std::clamp<size_t>(paths.size() / UNTRACKED_PER_THREAD, 1,
                                              std::min(ui::machine_threads(), UNTRACKED_THREADS));
    std::vector<std::exception_ptr> failed(threads);
    std::atomic<bool> failing = false;
    ui::on_threads(threads, [&](size_t t) {
        try {
            // Thread t takes every `threads`-th path from t on (1, 4, 7 for thread 1 of 3), so no
            // path is moved from twice. The flag just ends the work early, so relaxed order is
            // enough.
            for (size_t i = t; i < paths.size() && !failing.load(std::memory_order_relaxed); i += threads)
                read[i] = untracked_diff(repo, std::move(paths[i]));
        } catch (...) {
            failed[t] = std::current_exception();
            failing = true;
        }
    });
    for (const std::exception_ptr& failure : failed)
        if (failure) std::rethrow_exception(failure);
    std::vector<FileDiff> files;
    files.reserve(read.size());
    for (auto& file : read)
        if (file) files.push_back(std::move(*file));
    return files;
}

}  // namespace

UntrackedListing::UntrackedListing(const Repo& repo, UntrackedPaths list) {
    thread_ = std::thread([this, &repo, list = std::move(list)] {
        try {
            // An exception leaving a thread's function would end the program, so it is kept for
            // `files()` to throw.
            auto paths = list();
            if (!paths) return;
            files_ = untracked_files(repo, std::move(*paths));
        } catch (...) {
            files_.clear();
            failure_ = std::current_exception();
        }
    });
}

UntrackedListing::~UntrackedListing() {
    // Destroying a joinable thread terminates the program; a listing nobody collected is waited
    // for here.
    if (thread_.joinable()) thread_.join();
}

std::vector<FileDiff> UntrackedListing::files() {
    if (thread_.joinable()) thread_.join();
    // Thrown once: the exchange clears it. The files are likewise moved out, so they can be
    // collected one time.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::move(files_);
}

std::optional<FileDiff> untracked_diff(const Repo& repo, std::string path) {
    if (path.ends_with('/')) path.pop_back();
    // Links go first because `is_directory` follows them and would take a link to a folder for a
    // nested repository.
    if (auto link = objects::read_worktree_link(repo, path)) {
        FileDiff file = diff::synthesize_added(path, *link);
        file.new_mode = std::string(diff::SYMLINK_MODE);
        file.file_type.reset();
        if (!file.hunks.empty() && !file.hunks.back().lines.empty()) {
            auto& lines = file.hunks.back().lines;
            // A link's target is stored without a final newline.
            lines.set_no_newline(lines.size() - 1, true);
        }
        return file;
    }
    if (auto full = repo.checked_worktree_path(path)) {
        std::error_code ec;
        // With `ec` a failed lookup returns false instead of throwing, and the path is read as a
        // plain file.
        if (std::filesystem::is_directory(*full, ec))
            return diff::untracked_nested_repo(repo, std::move(path));
    }
    return diff::untracked_file(repo, std::move(path));
}

}  // namespace tavrine::app::model
