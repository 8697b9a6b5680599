// What the diff view asks of its owner by itself, without a user's command.
#include <algorithm>

#include "diff_view/diff_view.h"

namespace tavrine::app {

void DiffView::request_context_loads() {
    const auto& all = files();
    std::vector<std::string> paths;
    auto wanted = [&](size_t i) {
        const model::FileModel& file = *all[i];
        if (file.whole || !diff_view::can_show_hidden(file)) return;
        auto e = expansions_.find(file.path);
        if (e != expansions_.end() && (e->second.whole || !e->second.ranges.empty()))
            paths.push_back(file.path);
    };
    // With no expansion and nothing asked, no file is wanted and none forgotten: a diff of many files is
    // not read file by file for that.
    if (!expansions_.empty() || !context_asked_.empty()) {
        for (size_t i = 0; i < all.size(); ++i) {
            // A whole file no longer needs asking; a later load that lacks it again may ask once more.
            if (all[i]->whole) context_asked_.erase(all[i]->path);
            wanted(i);
        }
    }
    // A comment placed in a file but on none of its shown lines needs the whole text to stand anywhere.
    for (const auto& c : comments_) {
        if (!c.file_index || c.line_index || c.anchor_state == model::AnchorState::NotFound) continue;
        if (*c.file_index >= all.size()) continue;
        const model::FileModel& file = *all[*c.file_index];
        if (!file.whole && diff_view::can_show_hidden(file)) paths.push_back(file.path);
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (auto& path : paths)
        if (context_asked_.insert(path).second) emit raised(diff_event::ContextWanted{path});
}

}  // namespace tavrine::app
