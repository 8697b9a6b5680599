// The one crossing between our UTF-8 `std::string` text and Qt's `QString`. On the way in every byte
// that is not part of a well-formed UTF-8 sequence becomes one U+FFFD and a leading byte order mark
// stays a character, so that byte and UTF-16 offsets map one to one (`Utf16Index`); the way out always
// gives UTF-8.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace tavrine::app {

[[nodiscard]] inline QString to_qstring(std::string_view utf8) {
    // Qt drops a byte order mark at the start; text we show or edit keeps every character.
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (utf8.starts_with(BOM)) {
        utf8.remove_prefix(BOM.size());
        return QChar(0xFEFF) + QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

[[nodiscard]] inline std::string to_utf8(const QString& text) { return text.toStdString(); }

}  // namespace tavrine::app
