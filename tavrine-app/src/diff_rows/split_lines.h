// The line pieces of the visible line rows: one per unified line, two per split row (old half first),
// each with the flags the layout owes it (conflict tint, comment mark, selection); and the flags a file
// header row gives its card.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "diff_rows/line_builder.h"
#include "diff_rows/rows.h"
#include "diff_rows/state.h"

namespace tavrine::app::diff_view {

// What the piece builders read of the frame's snapshot of the view.
struct FrameState {
    LineContext line;        // metrics, palette, shaper, cache, digits, whitespace; its
                             // horizontal offset and text width are the frame's
    float left = 0;          // the element's left edge
    float divider_x = 0;     // the split divider
    float text_start_x = 0;  // the text area's left edge of a unified row (of the old half)
    float content_width = 0;
    const model::DiffModel* model = nullptr;
    const RowLayout* rows = nullptr;
    const std::optional<DiffSelection>* selection = nullptr;
    const std::set<std::string>* conflicted = nullptr;
    const std::set<std::string>* resolved = nullptr;
    const std::set<std::string>* collapsed = nullptr;
    const std::set<std::string>* whole_paths = nullptr;  // files shown whole
    const std::optional<std::string>* resolve_menu_path = nullptr;
    bool busy = false;
};

enum class SplitSide : uint8_t { New = 0, Old = 1 };

// One half of a split row: `line` is the row's line on that side, NO_LINE for the absent side.
[[nodiscard]] LinePaint split_line_piece(const FrameState& frame, uint32_t file, SplitSide side,
                                         uint32_t line, float y);

// A unified line row across the content width.
[[nodiscard]] LinePaint unified_line_piece(const FrameState& frame, uint32_t file, uint32_t line, float y);

// The syntax runs of one half of a split row: each half prefers its own side's runs and borrows the other
// side's only for a line both sides share; none when neither has them.
[[nodiscard]] std::vector<HighlightRun> split_highlights(const model::FileModel& file, uint32_t line,
                                                         SplitSide side);

// What a file header card needs to know from the view.
struct FileHeaderFlags {
    bool collapsed = false;
    bool whole_file = false;
    bool conflicted = false;  // the file is conflicted and shown as it stands in the work tree
    bool resolved = false;
    bool menu_open = false;  // the resolve menu is open on this file
    bool busy = false;
    bool operator==(const FileHeaderFlags&) const = default;
};

[[nodiscard]] FileHeaderFlags file_header_flags(const FrameState& frame, uint32_t file);

}  // namespace tavrine::app::diff_view
