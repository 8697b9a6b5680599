// Reading git objects and work-tree files: batch reads of many objects through one `git cat-file` child,
// single files at a revision or in the index, and files of the work tree (always through the checked
// join of paths.h, so a path can never reach outside the work tree).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "error.h"

namespace tavrine {

// The largest limit stands for no limit (Repo::cat_batch's keep and size limits).
inline constexpr size_t NO_LIMIT = SIZE_MAX;

// Objects read one after another from one `git cat-file --batch` child (Repo::stream_objects), each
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

}  // namespace tavrine
