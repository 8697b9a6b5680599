#include "loading/model_load.h"

#include "highlight/whole_file_texts.h"

namespace tavrine::app::model {

void highlight_whole_files(const Repo& repo, const Resolved& resolved, const DiffShared& shared,
                           const std::vector<size_t>& replaced, const HighlightOptions& options) {
    // Only files a language may claim are read; the rest stay unset, and no later pass picks them.
    std::vector<size_t> chosen;
    for (size_t i : replaced) {
        if (worth_highlighting(*shared.files[i])) chosen.push_back(i);
    }
    if (chosen.empty()) return;
    // A failure sets no cell, so the repository view's highlighting pass tries these files again.
    (void)load_texts_and_highlight(repo, resolved, shared, chosen, options);
}

}  // namespace tavrine::app::model
