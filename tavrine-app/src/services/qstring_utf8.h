// The one crossing between our UTF-8 `std::string` text and Qt's `QString`. Bytes that are not UTF-8
// become U+FFFD on the way in; the way out always gives UTF-8.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace tavrine::app {

[[nodiscard]] inline QString to_qstring(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

[[nodiscard]] inline std::string to_utf8(const QString& text) { return text.toStdString(); }

}  // namespace tavrine::app
