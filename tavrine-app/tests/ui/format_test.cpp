/*
 * Pins down the text the interface shows for times, dates and labels. Relative times fall back to
 * calendar dates when they lie too far back or ahead, so the first two tests meet in the same date
 * format. Git's own date strings are rewritten when they have the expected shape and returned
 * unchanged otherwise. The last test covers labels, where characters that are invisible or reorder
 * text are replaced by visible ones.
 */
#include "ui/format.h"
#include "services/qstring_utf8.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrine::app::ui {
namespace {

// Turns the result into UTF-8 so that it compares with the std::string tables and prints readably
// on failure.
std::string str(const QString& s) { return to_utf8(s); }

TEST(RelativeTime, Boundaries) {
    const int64_t now = 1'767'600'000;  // 5 Jan 2026, 08:00 UTC
    // Units are cut off, not rounded: 3'599 s is 59m. A month counts as 30 days and dates begin at
    // 365 days, so 31'535'999 / 2'592'000 gives 12mo just before the switch.
    struct Case {
        int64_t delta;
        std::string span;
    } cases[] = {
        {0, "just now"},     {59, "just now"},     {-60, "just now"},  // a minute ahead still counts as now
        {60, "1m"},          {3'599, "59m"},       {3'600, "1h"},
        {86'399, "23h"},     {86'400, "1d"},       {2'591'999, "29d"},
        {2'592'000, "1mo"},  {31'535'999, "12mo"}, {31'536'000, "5 Jan 2025"},
        {-61, "5 Jan 2026"},
    };
    for (const auto& c : cases) {
        // The time is formed as now minus delta, so a negative delta lies in the future. At -61 it
        // is past the minute of tolerance and shows as a date.
        EXPECT_EQ(str(relative_time(now - c.delta, now, TimeForm::Span)), c.span) << c.delta;
    }
    EXPECT_EQ(str(relative_time(now - 300, now, TimeForm::Ago)), "5m ago");
    EXPECT_EQ(str(relative_time(now - 3 * 3'600, now, TimeForm::Ago)), "3h ago");
    EXPECT_EQ(str(relative_time(now - 30, now, TimeForm::Ago)), "just now");
    EXPECT_EQ(str(relative_time(now - 31'536'000, now, TimeForm::Ago)), "5 Jan 2025");
    // Times so far apart that their difference overflows are dates, not a crash.
    constexpr int64_t min = std::numeric_limits<int64_t>::min(), max = std::numeric_limits<int64_t>::max();
    // max - min does not fit in int64_t, and signed overflow is undefined behaviour, so the
    // distance cannot be found by plain subtraction.
    EXPECT_EQ(relative_time(min, max, TimeForm::Ago), format_date(min, DateForm::Date));
    EXPECT_EQ(relative_time(max, min, TimeForm::Ago), format_date(max, DateForm::Date));
}

TEST(FormatDate, CalendarEdges) {
    // Negative times must round down to the day before: -1 is 23:59 on 31 Dec 1969, whereas
    // division that truncates towards zero would land on day 0.
    struct Case {
        int64_t time;
        DateForm form;
        std::string expected;
    } cases[] = {
        {0, DateForm::DateTime, "1 Jan 1970, 00:00 UTC"},
        {-1, DateForm::DateTime, "31 Dec 1969, 23:59 UTC"},
        {951'782'400, DateForm::Date, "29 Feb 2000"},
        {951'782'400 - 1, DateForm::DateTime, "28 Feb 2000, 23:59 UTC"},
        {1'767'603'900, DateForm::DateTime, "5 Jan 2026, 09:05 UTC"},
        {4'107'542'400, DateForm::Date, "1 Mar 2100"},     // 2100 is no leap year
        {253'402'300'800, DateForm::Date, "1 Jan 10000"},  // no group separator in the year
        {-62'167'219'200, DateForm::Date, "1 Jan 0"},      // the year before 1 CE
        {-62'167'219'201, DateForm::DateTime, "31 Dec -1, 23:59 UTC"},
        {-62'198'755'200, DateForm::Date, "1 Jan -1"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(format_date(c.time, c.form)), c.expected) << c.time;
    // The extremes of the range still give a date with a whole year.
    EXPECT_EQ(str(format_date(std::numeric_limits<int64_t>::max(), DateForm::DateTime)),
              "4 Dec 292277026596, 15:30 UTC");
    EXPECT_EQ(str(format_date(std::numeric_limits<int64_t>::min(), DateForm::DateTime)),
              "27 Jan -292277022657, 08:29 UTC");
    // The parts are put together as given, with no check that the day exists in the month.
    EXPECT_EQ(str(date_from_parts(45, 1, "2026")), "45 Jan 2026");
}

TEST(DateTimeLabel, GitDatesAndEverythingElse) {
    // The input splits at whitespace into date, time and offset. The time is cut to its first five
    // bytes, and the offset must be five bytes, split after the third: +0100 becomes +01:00. In
    // "+0é1" that split falls inside the two-byte é, so the text stays as it was.
    struct Case {
        std::string_view input;
        std::string expected;
    } cases[] = {
        {"2026-01-05 12:34:56 +0100", "5 Jan 2026, 12:34 +01:00"},
        {"2026-12-31 23:59:00 -0730", "31 Dec 2026, 23:59 -07:30"},
        {"  2026-01-05\t12:34:56\u2003+0100 ", "5 Jan 2026, 12:34 +01:00"},  // any Unicode whitespace
        {"2026-01-45 12:34:56 +0100", "45 Jan 2026, 12:34 +01:00"},          // the day is not checked
        {"2026-+01-05 12:34:56 +0100", "5 Jan 2026, 12:34 +01:00"},
        {"2026-01-05-extra 12:34 +0100", "5 Jan 2026, 12:34 +01:00"},
        // Unchanged:
        {"2026-13-05 12:34:56 +0100", "2026-13-05 12:34:56 +0100"},
        {"2026-00-05 12:34:56 +0100", "2026-00-05 12:34:56 +0100"},
        {"2026-01-05 12:34:56", "2026-01-05 12:34:56"},
        {"2026-01-05 12:34:56 +01:00", "2026-01-05 12:34:56 +01:00"},
        {"2026-01-05 12:3 +0100", "2026-01-05 12:3 +0100"},
        {"2026-01 12:34:56 +0100", "2026-01 12:34:56 +0100"},
        {"2026-x1-05 12:34:56 +0100", "2026-x1-05 12:34:56 +0100"},
        {"2026-01-05 12:3é:56 +0100", "2026-01-05 12:3é:56 +0100"},  // no character boundary after 5 bytes
        {"2026-01-05 12:34:56 +0é1", "2026-01-05 12:34:56 +0é1"},
        {"yesterday", "yesterday"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(str(date_time_label(c.input)), c.expected) << c.input;
}

TEST(SanitizeLabel, ControlCharactersBecomeVisible) {
    // Most C0 controls map to U+2400 plus their code, so ESC, 0x1b, becomes U+241B. Tab and
    // newline have symbols of their own, DEL becomes U+2421, and C1 controls become U+FFFD.
    struct Case {
        QString input;
        QString expected;
    } cases[] = {
        {QString("a\tb"), QString("a\u21e5b")},
        {QString("line\nnext"), QString("line\u2424next")},
        {QString("cr\r"), QString("cr\u240d")},
        {QString(QChar(0)) + "x", QString("\u2400x")},
        {QString("\x1b[0m"), QString("\u241b[0m")},
        {QString("del\x7f"), QString("del\u2421")},
        {QString("c1\u0085\u009f"), QString("c1\ufffd\ufffd")},
        // Bidi embeddings, overrides and isolates could make a label read backwards.
        {QString("fix\u202e)txt.exe"), QString("fix\ufffd)txt.exe")},
        {QString("\u202a\u202b\u202c\u202d"), QString("\ufffd\ufffd\ufffd\ufffd")},
        {QString("\u2066a\u2067b\u2068c\u2069"), QString("\ufffda\ufffdb\ufffdc\ufffd")},
        // Their neighbours are ordinary text: the marks LRM/RLM, U+2029 and U+206A stay.
        {QString("\u200e\u200f\u2029\u206a"), QString("\u200e\u200f\u2029\u206a")},
        {QString("\u00a0keeps é and 𝄞"), QString("\u00a0keeps é and 𝄞")},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_label(c.input), c.expected) << to_utf8(c.input);

    // Nothing to replace: the very same string comes back, without a copy.
    QString clean = QStringLiteral("feature/login — ok");
    // A QStringLiteral points at static data. Detaching gives the string a buffer of its own, so
    // the pointer comparison below tests sharing of an ordinary string.
    clean.detach();
    QString same = sanitize_label(clean);
    // constData never detaches, whereas data() on a non-const string could copy the shared buffer
    // and spoil the comparison.
    EXPECT_EQ(same.constData(), clean.constData());
    QString dirty = QStringLiteral("a\tb");
    dirty.detach();
    EXPECT_NE(sanitize_label(dirty).constData(), dirty.constData());
    EXPECT_EQ(dirty, QStringLiteral("a\tb"));  // the input is untouched
}

}  // namespace
}  // namespace tavrine::app::ui
