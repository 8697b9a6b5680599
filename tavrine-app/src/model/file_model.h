// Turning one parsed file of git's diff into a file model: hunks, lines with their numbers, the
// TAB-expanded text with the map that undoes it, inline change spans, sizes and what a link or a
// submodule shows; and the endpoints each group of a scope is diffed between.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/diff_model.h"

namespace tavrine::app::model {

// The scope's comparison narrowed to one group: Staged ends at the index, Unstaged starts there, Commit
// `i` compares revision i with its first parent (or the empty tree) when `revisions` has it; every
// other group, and a Commit without its revision, keeps the scope's sides.
[[nodiscard]] Resolved group_resolved(const Resolved& scope, DiffSource group,
                                      const std::vector<CommitSummary>* revisions = nullptr);
[[nodiscard]] std::pair<target::Endpoint, target::Endpoint> group_endpoints(
    const Resolved& scope, DiffSource group, const std::vector<CommitSummary>* revisions = nullptr);

// TABs to spaces up to the next multiple of `tab_width` (columns count characters and restart after a
// newline). A text without TABs comes back as it is.
[[nodiscard]] std::string expand_tabs(std::string_view text, uint64_t tab_width);

// The builder proper. `context` is the diff's context line count, `tab_width` never 0.
[[nodiscard]] FileModel build_file_model(const FileDiff& file, uint64_t content_key, uint32_t context,
                                         uint64_t tab_width);
// The builder with the file's key text and group set, and the subjects of a submodule's commits.
[[nodiscard]] FileModel file_model_from_diff(const Repo& repo, DiffSource group, const FileDiff& file,
                                             uint64_t content_key, uint64_t tab_width, uint32_t context);
// The key text of a file of `group` at `path` (Commit keys are made by the history load).
[[nodiscard]] std::string key_text(DiffSource group, std::string_view path);
// Looks up each side's submodule subject, for ids that are full object ids.
void fill_submodule_subjects(const Repo& repo, FileModel& model);

// The commit a submodule line names: "Subproject commit " prefixes and "-dirty" suffixes removed.
[[nodiscard]] std::string submodule_commit(std::string_view line);

// Fills the sizes the listed binary or too-large files lack, in one batch. A model held only by `files`
// is changed in place; one already handed out is replaced in `files` by a copy with the sizes.
void fill_blob_sizes(const Repo& repo, const Resolved& group, std::vector<FileHandle>& files,
                     std::span<const size_t> indexes);

}  // namespace tavrine::app::model
