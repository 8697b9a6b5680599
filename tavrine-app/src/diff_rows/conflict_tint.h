// Whether a file's merge-conflict marker lines are tinted and its header offers the resolve buttons: only
// while it is conflicted right now and the diff shows it as it stands in the work tree. A commit's diff
// of a path that happens to be conflicted shows that commit's text, whose marker-like lines are content.
#pragma once

#include <set>
#include <string>

#include "model/diff_model.h"

namespace tavrine::app::diff_view {

// The diff's new side is the work tree, the file is listed in the conflicted group (the one group of a
// diff that is not grouped) and its path is among `conflicted` (none: no conflicts known).
[[nodiscard]] bool conflict_applies(const model::DiffModel& model, const model::FileModel& file,
                                    const std::set<std::string>* conflicted);

}  // namespace tavrine::app::diff_view
