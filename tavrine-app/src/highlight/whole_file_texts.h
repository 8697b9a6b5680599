// Reads the whole old and new texts of a loaded diff's files (one cat-file batch, work-tree files from
// disk), prepares them exactly as the diff's lines were prepared, highlights them in parallel and keeps
// the runs of the shown lines in each file's highlight cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "error.h"
#include "highlight/highlight_worker.h"
#include "model/diff_model.h"

namespace tavrine::app {

inline constexpr std::size_t MAX_WHOLE_TEXT = 4'194'304;

// Whether a file still without runs is worth highlighting: a plain text file with lines whose path names
// a language, or whose base name has no "." (a "#!" line may still name one).
[[nodiscard]] bool worth_highlighting(const model::FileModel& file);
// The files of a model worth highlighting, ascending; with `languages`, also the distinct languages their
// paths name, in order of first use (each path is looked up once).
[[nodiscard]] std::vector<std::size_t> files_to_highlight(const model::DiffShared& shared,
                                                          std::vector<std::size_t>* languages = nullptr);

// The text a side's bytes are highlighted as: decoded, CR LF made LF, TABs expanded as the diff's lines.
[[nodiscard]] std::string prepare_text(std::string bytes, std::uint64_t tab_width);

// The highlight jobs of the listed files' wanted sides whose text could be read, in list order; a job's
// slot is its file's position in `indexes`.
[[nodiscard]] std::vector<HighlightJob> read_whole_texts(const Repo& repo, const Resolved& resolved,
                                                         const model::DiffShared& shared,
                                                         std::span<const std::size_t> indexes);

// Sets the highlight cell of every listed file that was unset; a cell set meanwhile keeps its value. A
// worker failure fails the call and sets no cell. `indexes` must be valid for `shared.files`.
[[nodiscard]] Status load_texts_and_highlight(const Repo& repo, const Resolved& resolved,
                                              const model::DiffShared& shared,
                                              std::span<const std::size_t> indexes,
                                              const HighlightOptions& options = {});

}  // namespace tavrine::app
