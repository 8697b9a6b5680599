// What the diff loaders share: their options, and the call that highlights files just turned whole.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "model/diff_model.h"

namespace tavrine::app::model {

struct LoadOptions {
    uint64_t tab_width = 4;
    std::set<std::string> whole_file_keys;  // `key`s of the files the user switched to whole-file view
    uint32_t context = 3;
    bool ignore_whitespace = false;
};

// Reads the whole texts of the listed files of a model and sets their highlight runs. Installed by the
// syntax highlighting at start-up; until then whole-file models are left without colours, which the
// repository view's own highlighting pass fills in later.
using WholeFileHighlighter = void (*)(const Repo& repo, const Resolved& resolved, const DiffShared& shared,
                                      std::span<const size_t> indexes);
void set_whole_file_highlighter(WholeFileHighlighter highlighter);
[[nodiscard]] WholeFileHighlighter whole_file_highlighter();

}  // namespace tavrine::app::model
