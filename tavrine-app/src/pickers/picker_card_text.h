// The words and numbers of the branch picker's card, worked out from the picker's state alone: the key
// hints of its footer, the texts of its empty list, carry rows and worktree form, each row's counts and
// the marks on its name, and the heights of its list. The card draws these; tests read them directly.
#pragma once

#include <QColor>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzy/fuzzy.h"
#include "pickers/branch_picker.h"
#include "ui/text_runs.h"

namespace tavrine::app {

inline constexpr double PICKER_CARD_WIDTH = 380;
inline constexpr double PICKER_ROW_HEIGHT = 30;
inline constexpr size_t PICKER_VISIBLE_ROWS = 10;

// The footer line: the busy text when set (`busy` true), else the key hints (possibly empty).
struct PickerFooter {
    std::string text;
    bool busy = false;
    bool operator==(const PickerFooter&) const = default;
};
[[nodiscard]] PickerFooter picker_footer(const BranchPicker& picker);

// The number of leading branch rows (the folded rows come after them) and the scrolling list's height.
[[nodiscard]] size_t leading_branch_rows(const BranchPicker& picker);
[[nodiscard]] double picker_list_height(const BranchPicker& picker);

// "No branches yet" without entries, "No branch matches" when the query leaves none; none otherwise.
[[nodiscard]] std::optional<std::string> picker_empty_text(const BranchPicker& picker);

// "3 remote branches", "1 tag".
[[nodiscard]] std::string folded_label(const PickerRow& row);

// "↑3 ↓2", "↑2", "↓5", or empty.
[[nodiscard]] std::string ahead_behind_text(uint64_t ahead, uint64_t behind);

// The runs of a branch row's name: muted through its last "/", then each match in the accent colour at
// weight 600 (a later run wins where they overlap).
[[nodiscard]] std::vector<ui::HighlightRange> branch_name_runs(std::string_view name,
                                                               const std::vector<fuzzy::ByteRange>& matches,
                                                               const QColor& muted, const QColor& accent);

// Whether a row shows its actions (Compare and perhaps Worktree) in place of its commit time.
[[nodiscard]] bool row_shows_actions(const BranchPicker& picker, size_t row, std::optional<size_t> hovered);

struct CarryOption {
    CarryChoice choice;
    std::string label;
    std::string note;
    bool operator==(const CarryOption&) const = default;
};
// The carry stage's title ("Switch to feature"), its count line and its three options; empty outside it.
struct CarryTexts {
    std::string title;
    std::string count;
    std::vector<CarryOption> options;
};
[[nodiscard]] CarryTexts carry_texts(const BranchPicker& picker);

// The worktree form's title and note; whether it offers "Use suggested" (its folder text does not
// resolve to the suggested folder).
struct WorktreeTexts {
    std::string title;
    std::string note;
    bool offers_suggested = false;
};
[[nodiscard]] WorktreeTexts worktree_texts(const BranchPicker& picker);

// A name as the card shows it: invalid UTF-8 and control characters made visible.
[[nodiscard]] std::string shown_name(std::string_view name);

}  // namespace tavrine::app
