// Scrolling over the summed row heights: the clamped range, the animated target, the anchor that keeps
// the reader's line across a rebuild, reveals that follow their row, and jumps between hunks and comments.
#include <algorithm>

#include "diff_view/diff_view.h"

namespace tavrine::app {

using diff_view::NO_LINE;
using diff_view::Row;
using diff_view::RowKind;

namespace {

// The model line a line row stands for: the new side of a split row, else its old side.
std::optional<uint32_t> anchored_line(const Row& row) {
    if (row.kind == RowKind::UnifiedLine) return row.b;
    if (row.kind == RowKind::SplitLine) return row.c != NO_LINE ? row.c : row.b;
    return std::nullopt;
}

}  // namespace

// Up to half a viewport of blank space may show below the last row, and short content gives 0
// rather than a negative limit. With a viewport of 400, a total height of 1000 gives a limit of
// 800, and a total of 150 gives 0.
float DiffView::max_offset() const { return std::max(rows_->total_height() - viewport_height_ * 0.5f, 0.f); }

void DiffView::set_viewport(float width, float height) {
    bool changed = width != viewport_width_ || height != viewport_height_;
    viewport_width_ = width;
    viewport_height_ = height;
    if (changed) emit viewport_moved();
}

// Moves only the target. scroll_offset_ stays as it is, so code that needs to know where the view
// is heading has to read scroll_target_ while animating_ is set.
void DiffView::start_scroll(double target) {
    animating_ = true;
    scroll_target_ = std::clamp(static_cast<float>(target), 0.f, max_offset());
}

// Moves at once and ends a running animation. Unlike scroll_to it leaves reveal_ and
// pending_whole_ alone, so restore_anchor can go through here without cancelling either.
void DiffView::set_offset(double y) {
    animating_ = false;
    scroll_offset_ = std::clamp(static_cast<float>(y), 0.f, max_offset());
    drop_hunk_out_of_view();
    emit viewport_moved();
}

void DiffView::scroll_to(double y) {
    // A reveal left in place would make restore_anchor return early for as long as the new
    // animation runs.
    reveal_.reset();
    // The reader moved on: a whole file arriving later keeps this place, not the one before.
    pending_whole_.reset();
    start_scroll(y);
    drop_hunk_out_of_view();
}

void DiffView::scroll_by(double dy) {
    reveal_.reset();
    pending_whole_.reset();
    // Steps add to the target while an animation runs, so quick ones are not lost: at offset 100
    // and heading for 300, a step of 50 aims at 350, not 150.
    start_scroll(static_cast<double>(animating_ ? scroll_target_ : scroll_offset_) + dy);
    drop_hunk_out_of_view();
    redraw();
}

void DiffView::settle_scroll() {
    if (!animating_) return;
    scroll_offset_ = scroll_target_;
    animating_ = false;
    // The view has arrived, so the reveal no longer has a row to follow.
    reveal_.reset();
    drop_hunk_out_of_view();
}

// A half-open range of row indices, from the row after the file's header up to the next file
// header or the end of the layout. An index past the last file gives the empty range {0, 0}, so
// loops over it do nothing.
std::pair<size_t, size_t> DiffView::file_span(size_t f) const {
    const auto& layout = *rows_;
    if (f >= layout.file_rows.size()) return {0, 0};
    size_t first = layout.file_rows[f] + 1;
    size_t end = first;
    while (end < layout.rows.size() && layout.rows[end].kind != RowKind::FileHeader) ++end;
    return {first, end};
}

// Walks down from the top visible row to the first one that can be found again after a rebuild: a
// file header by its path, or a line by its number. Row indices are not kept, because a rebuild
// can shift them.
std::optional<ScrollAnchor> DiffView::capture_anchor() const {
    const auto& layout = *rows_;
    const auto& all = files();
    if (!model_) return std::nullopt;
    auto start = layout.row_at(scroll_offset_);
    if (!start) return std::nullopt;
    // Bounds the walk when a long run of rows offers nothing to anchor to; the result is then no
    // anchor.
    size_t stop = std::min(layout.rows.size(), *start + 200);
    for (size_t r = *start; r < stop; ++r) {
        const Row& row = layout.rows[r];
        // Rows naming a file or line the model lacks are skipped, never indexed.
        if (row.a >= all.size()) continue;
        const model::FileModel& file = *all[row.a];
        // Negative when the row begins above the viewport's top edge: a row at 294 with the scroll
        // at 300 gives -6.
        float offset = layout.top(r) - scroll_offset_;
        if (row.kind == RowKind::FileHeader)
            return ScrollAnchor{file.path, 0, ScrollAnchor::Kind::Header, offset};
        auto line = anchored_line(row);
        if (!line || *line >= file.lines.size()) continue;
        const model::LineNo l = file.numbers(*line);
        // The new number is preferred. A line without one, such as a removed line, is remembered
        // by its old number, and the kind tells restore_anchor which numbering to compare.
        if (l.new_no != 0) return ScrollAnchor{file.path, l.new_no, ScrollAnchor::Kind::NewLine, offset};
        return ScrollAnchor{file.path, l.old_no, ScrollAnchor::Kind::OldLine, offset};
    }
    return std::nullopt;
}

void DiffView::restore_anchor(const ScrollAnchor& anchor) {
    // set_offset would stop the animation and leave the view short of the row being revealed.
    if (reveal_ && animating_) return;
    auto f = file_index(anchor.path);
    if (!f || *f >= rows_->file_rows.size()) return;
    const auto& layout = *rows_;
    // The header's position is the fallback when no line of the file matches below.
    float top = layout.top(layout.file_rows[*f]);
    if (anchor.kind != ScrollAnchor::Kind::Header) {
        const model::FileModel& file = *files()[*f];
        auto [first, end] = file_span(*f);
        model::LineCursor at = file.cursor();
        for (size_t r = first; r < end; ++r) {
            auto line = anchored_line(layout.rows[r]);
            if (!line || *line >= file.lines.size()) continue;
            at.seek(*line);
            uint32_t number = anchor.kind == ScrollAnchor::Kind::NewLine ? at.new_no() : at.old_no();
            if (number >= anchor.line && number != 0) {
                top = layout.top(r);
                break;
            }
        }
    }
    // Undoes the subtraction in capture_anchor: a row now at 900 with an offset of -6 puts the
    // scroll at 906, so the row sits where it was on screen.
    set_offset(static_cast<double>(top) - anchor.offset);
}

std::optional<float> DiffView::reveal_top(const RevealRequest& request) const {
    const auto& layout = *rows_;
    if (const auto* file = std::get_if<RevealFile>(&request)) {
        auto f = file_of(*file);
        if (!f || *f >= layout.file_rows.size()) return std::nullopt;
        return layout.top(layout.file_rows[*f]);
    }
    const std::string& id = std::get<RevealComment>(request).id;
    for (size_t r = 0; r < layout.rows.size(); ++r) {
        const Row& row = layout.rows[r];
        // For a comment card, a is an index into comments_, not into the files. The result lies
        // three lines higher so that the code above the card stays in view.
        if (row.kind == RowKind::CommentCard && row.a < comments_.size() && comments_[row.a].comment.id == id)
            return layout.top(r) - 3 * line_height();
    }
    return std::nullopt;
}

void DiffView::reveal(RevealRequest request) {
    auto top = reveal_top(request);
    // Without a row to go to, the earlier reveal is dropped as well and the scroll is left alone.
    if (!top) {
        reveal_.reset();
        return;
    }
    reveal_ = std::move(request);
    start_scroll(*top);
}

void DiffView::reveal(const std::string& comment_id) { reveal(RevealComment{comment_id}); }

void DiffView::reveal_file(const std::string& path) {
    if (!file_index(path)) return;
    reveal(RevealFile{path, {}});
    redraw();
}

void DiffView::reveal_file_at(size_t index) {
    const auto& all = files();
    if (index >= all.size() || !all[index]) return;
    reveal(RevealFile{all[index]->path, all[index]->key});
    redraw();
}

std::optional<size_t> DiffView::file_of(const RevealFile& request) const {
    // reveal_file leaves the key empty and is matched by path. With a key, as from reveal_file_at,
    // only the key counts, and a key that is gone does not fall back to the path.
    if (request.key.empty()) return file_index(request.path);
    const auto& all = files();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] && all[i]->key == request.key) return i;
    return std::nullopt;
}

std::optional<std::string> DiffView::pending_reveal() const {
    if (!reveal_) return std::nullopt;
    if (const auto* file = std::get_if<RevealFile>(&*reveal_)) return file->path;
    return std::get<RevealComment>(*reveal_).id;
}

std::optional<std::string> DiffView::top_path() const {
    auto row = rows_->row_at(scroll_offset_);
    if (!row) return std::nullopt;
    auto f = diff_view::row_file(*rows_, model_.get(), *row);
    if (!f) return std::nullopt;
    return files()[*f]->path;
}

std::optional<std::pair<size_t, size_t>> DiffView::files_near_viewport(float screens) const {
    if (!model_ || viewport_height_ <= 0 || files().empty()) return std::nullopt;
    const auto& layout = *rows_;
    if (layout.rows.empty()) return std::nullopt;
    // Measured from the target during an animation, so the range covers the place where the view
    // will land.
    float at = animating_ ? scroll_target_ : scroll_offset_;
    // With the scroll at 1000, a viewport of 500 and one screen of margin, the rows from 500 to
    // 2000 are considered.
    float top = std::max(at - screens * viewport_height_, 0.f);
    float bottom = at + (1 + screens) * viewport_height_;
    auto first_row = layout.row_at(top).value_or(0);
    auto last_row = layout.row_at(bottom).value_or(layout.rows.size() - 1);
    // Rows of no file (the commit card, group headings) count as the next file's.
    std::optional<uint32_t> first, last;
    for (size_t r = first_row; r <= last_row && !first; ++r)
        first = diff_view::row_file(layout, model_.get(), r);
    // The decrement happens in the condition, so the body sees last_row first and first_row last,
    // and the unsigned index does not wrap at 0.
    for (size_t r = last_row + 1; r-- > first_row && !last;)
        last = diff_view::row_file(layout, model_.get(), r);
    if (!first || !last || *last < *first) return std::nullopt;
    // The second value is one past the last file, making the pair a half-open range.
    return std::pair<size_t, size_t>{*first, size_t{*last} + 1};
}

std::optional<uint64_t> DiffView::jump(const std::vector<uint64_t>& rows, bool forward) {
    const auto& layout = *rows_;
    const double base = animating_ ? scroll_target_ : scroll_offset_;
    const double context = 3.0 * line_height();
    // Where the scroll must be for the row to have three lines above it. The margin of 1 around
    // base keeps a jump from finding the row it already rests on: with 20 high lines, a row at 500
    // rests at 440, and going back needs a place below 439.
    auto place = [&](uint64_t row) { return static_cast<double>(layout.top(row)) - context; };
    std::optional<uint64_t> found;
    // The lists are in row order, so their tops only grow: search instead of walking.
    if (forward) {
        auto it = std::partition_point(rows.begin(), rows.end(), [&](uint64_t r) {
            return r >= layout.rows.size() || place(r) <= base + 1;
        });
        if (it != rows.end() && *it < layout.rows.size()) found = *it;
    } else {
        // Rows beyond the layout count as not before the view, so they stay behind the valid ones
        // and the list remains partitioned.
        auto it = std::partition_point(rows.begin(), rows.end(), [&](uint64_t r) {
            return r < layout.rows.size() && place(r) < base - 1;
        });
        if (it != rows.begin()) found = *std::prev(it);
    }
    if (!found) return std::nullopt;
    reveal_.reset();
    start_scroll(place(*found));
    drop_hunk_out_of_view();
    redraw();
    return found;
}

std::optional<size_t> DiffView::find_expander_row(const std::string& path, uint32_t from, uint32_t to) const {
    auto f = file_index(path);
    if (!f) return std::nullopt;
    const auto& layout = *rows_;
    auto [first, end] = file_span(*f);
    for (size_t r = first; r < end; ++r) {
        const Row& row = layout.rows[r];
        if (row.kind != RowKind::HunkHeader && row.kind != RowKind::TrailingExpander) continue;
        if (row.a >= layout.gaps.size()) continue;
        const diff_view::HunkGap& g = layout.gaps[row.a];
        // Two half-open ranges overlap: a gap hiding 10 to 20 matches a request for 19 to 25, but
        // not one for 20 to 25.
        if (g.gap_above && g.hidden_from < to && from < g.hidden_to) return r;
    }
    return std::nullopt;
}

// Prefers the expander that still hides part of the range. If none does, the lines are showing,
// and the context line whose old number is from takes its place. The row ends up offset below the
// viewport's top; if neither is found, the scroll does not move.
void DiffView::scroll_to_hidden(const std::string& path, uint32_t from, uint32_t to, float offset) {
    std::optional<size_t> row = find_expander_row(path, from, to);
    if (!row) {
        auto f = file_index(path);
        if (!f) return;
        const model::FileModel& file = *files()[*f];
        auto [first, end] = file_span(*f);
        model::LineCursor at = file.cursor();
        for (size_t r = first; r < end && !row; ++r) {
            const Row& x = rows_->rows[r];
            if (x.kind != RowKind::UnifiedLine && x.kind != RowKind::SplitLine) continue;
            if (x.b >= file.lines.size()) continue;
            at.seek(x.b);
            if (file.lines[x.b].kind == LineKind::Context && at.old_no() == from) row = r;
        }
    }
    if (!row) return;
    set_offset(static_cast<double>(rows_->top(*row)) - offset);
}

}  // namespace tavrine::app
