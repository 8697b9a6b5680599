#include "ui/shaped_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace tavrine::app::ui {
namespace {

// The UTF-16 text of UTF-8 bytes (invalid sequences become U+FFFD) and, for every UTF-16 unit, the byte
// offset of its character; one more entry holds the text's length.
struct Utf16Text {
    QString text;
    std::vector<std::size_t> byte_of_unit;

    explicit Utf16Text(std::string_view utf8) {
        text.reserve(qsizetype(utf8.size()));
        byte_of_unit.reserve(utf8.size() + 1);
        const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
        int32_t n = int32_t(utf8.size());
        for (int32_t i = 0; i < n;) {
            std::size_t at = std::size_t(i);
            UChar32 c;
            U8_NEXT(s, i, n, c);
            if (c < 0) c = 0xFFFD;
            if (U_IS_BMP(c)) {
                text.append(QChar(char16_t(c)));
                byte_of_unit.push_back(at);
            } else {
                text.append(QChar(char16_t(U16_LEAD(c))));
                text.append(QChar(char16_t(U16_TRAIL(c))));
                byte_of_unit.push_back(at);
                byte_of_unit.push_back(at);
            }
        }
        byte_of_unit.push_back(utf8.size());
    }

    // The first unit whose character starts at or after `byte`.
    [[nodiscard]] int unit_at(std::size_t byte) const {
        auto it = std::lower_bound(byte_of_unit.begin(), byte_of_unit.end(), byte);
        return int(it - byte_of_unit.begin());
    }
};

// Lines through and under the text are drawn by hand: underlines have colours of their own and may be
// wavy, and a glyph run starts its lines at the origin rather than at its first glyph.
QTextCharFormat char_format(const TextRun& run) {
    QTextCharFormat format;
    format.setFont(run.font, QTextCharFormat::FontPropertiesAll);
    format.setFontUnderline(false);
    format.setFontStrikeOut(false);
    return format;
}

void paint_strikethrough(QPainter& painter, const QPointF& origin, const LinePaint::Run& run) {
    painter.setPen(QPen(run.color, run.line_width));
    qreal y = origin.y() + run.strikethrough_y;
    painter.drawLine(QPointF(origin.x() + run.left, y), QPointF(origin.x() + run.right, y));
}

void paint_underline(QPainter& painter, const QPointF& origin, const LinePaint::Run& run) {
    const Underline& underline = *run.underline;
    QPen pen(underline.color.value_or(run.color), run.line_width);
    painter.setPen(pen);
    qreal y = origin.y() + run.underline_y;
    qreal left = origin.x() + run.left, right = origin.x() + run.right;
    if (!underline.wavy) {
        painter.drawLine(QPointF(left, y), QPointF(right, y));
        return;
    }
    QPainterPath wave(QPointF(left, y));
    const qreal period = 4, amplitude = 1;
    for (qreal x = left; x < right; x += period) {
        wave.quadTo(QPointF(x + period / 4, y - amplitude), QPointF(std::min(x + period / 2, right), y));
        if (x + period / 2 < right) {
            wave.quadTo(QPointF(x + 3 * period / 4, y + amplitude), QPointF(std::min(x + period, right), y));
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(wave);
    painter.restore();
}

}  // namespace

ShapedLine FontShaper::shape(std::string_view text, std::span<const TextRun> runs) const {
    Utf16Text utf16(text);
    QTextLayout layout(utf16.text, runs.empty() ? QFont() : runs.front().font);
    struct Span {
        int from, to;
        const TextRun* run;
    };
    std::vector<Span> spans;
    QList<QTextLayout::FormatRange> formats;
    std::size_t at = 0;
    for (const TextRun& run : runs) {
        int from = utf16.unit_at(at), to = utf16.unit_at(at + run.length);
        at += run.length;
        if (to <= from) continue;
        spans.push_back({from, to, &run});
        formats.append({from, to - from, char_format(run)});
    }
    layout.setFormats(formats);
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();

    ShapedLine shaped;
    shaped.text = std::string(text);
    auto paint = std::make_shared<LinePaint>();
    if (line.isValid()) {
        shaped.width = float(line.horizontalAdvance());
        for (int unit = 0; unit < utf16.text.size(); ++unit) {
            if (!layout.isValidCursorPosition(unit)) continue;
            std::size_t byte = utf16.byte_of_unit[std::size_t(unit)];
            if (!shaped.glyphs.empty() && shaped.glyphs.back().index == byte) continue;
            shaped.glyphs.push_back({byte, float(line.cursorToX(unit))});
        }
        std::sort(shaped.glyphs.begin(), shaped.glyphs.end(),
                  [](const GlyphEdge& a, const GlyphEdge& b) { return a.index < b.index; });

        paint->ascent = line.ascent();
        paint->height = line.height();
        for (const Span& span : spans) {
            qreal a = line.cursorToX(span.from), b = line.cursorToX(span.to);
            LinePaint::Run base;
            base.color = span.run->color;
            base.left = std::min(a, b);
            base.right = std::max(a, b);
            base.background = span.run->background;
            base.underline = span.run->underline;
            base.strikethrough = span.run->strikethrough;
            if (base.underline || base.strikethrough) {
                QFontMetricsF metrics(span.run->font);
                base.underline_y = line.ascent() + metrics.underlinePos();
                base.strikethrough_y = line.ascent() - metrics.strikeOutPos();
                base.line_width = std::max<qreal>(metrics.lineWidth(), 1);
            }
            QList<QGlyphRun> glyph_runs = layout.glyphRuns(span.from, span.to - span.from);
            if (glyph_runs.isEmpty()) glyph_runs.append(QGlyphRun());  // keeps the background and underline
            for (QGlyphRun& glyphs : glyph_runs) {
                LinePaint::Run run = base;
                run.glyphs = std::move(glyphs);
                paint->runs.push_back(std::move(run));
                base.background.reset();  // once per span
                base.underline.reset();
                base.strikethrough = false;
            }
        }
    }
    shaped.paint = std::move(paint);
    return shaped;
}

const Shaper& font_shaper() {
    static const FontShaper shaper;
    return shaper;
}

ShapedLine shape_label(const Shaper& shaper, const LabelStyle& style, std::string_view text,
                       std::span<const HighlightRange> highlights) {
    std::vector<TextRun> runs = split_highlight_runs(style, text.size(), highlights);
    return shaper.shape(text, runs);
}

void paint_shaped_line(QPainter& painter, QPointF origin, const ShapedLine& line) {
    const LinePaint* paint = line.paint.get();
    if (!paint) return;
    for (const LinePaint::Run& run : paint->runs) {
        if (run.background) {
            painter.fillRect(QRectF(origin.x() + run.left, origin.y(), run.right - run.left, paint->height),
                             *run.background);
        }
    }
    for (const LinePaint::Run& run : paint->runs) {
        if (run.glyphs.isEmpty()) continue;
        painter.setPen(run.color);
        painter.drawGlyphRun(origin, run.glyphs);
    }
    for (const LinePaint::Run& run : paint->runs) {
        if (run.underline) paint_underline(painter, origin, run);
        if (run.strikethrough) paint_strikethrough(painter, origin, run);
    }
}

}  // namespace tavrine::app::ui
