// The panel's colour roles, by the names its rows speak of, taken from the active palette at each paint.
#pragma once

#include <QColor>

#include "services/theme.h"

namespace tavrine::app::settings::colors {

inline const QColor& background() { return palette().background; }
inline const QColor& secondary_background() { return palette().panel; }
inline const QColor& dialog_background() { return palette().raised; }
inline const QColor& raised_surface() { return palette().popover; }
inline const QColor& hover() { return palette().hover; }
inline const QColor& divider() { return palette().border; }
inline const QColor& border() { return palette().border_strong; }
inline const QColor& text() { return palette().text; }
inline const QColor& muted() { return palette().text_muted; }
inline const QColor& faint() { return palette().text_faint; }
inline const QColor& accent() { return palette().accent; }
inline const QColor& scrim() { return palette().scrim; }
inline const QColor& error() { return palette().severity_critical; }

}  // namespace tavrine::app::settings::colors
