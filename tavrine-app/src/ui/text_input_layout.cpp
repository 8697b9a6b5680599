/*
 * Splits the displayed text at line feeds and keeps one shaped, wrapped layout per line, so an
 * edit costs only the lines it touched. `update` compares the new pieces with the old lines from
 * both ends, moves the matching layouts over and shapes what lies between. Even an empty text
 * gives one empty line, so after the first `update` there is a row to draw.
 */
#include "ui/text_input_layout.h"

#include "ui/shaped_line.h"

#include <algorithm>

namespace tavrine::app {

bool FieldLines::update(std::string_view text, std::uint64_t key, const ui::LabelStyle& style, float width) {
    const bool reshape_all = width != width_ || !(style == style_);
    // The key alone decides here; the text itself is not compared.
    if (!reshape_all && key_ == key) return false;
    if (reshape_all) lines_.clear();

    // The line feeds split the text; a text ending in one has a last, empty line.
    struct Piece {
        std::size_t start;
        std::string_view text;
    };
    std::vector<Piece> pieces;
    for (std::size_t start = 0;;) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            pieces.push_back({start, text.substr(start)});
            break;
        }
        pieces.push_back({start, text.substr(start, nl - start)});
        start = nl + 1;
    }
    const std::size_t old_count = lines_.size();
    // Bounded by the shorter list, and `tail` by what `head` left over, so no old line is moved
    // twice: "a\na" becoming "a\na\na" gives head 2, tail 0 and shapes one line.
    const std::size_t common = std::min(old_count, pieces.size());
    std::size_t head = 0;
    while (head < common && lines_[head].layout->text() == pieces[head].text) ++head;
    std::size_t tail = 0;
    while (tail < common - head &&
           lines_[old_count - 1 - tail].layout->text() == pieces[pieces.size() - 1 - tail].text)
        ++tail;

    std::vector<LaidOutLine> next;
    next.reserve(pieces.size());
    for (std::size_t i = 0; i < head; ++i) next.push_back({pieces[i].start, std::move(lines_[i].layout)});
    for (std::size_t i = head; i < pieces.size() - tail; ++i) {
        const ui::TextRun run{pieces[i].text.size(), style.font,      style.color,
                              style.background,      style.underline, style.strikethrough};
        next.push_back({pieces[i].start, std::make_shared<const ShapedLine>(ui::font_shaper().shape(
                                             pieces[i].text, std::span(&run, 1), width))});
    }
    for (std::size_t i = pieces.size() - tail; i < pieces.size(); ++i)
        next.push_back({pieces[i].start, std::move(lines_[old_count - pieces.size() + i].layout)});

    lines_ = std::move(next);
    key_ = key;
    style_ = style;
    width_ = width;
    ++generation_;
    return true;
}

std::size_t FieldLines::rows() const {
    std::size_t rows = 0;
    for (const LaidOutLine& line : lines_) rows += line.layout->rows();
    return rows;
}

}  // namespace tavrine::app
