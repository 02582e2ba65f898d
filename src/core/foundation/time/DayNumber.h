#pragma once

// Day numbers: a calendar day as the integer year * 10000 + month * 100 + day
// (5 January 2024 is 20240105), the form in which documents keep their dates.
// A number is taken apart with integer division: year = n / 10000,
// month = (n / 100) % 100, day = n % 100. In the document model 0 and
// negative numbers stand for "no date".
//
// Two conversions to an instant exist and both are kept: the document model's
// dateFromDayNumber() gives 12:00 of the day (so that the day survives a
// shift of a few hours between zones), the older fromDays()/dateFromDays()
// and VavDays::date() give 00:00. mxDayNumber() ignores the time of day, so
// both map back to the same number in the same calendar.
//
// Every function makes its calendar anew and may be called from any thread.

#include "core/foundation/time/DateCalendar.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <optional>

namespace kelvara {

// Year, month and day of `date` in `calendar` as a day number; 0 for an
// invalid date.
qint64 mxDayNumber(const QDateTime &date, const Calendar &calendar);

// 12:00:00 of that day in `calendar`. Nothing for no number, a number below 1
// or a year part below 1001; out-of-range month and day parts carry over
// (20240230 is 1 March 2024).
std::optional<QDateTime> dateFromDayNumber(std::optional<qint64> dayNumber, const Calendar &calendar);

// The day number of a strict "yyyy-MM-dd" text (blanks and tabs around it are
// ignored, a line break is not): exactly 4, 2 and 2 digits, a real day of the
// Gregorian calendar, no carrying (2023-02-29 is refused).
std::optional<qint64> dayNumberFromISODate(const QString &text);

// The older forms, in the current calendar.
// The day number of `date`; 0 for an invalid date.
qint64 days(const QDateTime &date);
// 00:00:00 of that day, the number's parts unchecked and carried leniently
// (0 is a day far in the past); invalid only when ICU has no such instant.
QDateTime fromDays(qint64 dayNumber);
// The same; when a positive number has no instant, logs "Invalid date: <n>"
// at error level and gives nothing.
std::optional<QDateTime> dateFromDays(qint64 dayNumber);

// One day number as a value. Equal to another VavDays, or to an instant on
// the same day (in the current calendar), with the same number.
//
// A plain value: copy it and pass it between threads freely. Comparing with
// an instant reads the instant's day in the current calendar.
class VavDays
{
public:
    explicit VavDays(qint64 days = 0) : m_days(days) {}
    // The instant's day; an invalid instant gives 0.
    explicit VavDays(const QDateTime &date) : m_days(date.isValid() ? kelvara::days(date) : 0) {}
    // Nothing for an invalid instant.
    static std::optional<VavDays> daysFromDate(const QDateTime &date);

    qint64 days() const { return m_days; }
    // 00:00 of the day in the current calendar (fromDays()).
    QDateTime date() const { return fromDays(m_days); }

    friend bool operator==(const VavDays &, const VavDays &) = default;
    friend bool operator==(const VavDays &value, const QDateTime &date)
    {
        return date.isValid() && kelvara::days(date) == value.m_days;
    }

private:
    qint64 m_days;
};

} // namespace kelvara

// Carried in QVariant by the JSON conversion, which writes it as its number.
Q_DECLARE_METATYPE(kelvara::VavDays)
