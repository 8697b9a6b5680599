// Reading git objects and work-tree files: batch reads of many objects through one `git cat-file` child,
// single files at a revision or in the index, and files of the work tree (always through the checked
// join of paths.h, so a path can never reach outside the work tree).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "forward.h"

namespace tavrine {

// The largest limit stands for no limit (objects::cat_batch's keep and size limits).
inline constexpr size_t NO_LIMIT = SIZE_MAX;

// Objects read one after another from one `git cat-file --batch` child (objects::stream_objects), each
// handed over in pieces, so that no object, however large, is held whole in memory.
class ObjectStream {
public:
    struct State;
    explicit ObjectStream(std::unique_ptr<State> state);
    ObjectStream(ObjectStream&&) noexcept;
    ObjectStream& operator=(ObjectStream&&) noexcept;
    // Waits for git when every object was read; otherwise closes its output, which ends it.
    ~ObjectStream();

    // Moves to the next name: the object's size, or nothing when git has no such object. The rest of the
    // object before it that was not read is skipped. An error once the names are used up.
    [[nodiscard]] Result<std::optional<uint64_t>> next();
    // The current object's bytes, in order, in pieces of at most a few kilobytes; the first error of
    // `take` ends the read.
    [[nodiscard]] Status read(const std::function<Status(std::string_view)>& take);

private:
    std::unique_ptr<State> state_;
};

namespace objects {

// One `git cat-file --batch` child for all names: per name, in order, at most `keep_limit` bytes of
// the object, or nothing (missing, ambiguous, or larger than `size_limit`). NO_LIMIT (objects.h)
// lifts either limit.
[[nodiscard]] Result<std::vector<std::optional<std::string>>> cat_batch(const Repo& repo,
                                                                        std::span<const std::string> names,
                                                                        size_t keep_limit, size_t size_limit);
// The same objects streamed one after another, none held whole (ObjectStream in objects.h).
[[nodiscard]] Result<ObjectStream> stream_objects(const Repo& repo, std::span<const std::string> names);
[[nodiscard]] Result<std::vector<std::optional<uint64_t>>> object_sizes(const Repo& repo,
                                                                        std::span<const std::string> names);
[[nodiscard]] std::optional<std::string> show_file(const Repo& repo, std::string_view rev,
                                                   std::string_view path);
// The stage-0 index entry; a path only in conflict stages gives nothing.
[[nodiscard]] std::optional<std::string> show_index_file(const Repo& repo, std::string_view path);
// Work-tree reads take git paths and go through checked_worktree_path; any failure gives nothing.
[[nodiscard]] std::optional<std::string> read_worktree_file(const Repo& repo, std::string_view path);
[[nodiscard]] std::optional<std::string> read_worktree_head(const Repo& repo, std::string_view path,
                                                            size_t limit);
// The target of the path when it is itself a symbolic link.
[[nodiscard]] std::optional<std::string> read_worktree_link(const Repo& repo, std::string_view path);

}  // namespace objects

}  // namespace tavrine
