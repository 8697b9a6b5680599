/*
 * Turns a selection into clipboard text. selected_text() walks the selected files and lines,
 * passes over lines that are not shown or do not belong to the selection's side, and cuts the
 * first and last line at the selection's bytes. DiffView::copy_selection() feeds it the current
 * files and rows, fills the clipboard and reports the outcome as a status message.
 */
#include "diff_view/copy.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

#include "diff_view/diff_view.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"

namespace tavrine::app {

namespace diff_view {

namespace {

// Side 0 is the new half of the split layout, 1 the old half, and 2 the unified layout. With
// NewOnly, a selection in the old half keeps just its context lines, as those stand in the new
// text too.
bool suits(tavrine::LineKind kind, uint8_t side, Sides sides) {
    using K = tavrine::LineKind;
    switch (side) {
    case 0: return kind != K::Removed;
    case 1: return sides == Sides::NewOnly ? kind == K::Context : kind != K::Added;
    default: return sides == Sides::NewOnly ? kind != K::Removed : true;
    }
}

}  // namespace

std::optional<CopiedText> selected_text(const std::vector<model::FileHandle>& files, const RowLayout& layout,
                                        const DiffSelection& selection, Sides sides) {
    if (selection.empty()) return std::nullopt;
    const TextPos start = selection.start(), end = selection.end();
    CopiedText out;
    // The file's text holds every line's display text: a bound on what the copy takes.
    size_t reserve = 0;
    for (uint32_t f = start.file; f <= end.file && f < files.size(); ++f)
        if (files[f]) reserve += files[f]->text.size() + files[f]->lines.size();
    out.text.reserve(reserve);
    for (uint32_t f = start.file; f <= end.file && f < files.size(); ++f) {
        if (!files[f] || f >= layout.file_ranges.size()) continue;
        const model::FileModel& file = *files[f];
        if (file.lines.empty() || !std::holds_alternative<model::PlainFile>(file.special())) continue;
        const uint32_t last = uint32_t(file.lines.size() - 1);
        const uint32_t first_line = f == start.file ? start.line : 0;
        // The end line is clamped to the file's last line, so a selection reaching past the end
        // does not index beyond `lines`.
        const uint32_t last_line = f == end.file ? std::min(end.line, last) : last;
        // Ranges are in line order: walk them beside the lines instead of searching for each.
        const auto& ranges = layout.file_ranges[f];
        auto range = ranges.begin();
        for (uint32_t i = first_line; i <= last_line; ++i) {
            while (range != ranges.end() && range->second <= i) ++range;
            if (range == ranges.end()) break;
            if (i < range->first) {
                // The loop's ++i still follows: with i at 10 and the next range starting at 40, i
                // becomes 39 here and 40 on the next turn. `first` is greater than i, so the
                // subtraction cannot wrap.
                i = uint32_t(range->first) - 1;
                continue;
            }
            if (!suits(file.lines[i].kind, selection.side, sides)) continue;
            const size_t length = file.line_text(i).size();
            const bool is_start = f == start.file && i == start.line;
            const bool is_end = f == end.file && i == end.line;
            const size_t from = is_start ? std::min<size_t>(start.byte, length) : 0;
            // Never less than `from`, so the slice cannot have a negative length.
            const size_t to = std::max(from, is_end ? std::min<size_t>(end.byte, length) : length);
            if (is_end && from == to && !selection.line_mode) continue;
            out.text += model::line_source_text(file, i, from, to);
            if (!is_end || selection.line_mode) out.text += '\n';
            ++out.lines;
        }
    }
    return out;
}

}  // namespace diff_view

// The result tells whether there was a selection to act on, not whether text reached the
// clipboard: a selection of removed lines alone, copied with `new_side_only`, reports that there
// is nothing to copy and still returns true.
bool DiffView::copy_selection(bool new_side_only) {
    if (!model_ || !model_->shared || !selection || selection->empty()) return false;
    auto copied = diff_view::selected_text(
        files(), *rows_, *selection, new_side_only ? diff_view::Sides::NewOnly : diff_view::Sides::Both);
    if (!copied || copied->text.empty()) {
        emit raised(diff_event::StatusMessage{t("status-nothing-to-copy")});
        return true;
    }
    QGuiApplication::clipboard()->setText(to_qstring(copied->text));
    emit raised(diff_event::StatusMessage{t("status-copied-lines", {{"count", int64_t(copied->lines)}})});
    return true;
}

}  // namespace tavrine::app
