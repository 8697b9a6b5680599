// Copying the selected lines: which lines of the selection count on its side, the bytes each gives
// with TABs put back, and the line count the status message reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diff_rows/rows.h"
#include "diff_rows/state.h"
#include "model/diff_model.h"

namespace tavrine::app::diff_view {

struct CopiedText {
    std::string text;
    uint32_t lines = 0;  // the lines that gave text (or a line break)
    bool operator==(const CopiedText&) const = default;
};

enum class Sides : uint8_t { Both, NewOnly };

// The text of `selection` over the shown lines of `files` (lines folded away or in collapsed files
// give nothing); none for an empty selection. One pass, into a buffer reserved up front.
[[nodiscard]] std::optional<CopiedText> selected_text(const std::vector<model::FileHandle>& files,
                                                      const RowLayout& layout, const DiffSelection& selection,
                                                      Sides sides);

}  // namespace tavrine::app::diff_view
