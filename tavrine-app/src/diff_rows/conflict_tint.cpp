/*
 * Answers no for missing data, a diff not against the work tree or a grouped file, and only then
 * looks up the path.
 */
#include "diff_rows/conflict_tint.h"

namespace tavrine::app::diff_view {

bool conflict_applies(const model::DiffModel& model, const model::FileModel& file,
                      const std::set<std::string>* conflicted) {
    if (!conflicted || !model.shared || !model.shared->to_worktree) return false;
    if (file.group.tag != model::DiffSource::Tag::None) return false;
    return conflicted->contains(file.path);
}

}  // namespace tavrine::app::diff_view
