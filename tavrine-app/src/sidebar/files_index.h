// What the Files pane keeps with a loaded model: every path lower-cased once, and the number of
// distinct paths. Built on first use and stored in the model's first derived slot for its lifetime.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/diff_model.h"

namespace tavrine::app {

struct FilesIndex {
    // Every path lower-cased, end to end in the model's order; file i's ends at ends[i].
    std::string lowered_text;
    std::vector<size_t> ends;
    uint64_t distinct_paths = 0;
    [[nodiscard]] std::string_view lowered(size_t i) const {
        size_t start = i ? ends[i - 1] : 0;
        return std::string_view(lowered_text).substr(start, ends[i] - start);
    }
};

// The model's slot this index lives in.
inline constexpr size_t FILES_INDEX_SLOT = 0;

[[nodiscard]] const FilesIndex& files_index(const model::DiffModel& model);

// Full Unicode lower-casing; ASCII text takes a short way.
[[nodiscard]] std::string lower_case(std::string_view text);
// The same, appended to `out`.
void append_lower_case(std::string& out, std::string_view text);

}  // namespace tavrine::app
