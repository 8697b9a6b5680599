#include "ui/text_input_layout.h"

#include "services/qstring_utf8.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrine::app {

ShapedText::ShapedText(std::string_view utf8, const QFont& font, std::optional<float> wrap_width)
    : text_(utf8), index_(text_) {
    layout_.setText(to_qstring(text_));
    layout_.setFont(font);
    layout_.setCacheEnabled(true);  // keep the glyphs: every frame draws the same lines again
    QTextOption option;
    option.setWrapMode(wrap_width ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout_.setTextOption(option);
    const qreal line_width = wrap_width ? std::max<qreal>(1, *wrap_width) : std::numeric_limits<float>::max();
    layout_.beginLayout();
    while (true) {
        QTextLine line = layout_.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(line_width);
        width_ = std::max(width_, static_cast<float>(line.naturalTextWidth()));
    }
    layout_.endLayout();
}

int ShapedText::to_utf16(std::size_t offset) const {
    return static_cast<int>(index_.to_utf16(text_, offset));
}

std::size_t ShapedText::to_byte(int utf16) const {
    return index_.to_byte(text_, static_cast<std::size_t>(std::max(utf16, 0)));
}

std::size_t ShapedText::wrap_count() const {
    return layout_.lineCount() > 0 ? static_cast<std::size_t>(layout_.lineCount() - 1) : 0;
}

float ShapedText::row_padding(float line_height) const {
    if (layout_.lineCount() == 0) return 0;
    QTextLine first = layout_.lineAt(0);
    return std::max(0.f, (line_height - static_cast<float>(first.ascent() + first.descent())) / 2);
}

std::optional<PointF> ShapedText::position_of(std::size_t offset, float line_height) const {
    if (layout_.lineCount() == 0) return PointF{};
    int at = to_utf16(std::min(offset, text_.size()));
    QTextLine line = layout_.lineForTextPosition(at);
    if (!line.isValid()) line = layout_.lineAt(layout_.lineCount() - 1);
    return PointF{static_cast<float>(line.cursorToX(at)),
                  static_cast<float>(line.lineNumber()) * line_height};
}

std::size_t ShapedText::closest_index(PointF point, float line_height) const {
    if (layout_.lineCount() == 0) return 0;
    int row = line_height > 0 ? static_cast<int>(std::floor(point.y / line_height)) : 0;
    row = std::clamp(row, 0, layout_.lineCount() - 1);
    QTextLine line = layout_.lineAt(row);
    return to_byte(line.xToCursor(point.x, QTextLine::CursorBetweenCharacters));
}

float ShapedText::x_of(std::size_t offset) const { return position_of(offset, 0).value_or(PointF{}).x; }

std::size_t ShapedText::closest_index(float x) const { return closest_index(PointF{x, 0}, 1); }

std::optional<std::size_t> ShapedText::index_at(float x) const {
    if (x >= width_ || layout_.lineCount() == 0) return std::nullopt;
    return to_byte(layout_.lineAt(0).xToCursor(std::max(0.f, x), QTextLine::CursorOnCharacter));
}

void ShapedText::draw(QPainter& painter, QPointF origin, float line_height, float clip_top,
                      float clip_bottom) const {
    const float pad = row_padding(line_height);
    for (int row = 0; row < layout_.lineCount(); ++row) {
        const float top = static_cast<float>(origin.y()) + static_cast<float>(row) * line_height;
        if (top + line_height <= clip_top) continue;
        if (top >= clip_bottom) break;
        layout_.lineAt(row).draw(&painter, QPointF(origin.x(), top + pad));
    }
}

void ShapedText::underline(QPainter& painter, QPointF origin, float line_height, ByteRange range,
                           const QColor& color) const {
    const int start = to_utf16(range.start);
    const int end = to_utf16(range.end);
    const float pad = row_padding(line_height);
    for (int row = 0; row < layout_.lineCount(); ++row) {
        QTextLine line = layout_.lineAt(row);
        const int from = std::max(start, line.textStart());
        const int to = std::min(end, line.textStart() + line.textLength());
        if (from >= to) continue;
        const qreal x1 = line.cursorToX(from);
        const qreal x2 = line.cursorToX(to);
        const qreal y = origin.y() + row * line_height + pad + line.ascent() + 1;
        painter.fillRect(QRectF(origin.x() + std::min(x1, x2), y, std::abs(x2 - x1), 1), color);
    }
}

bool LineCache::update(std::string_view text, std::uint64_t key, const QFont& font, float width) {
    const bool reshape_all = width != width_ || font != font_;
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
    const std::size_t common = std::min(old_count, pieces.size());
    std::size_t head = 0;
    while (head < common && shaped(lines_[head]).text() == pieces[head].text) ++head;
    std::size_t tail = 0;
    while (tail < common - head &&
           shaped(lines_[old_count - 1 - tail]).text() == pieces[pieces.size() - 1 - tail].text)
        ++tail;

    std::vector<LaidOutLine> next;
    next.reserve(pieces.size());
    for (std::size_t i = 0; i < head; ++i) next.push_back({pieces[i].start, std::move(lines_[i].layout)});
    for (std::size_t i = head; i < pieces.size() - tail; ++i)
        next.push_back({pieces[i].start, std::make_shared<const ShapedText>(pieces[i].text, font, width)});
    for (std::size_t i = pieces.size() - tail; i < pieces.size(); ++i)
        next.push_back({pieces[i].start, std::move(lines_[old_count - pieces.size() + i].layout)});

    lines_ = std::move(next);
    key_ = key;
    font_ = font;
    width_ = width;
    ++generation_;
    return true;
}

std::size_t LineCache::rows() const {
    std::size_t rows = 0;
    for (const LaidOutLine& line : lines_) rows += line.layout->rows();
    return rows;
}

const ShapedText& LineCache::shaped(const LaidOutLine& line) {
    return static_cast<const ShapedText&>(*line.layout);
}

}  // namespace tavrine::app
