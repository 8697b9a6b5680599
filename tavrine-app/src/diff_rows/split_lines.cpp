/*
 * Turns one line of the model into the piece a diff row paints, either for one half of a split row
 * or for the full width of a unified one. Both paths look the file up, give an empty side when
 * file or line does not exist, then fetch the highlights, paint, and add the marks that depend on
 * the layout and the selection. The flags of a file's header are gathered from the same frame
 * state.
 */
#include "diff_rows/split_lines.h"

#include "diff_rows/conflict_tint.h"

namespace tavrine::app::diff_view {
namespace {

// A null set counts as an empty one.
bool contains(const std::set<std::string>* set, const std::string& path) {
    return set && set->contains(path);
}

// The flags the layout owes a built piece, seen from a row of `row_side` (0 new half, 1 old half,
// 2 unified) whose comment bits are `comment_bits`.
void finish_piece(const FrameState& frame, LinePaint& piece, const model::FileModel& model_file,
                  uint32_t file, uint32_t line, uint8_t row_side, uint8_t comment_bits) {
    std::string_view text = model_file.line_text(line);
    piece.conflict_marker = frame.model && conflict_applies(*frame.model, model_file, frame.conflicted) &&
                            is_conflict_marker(text);
    piece.commented = frame.rows && (frame.rows->comment_flags(file, line) & comment_bits) != 0;
    if (frame.selection) {
        // Read only while there is a selection, so the metrics pointer has to be set then. The
        // scroll offset is taken off the text's left edge below, while the piece's right edge
        // stays where it is.
        const TextMetrics& metrics = *frame.line.metrics;
        piece.selection = selection_extent(
            *frame.selection, row_side, file, line, text, piece.text_left - frame.line.horizontal_offset,
            piece.x + piece.width, metrics.char_width, metrics.wide_cell_width);
    }
}

// Null when the model, its shared part or the file index is missing, so callers test the result
// once; the pointer is borrowed from the model's file list.
const model::FileModel* file_at(const FrameState& frame, uint32_t file) {
    if (!frame.model || !frame.model->shared || file >= frame.model->shared->files.size()) return nullptr;
    return frame.model->shared->files[file].get();
}

}  // namespace

std::vector<HighlightRun> split_highlights(const model::FileModel& file, uint32_t line, SplitSide side) {
    if (line >= file.lines.size()) return {};
    const model::ModelLine& model_line = file.lines[line];
    if (side == SplitSide::New) return unified_highlights(file, line);
    const model::LineNo numbers = file.numbers(line);
    // The old side's runs are tried first, by the old line number. A line that was not removed can
    // fall back to the runs found by its new number; a removed one without runs stays plain.
    auto runs = line_highlights(file, false, numbers.old_no);
    if (!runs && model_line.kind != tavrine::LineKind::Removed)
        runs = line_highlights(file, true, numbers.new_no);
    return runs ? std::move(*runs) : std::vector<HighlightRun>{};
}

LinePaint split_line_piece(const FrameState& frame, uint32_t file, SplitSide side, uint32_t line, float y) {
    float half = frame.divider_x - frame.left;
    float x = side == SplitSide::Old ? frame.left : frame.divider_x;
    // Both halves take the width and the text inset of the left one: with left 10, divider 410 and
    // text start 60, each is 400 wide, and text starts at 60 on the old side and 460 on the new.
    LineGeometry geometry{y, x, half, x + (frame.text_start_x - frame.left)};
    const model::FileModel* model_file = file_at(frame, file);
    if (!model_file || line == NO_LINE || line >= model_file->lines.size()) return empty_side(geometry);

    std::vector<HighlightRun> runs = split_highlights(*model_file, line, side);
    bool old_side = side == SplitSide::Old;
    LinePaint piece = paint_line(frame.line, *model_file, line, runs, geometry,
                                 old_side ? GutterNumbers::Old : GutterNumbers::New);
    // The side's enum value is passed on as the row side, so it has to match the numbering
    // finish_piece expects. Each half looks only at its own comment bit.
    finish_piece(frame, piece, *model_file, file, line, static_cast<uint8_t>(side), old_side ? 1 : 2);
    return piece;
}

LinePaint unified_line_piece(const FrameState& frame, uint32_t file, uint32_t line, float y) {
    LineGeometry geometry{y, frame.left, frame.content_width, frame.text_start_x};
    const model::FileModel* model_file = file_at(frame, file);
    if (!model_file || line >= model_file->lines.size()) return empty_side(geometry);
    std::vector<HighlightRun> runs = unified_highlights(*model_file, line);
    LinePaint piece = paint_line(frame.line, *model_file, line, runs, geometry, GutterNumbers::Both);
    // Both bits are given, so a comment on either side marks the row.
    finish_piece(frame, piece, *model_file, file, line, 2, 1 | 2);
    return piece;
}

FileHeaderFlags file_header_flags(const FrameState& frame, uint32_t file) {
    FileHeaderFlags flags;
    // Set before the file lookup, so it is reported even for a file the model lacks.
    flags.busy = frame.busy;
    const model::FileModel* model_file = file_at(frame, file);
    if (!model_file) return flags;
    const std::string& path = model_file->path;
    flags.collapsed = contains(frame.collapsed, path);
    flags.whole_file = contains(frame.whole_paths, path);
    flags.conflicted = conflict_applies(*frame.model, *model_file, frame.conflicted);
    flags.resolved = contains(frame.resolved, path);
    // The pointer and the value it points to may each be empty, so both are tested before the path
    // is compared.
    flags.menu_open =
        frame.resolve_menu_path && *frame.resolve_menu_path && **frame.resolve_menu_path == path;
    return flags;
}

}  // namespace tavrine::app::diff_view
