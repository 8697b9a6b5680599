// The code font: JetBrains Mono (Regular and Bold), built into the program and registered with Qt at
// start-up. Code and commit ids use it; the interface text uses the system's font, `interface_font`.
#pragma once

#include <QFont>
#include <QStringList>

namespace tavrine::app {

inline constexpr const char* MONO_FAMILY = "JetBrains Mono";

// Registers the embedded faces with the application's font database (once; later calls repeat the
// first answer). Gives the families registered, empty when the faces could not be loaded (the launch
// stops then: nothing can draw code without them). Needs the QGuiApplication.
QStringList register_fonts();

// "JetBrains Mono" at normal weight and style, no fallback families, and no shaping, so that "->" or
// "!=" never turn into ligatures. Callers set the size.
[[nodiscard]] QFont mono_font();

// The interface's font (the system's) at a size in pixels, fractions kept.
[[nodiscard]] QFont interface_font(qreal pixels, int weight = QFont::Normal);

}  // namespace tavrine::app
