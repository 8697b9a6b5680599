// The text field's text shaped with QTextLayout: one logical line per `ShapedText`, and the cache of a
// multi-line field's lines, which an edit reshapes only where the lines' text changed, so that typing in
// a long text costs one line's shaping and not the whole text's.
#pragma once

#include "ui/text_input_model.h"
#include "ui/utf16_index.h"

#include <QColor>
#include <QFont>
#include <QTextLayout>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace tavrine::app {

// One logical line (no line feed inside), shaped once; `wrap_width` none keeps it on one row.
class ShapedText final : public WrappedLine, public ShapedLine {
public:
    ShapedText(std::string_view utf8, const QFont& font, std::optional<float> wrap_width);

    [[nodiscard]] const std::string& text() const { return text_; }

    std::size_t length() const override { return text_.size(); }
    std::size_t wrap_count() const override;
    std::optional<PointF> position_of(std::size_t offset, float line_height) const override;
    std::size_t closest_index(PointF point, float line_height) const override;

    float width() const override { return width_; }
    float x_of(std::size_t offset) const override;
    std::size_t closest_index(float x) const override;
    std::optional<std::size_t> index_at(float x) const override;

    // Draws the rows, each `line_height` tall with the text centred in it, the first at `origin`; rows
    // outside [clip_top, clip_bottom) are skipped.
    void draw(QPainter& painter, QPointF origin, float line_height, float clip_top, float clip_bottom) const;
    // A 1 px line under the bytes [range.start, range.end) of this line, row by row.
    void underline(QPainter& painter, QPointF origin, float line_height, ByteRange range,
                   const QColor& color) const;

private:
    [[nodiscard]] int to_utf16(std::size_t offset) const;
    [[nodiscard]] std::size_t to_byte(int utf16) const;
    [[nodiscard]] float row_padding(float line_height) const;

    std::string text_;
    Utf16Index index_;
    QTextLayout layout_;
    float width_ = 0;
};

// The lines of a multi-line field's displayed text, shaped at one width in one font.
class LineCache {
public:
    // Lays out `text` (`key` changes whenever the text does); reuses every line at the start and at
    // the end whose text is unchanged; a new font or width reshapes all. True when the lines changed.
    bool update(std::string_view text, std::uint64_t key, const QFont& font, float width);

    [[nodiscard]] const std::vector<LaidOutLine>& lines() const { return lines_; }
    // Grows with every change of the lines.
    [[nodiscard]] std::uint64_t generation() const { return generation_; }
    [[nodiscard]] std::size_t rows() const;

    // The shaped line behind an entry this cache made.
    [[nodiscard]] static const ShapedText& shaped(const LaidOutLine& line);

private:
    std::vector<LaidOutLine> lines_;
    std::optional<std::uint64_t> key_;
    QFont font_;
    float width_ = -1;
    std::uint64_t generation_ = 0;
};

}  // namespace tavrine::app
