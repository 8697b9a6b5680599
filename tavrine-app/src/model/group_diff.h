// What every loader of the diff model does around one git diff: run it while untracked files are
// listed beside it, retry without text conversion, and turn the listed untracked paths into files.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "diff/command.h"
#include "diff/model.h"
#include "diff/stream.h"
#include "error.h"
#include "git/repo.h"

namespace tavrine::app::model {

// Streams the command's diff into `on_file`; on failure runs it once more without text conversion,
// delivering only what the first run did not. Both failing give "Retry without text conversion also
// failed: <retry's error>", caused by the first error.
// With `partial`, the first part of a very large file may come before the file is read whole.
[[nodiscard]] Status stream_with_retry(const Repo& repo, const diff::Command& command,
                                       const std::function<void(FileDiff)>& on_file,
                                       const diff::PartialFiles* partial = nullptr);

// Where an untracked listing takes its paths from.
using UntrackedPaths = std::function<Result<std::vector<std::string>>()>;

// Lists untracked files (under `pathspecs`, or as `list` finds them) and reads them on a thread of its
// own while the caller runs git's diff; the destructor waits for it, so an error path never leaves it
// running.
class UntrackedListing {
public:
    UntrackedListing(const Repo& repo, std::vector<std::string> pathspecs);
    UntrackedListing(const Repo& repo, UntrackedPaths list);
    UntrackedListing(const UntrackedListing&) = delete;
    UntrackedListing& operator=(const UntrackedListing&) = delete;
    ~UntrackedListing();
    // The files the listed paths stand for (links, nested repositories, regular files); none when the
    // listing failed. What reading them threw is thrown here.
    [[nodiscard]] std::vector<FileDiff> files();

private:
    std::vector<FileDiff> files_;
    std::exception_ptr failure_;
    std::thread thread_;
};

// The file an untracked path stands for, when it can be read.
[[nodiscard]] std::optional<FileDiff> untracked_diff(const Repo& repo, std::string path);

}  // namespace tavrine::app::model
