#include "services/fonts.h"

#include <QFontDatabase>

#include <cstdio>

// The resource compiler's registration of fonts.qrc; a static library needs it called explicitly.
static void init_font_resources() { Q_INIT_RESOURCE(fonts); }

namespace tavrine::app {

QStringList register_fonts() {
    static const QStringList families = [] {
        init_font_resources();
        QStringList found;
        for (const char* style : {"Regular", "Bold"}) {
            QString path = QStringLiteral(":/fonts/JetBrainsMono-%1.ttf").arg(QLatin1String(style));
            int id = QFontDatabase::addApplicationFont(path);
            if (id < 0) {
                std::fprintf(stderr, "tavrine: couldn't load the font %s\n", qPrintable(path));
                continue;
            }
            for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
                if (!found.contains(family)) found << family;
            }
        }
        return found;
    }();
    return families;
}

QFont mono_font() {
    QFont font;
    font.setFamilies({QString::fromLatin1(MONO_FAMILY)});
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    font.setFixedPitch(true);
    // Without shaping there are no contextual alternates, hence no ligatures.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QFont interface_font(qreal pixels, int weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pixels * 72.0 / 96.0);  // Qt's fonts are sized in points at 96 dots per inch
    font.setWeight(QFont::Weight(weight));
    return font;
}

}  // namespace tavrine::app
