// What is special about a changed file, as short texts: the chips of its header (symlink, submodule,
// LFS, too large, binary kind, Latin-1, mode), the size change of a file shown without lines, and the
// line that stands in for such a file's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cards/card_elements.h"
#include "model/diff_model.h"

namespace tavrine::app::diff_view {

struct FileChip {
    std::string label;
    std::string tooltip;
    // Drawn in the warning colour, like the pictures of the characters it points at.
    bool warning = false;
    bool operator==(const FileChip&) const = default;
};

[[nodiscard]] std::vector<FileChip> file_chips(const model::FileModel& file);
// "+28 B", "−2.0 KB", "same size", a new file's size; none for a file shown with its lines.
[[nodiscard]] std::optional<std::string> size_delta_label(const model::FileModel& file);
// "PNG image · 12 B → 40 B (+28 B)", "Git LFS object", "Binary file".
[[nodiscard]] std::string file_placeholder_label(const model::FileModel& file);

[[nodiscard]] bool is_symlink(const model::FileModel& file);
[[nodiscard]] bool is_submodule(const model::FileModel& file);

inline constexpr float CHIP_PADDING = 6;
// The chip's outlined box and label at `rect`; its tooltip shows on hover, a click goes to the card.
void place_chip(CardElements& out, std::string id, const FileChip& chip, const QRectF& rect);
[[nodiscard]] TextLook chip_look();

}  // namespace tavrine::app::diff_view
