// The first screen of a tab's history, read ahead of the rest of its metadata.
#pragma once

#include <optional>
#include <string>
#include <thread>

#include "loading/meta.h"

namespace tavrine::app {

// The newest commits of HEAD (or of `branch`, a ref name safe to hand to git) in graph order with their
// layout: one short walk from a single tip, quick however many refs the repository has. Empty when
// there is no commit to start from.
[[nodiscard]] HistoryPreview history_preview(const Repo& repo, const std::optional<std::string>& branch);

// Reads the preview on a thread of its own and hands it, unless empty, to `first_screen` there. Returns
// once it was handed over, or after a short head start when git is slow to answer, so that the load's
// other queries start after the first screen's git run rather than beside it. `repo` and
// `first_screen` must outlive the returned thread, which joins when it ends.
[[nodiscard]] std::jthread start_history_preview(const Repo& repo, std::optional<std::string> branch,
                                                 const FirstScreen& first_screen);

}  // namespace tavrine::app
