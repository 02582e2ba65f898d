#pragma once

// Calendar arithmetic on instants: components, day, week, month and year
// bounds, construction from year-month-day, and the working-day and weekday
// reminders. Instants are QDateTime (returned in UTC); every local clock time
// here is that of a lenient Gregorian calendar in the process's default time
// zone (ICU's), unless a function takes a Calendar. Out-of-range components
// carry into the next unit (day 32 is the 1st of the next month, month 13
// January of the next year, hour -24 the day before).
//
// Every function makes its calendar anew, so all may be called from any thread.

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

namespace kelvara {

// Which calendar a date operation works in: always Gregorian with lenient
// carrying, in one time zone, with the default locale's week rules.
//
// A plain value: copy it, compare it, pass it between threads. The current
// calendar names no zone of its own and follows the process's default zone at
// the moment of use.
class Calendar
{
public:
    // The user's calendar: the default time zone and locale.
    static Calendar current();
    // The same rules in the zone with this IANA id ("Europe/Berlin", "UTC").
    static Calendar inTimeZone(const QByteArray &ianaId);

    // Empty for the current calendar.
    QByteArray timeZoneId() const { return m_timeZoneId; }
    // 1 = Sunday ... 7 = Saturday, from the default locale.
    int firstWeekday() const;

    friend bool operator==(const Calendar &, const Calendar &) = default;

private:
    explicit Calendar(QByteArray timeZoneId) : m_timeZoneId(std::move(timeZoneId)) {}

    QByteArray m_timeZoneId;
};

// The names `weekStart` may hold in the user defaults, in weekday order
// (position 1 = Sunday). "thuesday" is the stored spelling of Tuesday.
const QStringList &weekStartNames();

// Comparison and components, in the current calendar.
// True when `date`'s whole seconds since 1970 exceed `other`'s. An invalid
// `other` is logged as a failed check and counts as 0 seconds.
bool laterThan(const QDateTime &date, const QDateTime &other);
// Whole days from `other`'s day start to `date`'s (negative when `date` is
// earlier); 0 when `other` is invalid.
qint64 daysSince(const QDateTime &date, const QDateTime &other);
bool isToday(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTimeUtc());
bool isYesterday(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTimeUtc());
int yearOfCommonEra(const QDateTime &date);
int monthOfYear(const QDateTime &date); // 1-12
int dayOfMonth(const QDateTime &date);
int dayOfWeek(const QDateTime &date); // 1 = Sunday
int weekOfYear(const QDateTime &date);
int secondOfMinute(const QDateTime &date);
// The date cut to whole seconds (rounded down, also before 1970).
QDateTime canonicalDate(const QDateTime &date);
Calendar currentCalendar();
// The week's first day chosen by the user (`weekStart` in the user
// defaults), 1 = Sunday; the current calendar's first weekday when the key is
// missing or holds no known name.
int weekStartDay();

// Ranges and construction, in the current calendar.
QDateTime dayStart(const QDateTime &date);   // 00:00:00
QDateTime dayEnd(const QDateTime &date);     // 23:59:59
QDateTime dayKelvara(const QDateTime &date); // 12:00:01
QDateTime yesterdayStart(const QDateTime &date); // dayStart minus 24 hours (not one calendar day)
QDateTime hourStart(const QDateTime &date);
QDateTime minuteStart(const QDateTime &date);
QDateTime minuteEnd(const QDateTime &date); // the next whole minute unless the second is 0
QDateTime last5minutes(const QDateTime &date);
QDateTime next5minutes(const QDateTime &date);
QDateTime weekStart(const QDateTime &date); // by the current calendar's first weekday
QDateTime weekEnd(const QDateTime &date);   // the week's last second
QDateTime monthStart(const QDateTime &date);
QDateTime monthEnd(const QDateTime &date); // the last day at 23:59:59
QDateTime yearStart(const QDateTime &date);
QDateTime yearEnd(const QDateTime &date); // 31 December 23:59:59
// Years, then months (kept to the last day of a shorter month), then days.
QDateTime dateByAddingDays(const QDateTime &date, int days, int months, int years);
QDateTime dateByAddingMonths(const QDateTime &date, int months);
QDateTime dateWithYear(int year, int month, int day); // 00:00:00, carried leniently
QDateTime dateWithStartOfYear(int year, int month);
QDateTime dateWithStartOfYear(int year);

// Reminders. `weekday` 1 = Sunday; `hourOfDay` 0-23.
// The next day on that weekday (today when `date` falls on it, even when the
// hour has passed) at hourOfDay:00:00.
QDateTime nextWeekDay(const QDateTime &date, int weekday, int hourOfDay);
// The last Monday-to-Friday day of `date`'s month at hourOfDay:00:00; the
// next month's once that day is over (by `now`).
QDateTime lastWorkingDayInMonthWithHourOfDay(const QDateTime &date, int hourOfDay,
                                             const QDateTime &now = QDateTime::currentDateTimeUtc());
// The first Monday-to-Friday day of `date`'s month at hourOfDay:00:00; the
// next month's from 00:00 of that day on (by `now`).
QDateTime firstWorkingDayInMonthWithHourOfDay(const QDateTime &date, int hourOfDay,
                                              const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace kelvara
