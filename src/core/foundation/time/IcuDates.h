#pragma once

// The ICU side of the date helpers: conversions between Qt and ICU values and
// the factories for calendars and formatters. Only the foundation library's
// own date files (and their tests) include this header; everything else sees Qt types, so ICU
// stays a private dependency.
//
// Threading: ICU calendars and formatters are not safe to share between
// threads while one of them parses or changes a setting. Every object these
// factories make belongs to its caller; the few that live longer are
// thread_local in the file that uses them.

#include "core/foundation/time/DateCalendar.h"

#include <QDateTime>
#include <QString>

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>

namespace kelvara::icudates {

// Milliseconds since 1970 UTC, as ICU counts them. Qt keeps whole
// milliseconds, so nothing is lost in either direction.
inline UDate toUDate(const QDateTime &instant) { return static_cast<UDate>(instant.toMSecsSinceEpoch()); }
QDateTime fromUDate(UDate millis); // cut to whole milliseconds, never rounded

icu::UnicodeString toUnicode(const QString &text);
QString fromUnicode(const icu::UnicodeString &text);

// The zone a kelvara::Calendar stands for: its own, or the process's default.
std::unique_ptr<icu::TimeZone> makeTimeZone(const Calendar &calendar);

// A lenient Gregorian calendar (Julian before 15 October 1582, out-of-range
// fields carried into the next unit) with the calendar's zone and the
// default locale's week rules. Never null.
std::unique_ptr<icu::Calendar> makeCalendar(const Calendar &calendar = Calendar::current());

// A formatter for `pattern` in `localeId` ("en_US", "en_US_POSIX", ...).
// `zone` null means the process's default zone at this moment. Parsing is
// strict (not lenient), as the patterns are fixed formats. Null when ICU
// refuses the pattern.
std::unique_ptr<icu::SimpleDateFormat> makeFormatter(const QString &pattern, const char *localeId,
                                                     const icu::TimeZone *zone = nullptr);

// Parses the whole of `text` with `formatter`; a text that the pattern only
// partly covers is refused.
std::optional<QDateTime> parseWhole(const icu::SimpleDateFormat &formatter, const icu::UnicodeString &text);

// Calendar fields as plain numbers, month 1-12; the year is the extended
// year (1 BC is 0, 2 BC is -1), the same as the year of the common era from
// year 1 on.
struct Fields
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

Fields fieldsOf(icu::Calendar &calendar, const QDateTime &instant);

// The instant of these fields in the calendar, carrying out-of-range values
// when the calendar is lenient. Nothing when ICU cannot compute it: a year
// beyond 5,000,000 either way, any other field beyond 1,000,000 either way,
// or a strict calendar with an invalid field.
std::optional<QDateTime> instantOf(icu::Calendar &calendar, const Fields &fields);

} // namespace kelvara::icudates
