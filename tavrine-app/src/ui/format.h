// Times, dates and labels as the views show them: relative times ("5m ago"), dates in UTC ("5 Jan 2026,
// 09:05 UTC"), git's dates as labels, and control characters made visible. Pure functions of their
// arguments and the interface texts, cheap enough for every visible row on every frame.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrine::app::ui {

enum class TimeForm { Ago, Span };       // "5m ago" or "5m"
enum class DateForm { Date, DateTime };  // "5 Jan 2026" or "5 Jan 2026, 09:05 UTC"

// The time since `time` at `now` (Unix seconds): "just now" under a minute (and up to a minute ahead),
// then minutes, hours, days and months of 30 days; the date when a year or more has passed, or when the
// time lies more than a minute ahead.
[[nodiscard]] QString relative_time(int64_t time, int64_t now, TimeForm form);

// The date of a Unix time in UTC, in the proleptic Gregorian calendar, for any year (negative years keep
// their minus sign, long years have no group separator).
[[nodiscard]] QString format_date(int64_t time, DateForm form);

// The date text for a day and a month (1 to 12) and a year given as text.
[[nodiscard]] QString date_from_parts(int64_t day, int64_t month, std::string_view year);

// Git's date "2026-01-05 12:34:56 +0100" as "5 Jan 2026, 12:34 +01:00"; any other text comes back as it is.
[[nodiscard]] QString date_time_label(std::string_view text);

// The label with control characters replaced by visible ones: tab U+21E5, line feed U+2424, the other
// C0 controls their control pictures (U+2400 + code), delete U+2421, the C1 controls and the bidi
// embeddings, overrides and isolates (U+202A-202E, U+2066-2069) U+FFFD. A text with nothing to replace
// comes back as the same string, not a copy.
[[nodiscard]] QString sanitize_label(const QString& text);
// The same for UTF-8 text from outside (bytes that are not UTF-8 become U+FFFD); plain ASCII without
// control characters comes back as it is, without the round trip through UTF-16.
[[nodiscard]] std::string sanitized(std::string_view text);

}  // namespace tavrine::app::ui
