// What a stage, unstage or discard asks for, built from the loaded diff: the paths or the changed lines
// of a file, a hunk, a group or the line selection, as one request for the repository view. The diff
// view never changes the repository; it only hands these over.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cards/card_elements.h"
#include "diff_rows/rows.h"
#include "diff_rows/staging_op.h"
#include "diff_rows/state.h"
#include "model/diff_model.h"

namespace tavrine::app::diff_view {

// The changed lines of file lines [first, end), context left out, with the file's own text (TABs put
// back) and the number of the line's own side.
[[nodiscard]] std::vector<stage::PickedLine> hunk_lines(const model::FileModel& file, uint64_t first,
                                                        uint64_t end);

// Line `line` of file `file` as the selection picks it: a changed line on the selection's side, shown
// (not folded away, not in a collapsed file), between the selection's ends and, on its end line, with at
// least one byte covered unless the selection takes whole lines.
[[nodiscard]] std::optional<stage::PickedLine> picked_line(
    const model::FileModel& file, const std::vector<std::pair<uint64_t, uint64_t>>& shown,
    const DiffSelection& selection, uint32_t file_index, uint32_t line);

struct PickedFile {
    uint32_t file = 0;
    std::vector<stage::PickedLine> lines;  // in line order
    bool operator==(const PickedFile&) const = default;
};

// Every file the selection picks lines of, in file order.
[[nodiscard]] std::vector<PickedFile> picked_lines(const std::vector<model::FileHandle>& files,
                                                   const RowLayout& layout, const DiffSelection& selection);

// The hunk the reader is looking at: the one whose lines are at the top of the viewport, else the first
// hunk header further down on screen. An index into the layout's gaps.
[[nodiscard]] std::optional<uint32_t> hunk_in_view(const RowLayout& layout, float scroll_offset,
                                                   float viewport_height);

// The requests of the stage and discard buttons. Staging a file names its paths (a rename both), a hunk
// its changed lines, a group everything. Discarding a group names every unstaged file but submodules,
// which a discard cannot put back. None when the target is not in the model (a reload replaced it).
[[nodiscard]] std::optional<StagingOp> stage_op(const model::DiffModel& model, const RowLayout& rows,
                                                const StageTarget& target);
[[nodiscard]] std::optional<StagingOp> discard_op(const model::DiffModel& model, const RowLayout& rows,
                                                  const StageTarget& target);

// Whether file `i` can take a request for some of its lines: line staging allows it and it is not
// conflicted.
[[nodiscard]] bool takes_lines(const std::vector<model::FileHandle>& files, size_t i,
                               const std::set<std::string>* conflicted);

// The picked files as the requests carry them.
[[nodiscard]] FileLines file_lines(const model::FileModel& file, std::vector<stage::PickedLine> lines);

}  // namespace tavrine::app::diff_view
