// The rows that are neither diff lines nor cards: group headings with their buttons, the text of a diff
// without files, the header of comments on files not in the diff, the note that stands in for a file
// without text rows, and the before/after preview of an image.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/card_elements.h"
#include "cards/commit_header.h"
#include "model/diff_model.h"

namespace tavrine::app::diff_view {

struct HeadingInputs {
    const model::DiffModel* model = nullptr;
    uint32_t tag = 0;    // the group's tag
    uint32_t index = 0;  // a file history's revision
    bool busy = false;
    QRectF rect;
    int64_t now = 0;  // for a revision's relative time
};
[[nodiscard]] CardElements group_heading(const HeadingInputs& in);

// The merge note for a merge commit that changes nothing, else the view's empty-state text.
[[nodiscard]] std::string no_files_text(const CommitHeader* header, const std::optional<std::string>& empty);
[[nodiscard]] CardElements no_files(const std::string& text, const QRectF& rect);

[[nodiscard]] int open_orphan_count(const std::vector<model::LocatedComment>& comments);
// Clickable (opening the comments pane) while the orphan cards are not shown inline.
[[nodiscard]] CardElements orphan_header(const std::vector<model::LocatedComment>& comments,
                                         bool inline_cards, const QRectF& rect);

[[nodiscard]] std::string commit_ref_label(const std::string& id, const std::optional<std::string>& subject);
// The text of the note row of a file without text rows; `conflicted`: its path is conflicted now.
[[nodiscard]] std::string file_note_text(const model::FileModel& file, bool conflicted);
[[nodiscard]] CardElements file_note(const model::FileModel& file, bool conflicted, const QRectF& rect);

}  // namespace tavrine::app::diff_view
