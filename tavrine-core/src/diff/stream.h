// Loading a diff while git prints it: each file is handed on as soon as it is complete, the files whose
// content must be looked at after git exits come last, and a failed run with text conversion is tried
// once more without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diff/model.h"
#include "error.h"
#include "forward.h"

namespace tavrine {
namespace diff {

// The (old path, new path) pairs delivered so far in one load; absent differs from every text. The pairs
// lie in one buffer with a table of where each starts, so that the set of a diff of many files is built
// without an allocation per pair and given back at once, just as git has exited.
class SeenPaths {
public:
    // Adds the pair; false when it was there already.
    [[nodiscard]] bool insert(const std::optional<std::string>& old_path,
                              const std::optional<std::string>& new_path);
    void clear();

private:
    struct Entry {
        size_t at, size;
    };
    [[nodiscard]] std::string_view bytes_of(const Entry& e) const { return {bytes_.data() + e.at, e.size}; }
    void grow();

    std::string bytes_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> slots_;  // an entry's index + 1, 0 for none; a power of two, at most half full
    std::string key_;
};

class Command;

// The first part of a file too large to wait for: once a file being read holds `lines` lines and
// `wanted` says so, `take` gets a copy of what was read of it, on the reading thread, after every file
// before it that is delivered at once. A file whose content is checked after git exits gives none.
// A split diff (stream_diff_split) may also read a file before the whole diff has given every file
// ahead of it: `ahead` then sees it, on the thread that calls `on_file`, as soon as it is read, so that
// work on it can start early. Only a file that goes to `on_file` just as it was read is shown; it comes
// there later all the same, in its place (unless git fails, or it was given already).
struct PartialFiles {
    size_t lines = 0;
    std::function<bool()> wanted;
    std::function<void(FileDiff)> take;
    std::function<void(const FileDiff&)> ahead;
};

// Runs the diff `command` (diff/command.h) and hands every finished file to `on_file` while git still
// prints the rest. A pair of paths already in `seen` is dropped; `counter` numbers the routed files.
// Files whose content must be looked at (a text diff under an image name, a binary file of unknown kind,
// a rename without changes) are checked in batches after git exits and delivered last, in git's order.
// On failure the files parsed so far are still delivered (the last only when complete) and git's error
// is returned. A caller retrying without text conversion passes the same `seen` and `counter`, so no
// file arrives twice.
// With `partial`, the first part of a large file may be handed over before the file ends.
[[nodiscard]] Status stream_diff(const Repo& repo, const Command& command, SeenPaths& seen, size_t& counter,
                                 const std::function<void(FileDiff)>& on_file,
                                 const PartialFiles* partial = nullptr);
// What every diff loader does: stream_diff with text conversion, and when that fails, once more without
// (files already delivered are not delivered again). When both fail: "Retry without text conversion also
// failed: <the retry's error>", caused by the first run's error.
[[nodiscard]] Status stream_diff_with_retry(const Repo& repo, const Command& command, SeenPaths& seen,
                                            size_t& counter, const std::function<void(FileDiff)>& on_file,
                                            const PartialFiles* partial = nullptr);

}  // namespace diff
}  // namespace tavrine
