/*
 * Builds the texts shown for times, dates and labels, keeping no state between calls. A Unix time
 * passes through floor_div and civil_from_days to a day, month and year, which date_from_parts
 * puts into the translated date; git's date text is split and checked instead and joins that path
 * at the end. Input that does not fit yields a plain date or the unchanged text rather than an
 * error. Labels take a separate path, where sanitized converts UTF-8 around sanitize_label.
 */
#include "ui/format.h"

#include "services/qstring_utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "services/i18n.h"
#include "text/text.h"

namespace tavrine::app::ui {

namespace {

// A month is 30 days and a year 365, so 360 to 364 days still read as 12 months before
// relative_time switches to the date.
constexpr int64_t MINUTE = 60, HOUR = 3'600, DAY = 86'400, MONTH = 2'592'000, YEAR = 31'536'000;

// Rounds towards minus infinity, where C++ division rounds towards zero: floor_div(-1, DAY) is -1,
// so the last second before 1970 falls on the day before. `b` must not be zero.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct CivilDate {
    int64_t year, month, day;
};

// Days since 1970-01-01 to a civil date, by 400-year eras.
CivilDate civil_from_days(int64_t days) {
    // Counts from 1 March of year 0, so the leap day comes last in its year. Day 20,458 gives z =
    // 739,926, era 5 and doe 9,441.
    int64_t z = days + 719'468;
    int64_t era = floor_div(z, 146'097);
    int64_t doe = z - era * 146'097;
    // Takes out the leap days before dividing by 365, which keeps yoe in 0 to 399: (9,441 - 6) /
    // 365 = 25.
    int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, in runs of 153 days per five months: doy 310 gives mp 10, then
    // day 5 and month 1.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, so they need one more:
    // 25 + 2,000 + 1 = 2026.
    int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

QString two_digits(int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Accepts the text only when all of it is a number that fits. from_chars takes no plus sign, so
// one is removed first; "05" gives 5, "5x" nothing.
std::optional<int64_t> parse_int(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s == "-") return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Pieces of `text` between runs of Unicode whitespace.
std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> parts;
    int32_t start = -1;
    for (int32_t i = 0, n = static_cast<int32_t>(text.size()); i < n;) {
        int32_t at = i;
        UChar32 c;
        // Moves i past the character and sets c negative for malformed bytes, which then count as
        // part of a piece.
        U8_NEXT(text.data(), i, n, c);
        bool space = c >= 0 && u_isUWhiteSpace(c);
        if (space && start >= 0) {
            parts.push_back(text.substr(start, at - start));
            start = -1;
        } else if (!space && start < 0) {
            start = at;
        }
    }
    if (start >= 0) parts.push_back(text.substr(start));
    return parts;
}

// False when a cut after `bytes` would fall inside a UTF-8 character or past the end.
bool boundary_after(std::string_view s, std::size_t bytes) {
    return bytes == s.size() || (bytes < s.size() && !U8_IS_TRAIL(static_cast<uint8_t>(s[bytes])));
}

}  // namespace

QString relative_time(int64_t time, int64_t now, TimeForm form) {
    int64_t delta = 0;
    // A difference that overflows is treated as out of range, so extreme times never show a
    // wrapped count.
    if (__builtin_sub_overflow(now, time, &delta) || delta < -MINUTE || delta >= YEAR) {
        return format_date(time, DateForm::Date);
    }
    if (delta < MINUTE) return tq("time-just-now");
    const char* unit = "months";
    int64_t count = delta / MONTH;
    if (delta < HOUR) {
        unit = "minutes", count = delta / MINUTE;
    } else if (delta < DAY) {
        unit = "hours", count = delta / HOUR;
    } else if (delta < MONTH) {
        unit = "days", count = delta / DAY;
    }
    return tq(form == TimeForm::Ago ? "time-ago" : "time-span", {{"count", count}, {"unit", unit}});
}

QString date_from_parts(int64_t day, int64_t month, std::string_view year) {
    return tq("date", {{"day", day}, {"month", month}, {"year", year}});
}

QString format_date(int64_t time, DateForm form) {
    // Floored, so seconds stays in 0 to 86,399 before 1970 too: -60 gives day -1 and 23:59.
    int64_t days = floor_div(time, DAY);
    int64_t seconds = time - days * DAY;
    CivilDate date = civil_from_days(days);
    QString text = date_from_parts(date.day, date.month, std::to_string(date.year));
    if (form == DateForm::Date) return text;
    QString clock =
        two_digits(seconds / HOUR) + ':' + two_digits(seconds % HOUR / MINUTE) + QStringLiteral(" UTC");
    return tq("date-time", {{"date", to_utf8(text)}, {"time", to_utf8(clock)}});
}

QString date_time_label(std::string_view text) {
    auto unchanged = [&] { return to_qstring(text); };
    auto parts = split_whitespace(text);
    if (parts.size() != 3) return unchanged();
    std::string_view date = parts[0], time = parts[1], zone = parts[2];
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        std::size_t dash = date.find('-', start);
        pieces.push_back(
            date.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    if (pieces.size() < 3) return unchanged();
    auto month = parse_int(pieces[1]);
    auto day = parse_int(pieces[2]);
    if (!month || !day || *month < 1 || *month > 12) return unchanged();
    if (time.size() < 5 || !boundary_after(time, 5)) return unchanged();
    // The zone is cut after its third byte, "+0100" into "+01" and "00", so no character may
    // straddle that cut.
    if (zone.size() != 5 || !boundary_after(zone, 3)) return unchanged();
    std::string clock = std::string(time.substr(0, 5)) + " " + std::string(zone.substr(0, 3)) + ":" +
                        std::string(zone.substr(3, 2));
    return tq("date-time", {{"date", to_utf8(date_from_parts(*day, *month, pieces[0]))}, {"time", clock}});
}

QString sanitize_label(const QString& text) {
    // Returns 0 for a character to keep; that value is free as a marker because NUL itself maps to
    // U+2400.
    auto replacement = [](char16_t c) -> char16_t {
        if (c == 0x09) return 0x21E5;
        if (c == 0x0A) return 0x2424;
        if (c < 0x20) return static_cast<char16_t>(0x2400 + c);
        if (c == 0x7F) return 0x2421;
        if (c >= 0x80 && c <= 0x9F) return 0xFFFD;
        // Embeddings, overrides and isolates reorder the text around them: a branch name or a commit
        // subject could make a label read as something else, so they show as what they are not.
        if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return 0xFFFD;
        return 0;
    };
    qsizetype first = 0;
    const QChar* data = text.constData();
    for (; first < text.size(); ++first) {
        if (replacement(data[first].unicode())) break;
    }
    if (first == text.size()) return text;
    QString out = text;
    // data() detaches the copy from `text`. Each replacement is one UTF-16 unit for one, so length
    // and positions stay the same.
    QChar* chars = out.data();
    for (qsizetype i = first; i < out.size(); ++i) {
        if (char16_t r = replacement(chars[i].unicode())) chars[i] = QChar(r);
    }
    return out;
}

std::string sanitized(std::string_view text) {
    bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b < 0x7f;
    });
    if (plain) return std::string(text);
    return to_utf8(sanitize_label(to_qstring(text::lossy_utf8(text))));
}

}  // namespace tavrine::app::ui
