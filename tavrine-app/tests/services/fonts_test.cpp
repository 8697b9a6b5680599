#include "services/fonts.h"
#include "services/qstring_utf8.h"

#include <gtest/gtest.h>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

namespace tavrine::app {
namespace {

// The glyphs that laying out `text` in `font` draws.
QList<quint32> shaped_glyphs(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> glyphs;
    for (const QGlyphRun& run : layout.glyphRuns()) glyphs += run.glyphIndexes();
    return glyphs;
}

TEST(CodeFont, EmbeddedJetBrainsMonoIsRegistered) {
    QStringList families = register_fonts();
    EXPECT_TRUE(families.contains("JetBrains Mono")) << to_utf8(families.join(", "));
    EXPECT_EQ(register_fonts(), families);  // registered once

    QFont font = mono_font();
    EXPECT_EQ(font.families(), QStringList{"JetBrains Mono"});
    EXPECT_EQ(font.weight(), QFont::Normal);
    EXPECT_EQ(font.style(), QFont::StyleNormal);
    EXPECT_EQ(QFontInfo(font).family(), "JetBrains Mono");
}

TEST(CodeFont, NoLigatures) {
    register_fonts();
    QFont font = mono_font();
    font.setPixelSize(13);
    QFontMetricsF metrics(font);
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance("->"), 2 * metrics.horizontalAdvance("-"));
    // The font has ligatures for these pairs: laid out without shaping they keep one glyph per character,
    // the same glyphs that the characters map to on their own.
    QRawFont raw = QRawFont::fromFont(font);
    for (const char* text : {"->", "!=", "=>", "<=", "www", "fi"}) {
        QString s = QString::fromLatin1(text);
        EXPECT_EQ(shaped_glyphs(font, s), raw.glyphIndexesForString(s)) << text;
    }
}

}  // namespace
}  // namespace tavrine::app
