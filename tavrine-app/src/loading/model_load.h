// What the diff loaders share: their options.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "highlight/highlight_worker.h"
#include "model/diff_model.h"

namespace tavrine::app::model {

struct LoadOptions {
    uint64_t tab_width = 4;
    std::set<std::string> whole_file_keys;  // `key`s of the files the user switched to whole-file view
    uint32_t context = 3;
    bool ignore_whitespace = false;
    // How the files a load turns whole are highlighted (its time budget).
    HighlightOptions highlight;
};

// Highlights the files a load has just turned whole, before the model is handed out. A failed
// highlighting leaves them without colours and the load goes on.
void highlight_whole_files(const Repo& repo, const Resolved& resolved, const DiffShared& shared,
                           const std::vector<size_t>& replaced, const HighlightOptions& options);

}  // namespace tavrine::app::model
