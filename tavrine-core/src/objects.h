// Reading git objects and work-tree files: batch reads of many objects through one `git cat-file` child,
// single files at a revision or in the index, and files of the work tree (always through the checked
// join of paths.h, so a path can never reach outside the work tree).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrine {

// The largest limit stands for no limit (Repo::cat_batch's keep and size limits).
inline constexpr size_t NO_LIMIT = SIZE_MAX;

}  // namespace tavrine
