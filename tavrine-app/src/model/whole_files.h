// Whole-file models: every line of a file with the hunks of its diff in place and the unchanged
// stretches between them to fold, read with one more git diff per group at unlimited context.
#pragma once

#include <set>
#include <vector>

#include "model/diff_model.h"

namespace tavrine::app::model {

// Whether a file can be shown whole: a modified, renamed or copied text file with hunks, not yet whole.
[[nodiscard]] bool whole_eligible(const FileModel& file);

// Replaces the listed eligible files by whole-file models; the indexes replaced, in the order replaced.
// A group whose diff fails is reported on standard error and keeps its hunk models; so does a file whose
// whole diff no longer matches its hunks.
std::vector<size_t> load_whole_files(const Repo& repo, const Resolved& resolved,
                                     const std::vector<CommitSummary>* revisions, bool ignore_whitespace,
                                     std::vector<FileHandle>& files, const std::set<size_t>& indexes);

// The whole-file model of `hunks` made from its whole diff, or nothing when the two disagree.
[[nodiscard]] std::optional<FileModel> whole_file_model(const FileModel& hunks, const FileDiff& whole_diff);

}  // namespace tavrine::app::model
