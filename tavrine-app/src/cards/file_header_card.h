// The one-line card that heads every file of the diff (and, pinned, the file at the top of the view):
// collapse chevron, status letter, path, chips, open comments, line counts and size change, change bar,
// whole-file toggle, menu button and the stage, discard and conflict buttons of the file's group.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cards/card_elements.h"
#include "diff_rows/split_lines.h"
#include "model/diff_model.h"

namespace tavrine::app::diff_view {

inline constexpr float FILE_HEADER_HEIGHT = 38;

struct StatusBadge {
    std::string letter;
    QColor color;
};
[[nodiscard]] StatusBadge status_badge(const model::FileModel& file, bool conflicted);

// Five blocks: how many are green and red (the rest are grey).
struct ChangeBar {
    int green = 0;
    int red = 0;
    bool operator==(const ChangeBar&) const = default;
};
[[nodiscard]] ChangeBar change_bar(uint32_t added, uint32_t removed);

// Open comments on file `index`, leaving out closed ones and the composer's draft.
[[nodiscard]] int open_comment_count(const std::vector<model::LocatedComment>& comments, uint64_t index);

// Whether the work-tree text still holds a conflict: a "<<<<<<< " or ">>>>>>> " line must be there, so a
// lone "=======" (a Markdown heading's underline) is no marker.
[[nodiscard]] bool has_conflict_markers(const model::FileModel& file);

// The scan above once per model and file: a frame asks for every visible header and the sticky one.
class MarkerScans {
public:
    bool has_markers(const std::shared_ptr<const model::DiffModel>& model, uint64_t index);

private:
    std::weak_ptr<const model::DiffModel> model_;
    const model::DiffModel* model_ptr_ = nullptr;
    std::vector<int8_t> known_;  // -1 not scanned, 0 none, 1 markers
};

struct FileHeaderInputs {
    const model::FileModel* file = nullptr;
    uint64_t index = 0;
    FileHeaderFlags flags;
    bool markers = false;  // the conflict-marker scan's answer (only read for a conflicted file)
    const std::vector<model::LocatedComment>* comments = nullptr;
    QPointF origin;
    float width = 0;
};

[[nodiscard]] CardElements file_header_card(const FileHeaderInputs& in);

}  // namespace tavrine::app::diff_view
