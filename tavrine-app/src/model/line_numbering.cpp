/*
 * Keeps the old and new line numbers of a diff as two running counts, with a mark only at a line
 * whose numbers break the run. Lines enter through add in index order, and every BLOCK lines the
 * current counts are saved as a checkpoint. A lookup starts at a checkpoint, applies the marks up
 * to the line and steps over the rest. LineCursor takes its start from such a lookup and then
 * walks forward mark by mark.
 */
#include <algorithm>

#include "model/diff_model.h"

namespace tavrine::app::model {

void LineNumbering::add(size_t index, LineKind kind, LineNo numbers) {
    // Saved before this line's own mark is made, so first_mark still covers that mark. Block 0 is
    // not stored: the entry for line BLOCK is blocks_[0].
    if (index % BLOCK == 0 && index > 0) blocks_.push_back({next_, static_cast<uint32_t>(marks_.size())});
    if (numbers != numbers_of(next_, kind)) {
        const auto line = static_cast<uint32_t>(index);
        // A number on the side that an added or removed line lacks is no part of the counts: it is
        // kept under the ODD bit and next_ stays as it was.
        if ((kind == LineKind::Added && numbers.old_no != 0) ||
            (kind == LineKind::Removed && numbers.new_no != 0)) {
            marks_.push_back({line | ODD, {numbers.old_no, numbers.new_no}});
        } else {
            // Only the sides the line has are reset: an added line numbered 0/12 while next_ is
            // 5/9 leaves 5/12.
            if (kind != LineKind::Added) next_.old_no = numbers.old_no;
            if (kind != LineKind::Removed) next_.new_no = numbers.new_no;
            marks_.push_back({line, next_});
        }
    }
    step(next_, kind);
}

LineNumbering::Place LineNumbering::place(std::span<const ModelLine> lines, size_t i) const {
    Place p;
    size_t from = 0;
    // Lines past the last block (none when every line was added) count on from it.
    if (const size_t b = std::min(i / BLOCK, blocks_.size()); b > 0) {
        p.count = blocks_[b - 1].count;
        p.next_mark = blocks_[b - 1].first_mark;
        from = b * BLOCK;
    }
    // Ends at the first mark past line i, which is where LineCursor::next goes on. An odd mark
    // moves neither the count nor `from`, so its line is still stepped over below.
    for (; p.next_mark < marks_.size(); ++p.next_mark) {
        const Mark& mark = marks_[p.next_mark];
        const size_t line = mark.line & ~ODD;
        if (line > i) break;
        if (mark.line & ODD) {
            if (line == i) p.odd = LineNo{mark.count.old_no, mark.count.new_no};
            continue;
        }
        p.count = mark.count;
        from = line;
    }
    for (size_t k = from; k < i; ++k) step(p.count, lines[k].kind);
    return p;
}

LineNo LineNumbering::at(std::span<const ModelLine> lines, size_t i) const {
    const Place p = place(lines, i);
    return p.odd ? *p.odd : numbers_of(p.count, lines[i].kind);
}

void LineNumbering::shrink_to_fit() {
    blocks_.shrink_to_fit();
    marks_.shrink_to_fit();
}

size_t LineNumbering::capacity_bytes() const {
    return blocks_.capacity() * sizeof(Block) + marks_.capacity() * sizeof(Mark);
}

LineCursor::LineCursor(std::span<const ModelLine> lines, const LineNumbering& numbering, size_t index)
    : lines_(lines), numbering_(&numbering), index_(index) {
    if (index_ >= lines_.size()) return;
    LineNumbering::Place p = numbering.place(lines, index);
    count_ = p.count;
    mark_ = p.next_mark;
    odd_ = p.odd;
}

void LineCursor::seek(size_t i) {
    i = std::min(i, lines_.size());
    // Going back, or more than BLOCK lines ahead, starts again from a checkpoint.
    if (i >= index_ && i - index_ <= LineNumbering::BLOCK) {
        while (index_ < i) next();
    } else {
        *this = LineCursor(lines_, *numbering_, i);
    }
}

LineNo LineCursor::numbers() const {
    return odd_ ? *odd_ : LineNumbering::numbers_of(count_, lines_[index_].kind);
}

void LineCursor::next() {
    LineNumbering::step(count_, lines_[index_].kind);
    ++index_;
    odd_.reset();
    const auto& marks = numbering_->marks_;
    // add makes at most one mark per line, so a single test is enough here.
    if (mark_ < marks.size() && (marks[mark_].line & ~LineNumbering::ODD) == index_) {
        const LineNumbering::Mark& mark = marks[mark_++];
        if (mark.line & LineNumbering::ODD) {
            odd_ = LineNo{mark.count.old_no, mark.count.new_no};
        } else {
            count_ = mark.count;
        }
    }
}

}  // namespace tavrine::app::model
