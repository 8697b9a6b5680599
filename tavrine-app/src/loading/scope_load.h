// Loading a tab's scope into a diff model, on a background thread: every group's git diff streamed
// into file models, unchanged files carried over from the model shown now, files the file watcher named
// re-diffed alone when that is safe, the first files sent early, and the review comments placed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loading/model_load.h"
#include "loading/status_read.h"

namespace tavrine::app::model {

struct LoadRequest {
    std::optional<Resolved> resolved;  // absent: resolve the target (with `base` for a branch target)
    std::optional<std::string> base;
    // What Store::for_target may take to spare a git call: the current branch, empty when detached.
    std::optional<std::optional<std::string>> known_branch;
    // Work-tree relative paths the file watcher saw change (streaming load only).
    std::optional<std::vector<std::string>> changed_paths;
    // A whole read of the work tree's status that still stands for it (running or done): the untracked
    // files of a whole group are taken from it. Absent: git lists them beside the diff.
    std::shared_ptr<SharedStatusRead> status = nullptr;
};

// Receives the early snapshot; it must not fail when its receiver is gone.
using PartialSender = std::function<void(DiffModel)>;

// The regular load: reuses files of `current` whose content is unchanged and sends one snapshot once
// 400 lines have been built.
[[nodiscard]] Result<DiffModel> load_diff_streaming(const Repo& repo, const Target& target,
                                                    const LoadRequest& request, const LoadOptions& options,
                                                    const DiffShared* current, const PartialSender& send);
// The one-shot load of a neighbouring scope: builds every file and sends nothing early.
[[nodiscard]] Result<DiffModel> load_diff(const Repo& repo, const Target& target, const LoadRequest& request,
                                          const LoadOptions& options);

// Files in list order: group, then revision, then path in the file tree's order.
void sort_files(std::vector<FileHandle>::iterator first, std::vector<FileHandle>::iterator last);

// The list order of files taken as they arrive, to the order `sort_files` gives. Each file's key is made
// when it comes and every few thousand files the latest ones are sorted, while git is still printing the
// rest: putting a large diff in order once its last file is in is then a merge.
class FileOrder {
public:
    // What the files put in order hold: their content keys in list order and the sum of their lines.
    struct Sums {
        std::vector<uint64_t> content_keys;
        uint64_t lines = 0;
    };

    // The next file of the list.
    void add(const FileModel& file);
    // Puts the files added, which start at `first` in the order they were added, in list order, and
    // starts again with none. With `sums`, what the files hold is added to it without reading the
    // models again, but for a file whose model was replaced since it came.
    void apply(std::vector<FileHandle>::iterator first, Sums* sums = nullptr);

private:
    struct Entry {
        uint32_t key_at = 0, key_size = 0;
        uint32_t index = 0;
        bool keyed = false;
        const FileModel* file = nullptr;
        uint64_t content_key = 0;  // of `file`
        uint64_t lines = 0;        // of `file`
    };
    [[nodiscard]] bool less(const Entry& a, const Entry& b) const;

    std::string keys_;
    std::vector<Entry> entries_;
    std::vector<size_t> run_ends_;  // the sorted runs so far, each up to its end
};

}  // namespace tavrine::app::model
