/*
 * Keeps track of the hunk that keys act on and turns stage, unstage and discard commands into
 * requests. The hunk is remembered as a file handle and a line, which outlive a rebuild of the
 * rows; its gap index and row range are derived from the current layout and must be located again
 * after each rebuild. A line selection takes precedence over the hunk. Staging is emitted at once,
 * while a discard passes through confirm_discard first.
 */
#include "diff_view/diff_view.h"

#include "cards/staging_requests.h"

#include <algorithm>

#include "services/i18n.h"
#include "ui/actions.h"

#include "model/diff_model.h"

namespace tavrine::app {

using K = tavrine::LineKind;
using Tag = model::DiffSource::Tag;

using namespace diff_view;
using diff_view::NO_LINE;
using diff_view::Row;
using diff_view::RowKind;

namespace {

// The grouped diff of the work tree and the index: the only one whose lines can be staged.
bool stages_here(const model::DiffModel& model) {
    return model.shared && model.shared->grouped && !model.shared->revisions;
}

// The selection stands for nothing when it has no ends apart and takes no whole line.
bool no_selection(const std::optional<DiffSelection>& selection) { return !selection || selection->empty(); }

}  // namespace

namespace {

// The line of a file that a row shows; a hunk header stands for its first line.
std::optional<uint32_t> line_of_row(const RowLayout& layout, uint64_t r) {
    // The index is not checked here, so the caller must pass a row that exists.
    const Row& row = layout.rows[r];
    switch (row.kind) {
    case RowKind::UnifiedLine: return row.b;
    // A split row can hold two lines; c is preferred, and b stands in when c is NO_LINE.
    case RowKind::SplitLine: return row.c != NO_LINE ? row.c : row.b;
    case RowKind::HunkHeader:
        if (row.a < layout.gaps.size()) return uint32_t(layout.gaps[row.a].start);
        return std::nullopt;
    default: return std::nullopt;
    }
}

// The gap of file `file` whose lines hold `line`: the file's gaps are found by halving (gaps follow
// files), then walked, since a trailing expander's gap holds no lines and sits out of line order.
std::optional<uint32_t> gap_holding(const RowLayout& layout, uint32_t file, uint32_t line) {
    const auto& gaps = layout.gaps;
    auto it = std::partition_point(gaps.begin(), gaps.end(), [&](const HunkGap& g) { return g.file < file; });
    for (; it != gaps.end() && it->file == file; ++it)
        if (it->start <= line && line < it->end) return uint32_t(it - gaps.begin());
    return std::nullopt;
}

}  // namespace

std::optional<uint32_t> DiffView::current_hunk() const { return current_gap_; }

// current_rows_ keeps its old value when the hunk is dropped, so it only counts while current_gap_
// is set.
std::optional<std::pair<size_t, size_t>> DiffView::current_hunk_rows() const {
    if (!current_gap_) return std::nullopt;
    return current_rows_;
}

std::optional<uint32_t> DiffView::hunk_in_view() const {
    if (auto current = current_hunk()) return current;
    return diff_view::hunk_in_view(*rows_, scroll_offset_, viewport_height_);
}

// Reports the failure itself, so callers just return on an empty result. It reads model_->shared
// unchecked: call it only after stages_here has passed.
std::optional<std::pair<uint32_t, size_t>> DiffView::hunk_for_keys() {
    auto gap = hunk_in_view();
    if (!gap || *gap >= rows_->gaps.size() || rows_->gaps[*gap].file >= model_->shared->files.size()) {
        status(t("status-no-hunk"));
        return std::nullopt;
    }
    return std::pair{*gap, rows_->gaps[*gap].file};
}

// Derives current_gap_ and current_rows_ from current_hunk_ and the present rows. If the file
// handle is gone, the line lies in no gap or the gap has no header row, the remembered hunk is
// forgotten too, so a later rebuild does not bring it back.
void DiffView::locate_current_hunk() {
    current_gap_.reset();
    if (!current_hunk_) return;
    const auto& all = files();
    auto at = std::find(all.begin(), all.end(), current_hunk_->file);
    const auto& layout = *rows_;
    const size_t f = size_t(at - all.begin());
    std::optional<uint32_t> gap;
    if (at != all.end() && f < layout.file_rows.size())
        gap = gap_holding(layout, uint32_t(f), current_hunk_->line);
    if (!gap) {
        current_hunk_.reset();
        return;
    }
    // Its header row lies among the file's rows; its lines and their comments follow it.
    auto [first, end] = file_span(f);
    for (size_t r = first; r < end; ++r) {
        const Row& row = layout.rows[r];
        if (row.kind != RowKind::HunkHeader || row.a != *gap) continue;
        // `last` ends one past the hunk: a header at row 7, lines at 8 to 11 and a comment card at
        // 12 give {7, 13}.
        size_t last = r + 1;
        while (last < end && (layout.rows[last].kind == RowKind::UnifiedLine ||
                              layout.rows[last].kind == RowKind::SplitLine ||
                              layout.rows[last].kind == RowKind::CommentCard))
            ++last;
        current_gap_ = gap;
        current_rows_ = {r, last};
        return;
    }
    current_hunk_.reset();
}

void DiffView::drop_hunk_out_of_view() {
    // Without a viewport height nothing can be judged out of view, so the hunk stays.
    if (!current_gap_ || viewport_height_ <= 0) return;
    const auto& layout = *rows_;
    // Where the view is going counts: a jump's animation passes over other hunks on its way.
    const float base = animating_ ? scroll_target_ : scroll_offset_;
    const auto [first, end] = current_rows_;
    // Any overlap keeps the hunk. With base 100 and a height of 400, one spanning 480 to 600
    // stays, while one ending exactly at 100 is dropped.
    if (end <= layout.rows.size() && layout.top(first) < base + viewport_height_ && layout.top(end) > base)
        return;
    current_hunk_.reset();
    current_gap_.reset();
}

void DiffView::set_current_hunk(uint64_t r) {
    const auto& layout = *rows_;
    const auto& all = files();
    if (r >= layout.rows.size()) return;
    auto line = line_of_row(layout, r);
    const Row& row = layout.rows[r];
    // A header's `a` is a gap index, but a line row's `a` is already the file index.
    const uint32_t f =
        row.kind == RowKind::HunkHeader && row.a < layout.gaps.size() ? layout.gaps[row.a].file : row.a;
    // A row that shows no line leaves the current hunk as it was.
    if (!line || f >= all.size()) return;
    current_hunk_ = CurrentHunk{all[f], *line};
    locate_current_hunk();
}

// The gap is checked before anything is stored, since locate_current_hunk would otherwise drop the
// current hunk for a line outside every gap.
void DiffView::pick_hunk(uint32_t file, uint32_t line) {
    const auto& all = files();
    if (file >= all.size() || !gap_holding(*rows_, file, line)) return;
    current_hunk_ = CurrentHunk{all[file], line};
    locate_current_hunk();
    redraw();
}

void DiffView::jump_hunk(bool forward) {
    if (auto row = jump(rows_->hunk_rows, forward)) {
        set_current_hunk(*row);
        redraw();
    }
}

void DiffView::stage_request(const StageTarget& target) {
    if (!model_) return;
    if (auto op = stage_op(*model_, *rows_, target))
        emit raised(diff_event::StagingRequested{std::move(*op)});
}

void DiffView::discard_request(const StageTarget& target) {
    if (!model_) return;
    if (auto op = discard_op(*model_, *rows_, target)) confirm_discard(std::move(*op));
}

// Serves both directions. `wanted` is the group the lines must be in now, so unstaging looks for
// staged files. With a selection, just the matching files are sent; without one, the hunk in view
// is used.
void DiffView::stage_selection(bool unstage) {
    if (!model_) return;
    if (!stages_here(*model_)) return status(t("status-stage-from-uncommitted"));
    if (staging_pending) return;
    const Tag wanted = unstage ? Tag::Staged : Tag::Unstaged;
    // The message names the key of the opposite command, the one that fits the group the lines are
    // in.
    const auto wrong_group = [&] {
        if (unstage) return t("status-not-staged", {{"key", key_hint(ui::actions::diff::StageSelection)}});
        return t("status-already-staged", {{"key", key_hint(ui::actions::diff::UnstageSelection)}});
    };
    const auto& files = model_->shared->files;
    if (no_selection(selection)) {
        auto hunk = hunk_for_keys();
        if (!hunk) return;
        const auto [gap, f] = *hunk;
        if (files[f]->group.tag != wanted) return status(wrong_group());
        if (!takes_lines(files, f, conflicted_.get())) return status(t("status-stage-whole-file"));
        // OneHunk carries no direction, which is why the file's group had to be checked above.
        return stage_request(OneHunk{gap});
    }
    auto picked = picked_lines(files, *rows_, *selection);
    if (picked.empty()) return status(t("status-no-lines-selected"));
    staging_op::Lines op{unstage, {}};
    // Files of the other group, or that cannot be taken by lines, are left out without a message
    // as long as one file remains. Staging across two unstaged files and a staged one sends the
    // two.
    for (auto& p : picked)
        if (files[p.file]->group.tag == wanted && takes_lines(files, p.file, conflicted_.get()))
            op.files.push_back(file_lines(*files[p.file], std::move(p.lines)));
    if (op.files.empty()) {
        // The first picked file decides which reason is shown; picked is known not to be empty
        // here.
        if (files[picked.front().file]->group.tag != wanted) return status(wrong_group());
        return status(t("status-stage-whole-file"));
    }
    // Cleared before the emit, so a directly connected slot already sees the view without a
    // selection or drag.
    selection.reset();
    drag = {};
    emit raised(diff_event::StagingRequested{std::move(op)});
    redraw();
}

void DiffView::discard_selection() {
    if (!model_) return;
    if (!stages_here(*model_)) return status(t("status-discard-from-uncommitted"));
    if (staging_pending) return;
    const auto& files = model_->shared->files;
    if (no_selection(selection)) {
        auto hunk = hunk_for_keys();
        if (!hunk) return;
        const auto [gap, f] = *hunk;
        if (files[f]->group.tag != Tag::Unstaged) return status(t("status-discard-staged"));
        if (!takes_lines(files, f, conflicted_.get())) return status(t("status-discard-whole-file"));
        return discard_request(OneHunk{gap});
    }
    auto picked = picked_lines(files, *rows_, *selection);
    if (picked.empty()) return status(t("status-no-lines-selected"));
    staging_op::DiscardLines op;
    // Only work tree changes can be discarded by lines, so picked lines of staged files are
    // skipped.
    for (auto& p : picked)
        if (files[p.file]->group.tag == Tag::Unstaged && takes_lines(files, p.file, conflicted_.get()))
            op.files.push_back(file_lines(*files[p.file], std::move(p.lines)));
    if (op.files.empty()) {
        // Here one unstaged file anywhere in the selection is enough for the whole-file message: a
        // staged file followed by an unstaged one that takes_lines refuses still gets it. The
        // staged message is left for selections with no unstaged file.
        bool unstaged = std::any_of(picked.begin(), picked.end(), [&](const PickedFile& p) {
            return files[p.file]->group.tag == Tag::Unstaged;
        });
        return status(t(unstaged ? "status-discard-whole-file" : "status-discard-staged"));
    }
    // The selection stays until the user agrees: a Cancel leaves it as it was.
    confirm_discard(std::move(op));
}

}  // namespace tavrine::app
