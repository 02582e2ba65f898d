/*
 * Converts between instants and calendar days packed into one integer. Going to a number, the
 * date's fields are read in a calendar and combined; going back, partsOf() splits the number and
 * instantOfDay() has a lenient calendar build the instant, at noon for dateFromDayNumber() and at
 * midnight for fromDays(). Only the ISO text reader switches its calendar to strict.
 */
#include "core/foundation/time/DayNumber.h"

#include "core/foundation/time/IcuDates.h"
#include "core/foundation/logging/MxLogger.h"

#include <QStringList>

#include <limits>

namespace kelvara {

namespace {

constexpr qint64 kFirstAcceptedYear = 1001;

struct DayParts
{
    qint64 year;
    qint64 month;
    qint64 day;
};

DayParts partsOf(qint64 dayNumber)
{
    return {dayNumber / 10000, (dayNumber / 100) % 100, dayNumber % 100};
}

// The instant of that day at `hour` in `calendar`, carried leniently; nothing
// when the year does not fit a calendar field or ICU has no such instant.
std::optional<QDateTime> instantOfDay(qint64 dayNumber, int hour, const Calendar &calendar)
{
    const DayParts parts = partsOf(dayNumber);
    // Checked before the cast to int, which would cut a huge year to a wrong one; month and day
    // come from % 100 and stay within -99 to 99. The lenient calendar then carries: 20241301 is 1
    // January 2025, 20240005 is 5 December 2023.
    if (parts.year > std::numeric_limits<int32_t>::max() || parts.year < std::numeric_limits<int32_t>::min())
        return std::nullopt;
    const auto icuCalendar = icudates::makeCalendar(calendar);
    return icudates::instantOf(*icuCalendar, {.year = static_cast<int>(parts.year),
                                              .month = static_cast<int>(parts.month),
                                              .day = static_cast<int>(parts.day),
                                              .hour = hour});
}

// Blanks and tabs, not line breaks: Unicode space separators and U+0009.
bool isTrimmedSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedOfSpaces(QStringView text)
{
    while (!text.isEmpty() && isTrimmedSpace(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isTrimmedSpace(text.back()))
        text.chop(1);
    return text;
}

// A decimal integer: an optional "+" or "-", then ASCII digits only (no
// blanks, which the length checks count as characters).
std::optional<int> readInteger(QStringView piece)
{
    bool negative = false;
    if (!piece.isEmpty() && (piece.front() == u'+' || piece.front() == u'-')) {
        negative = piece.front() == u'-';
        piece = piece.mid(1);
    }
    if (piece.isEmpty())
        return std::nullopt;
    // No overflow check here: the caller allows at most four characters.
    int value = 0;
    for (const QChar c : piece) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return negative ? -value : value;
}

} // namespace

qint64 mxDayNumber(const QDateTime &date, const Calendar &calendar)
{
    if (!date.isValid())
        return 0;
    const auto icuCalendar = icudates::makeCalendar(calendar);
    const icudates::Fields fields = icudates::fieldsOf(*icuCalendar, date);
    // Widened first, as year * 10000 leaves the int range for years above 214748.
    return qint64(fields.year) * 10000 + fields.month * 100 + fields.day;
}

std::optional<QDateTime> dateFromDayNumber(std::optional<qint64> dayNumber, const Calendar &calendar)
{
    if (!dayNumber || *dayNumber < 1)
        return std::nullopt;
    // Also turns away short numbers such as 240105, whose year part is 24.
    if (partsOf(*dayNumber).year < kFirstAcceptedYear)
        return std::nullopt;
    return instantOfDay(*dayNumber, 12, calendar);
}

std::optional<qint64> dayNumberFromISODate(const QString &text)
{
    // Empty parts are kept so that a stray dash changes the count: "2024-01-05-" has four pieces
    // and is refused.
    const QList<QStringView> pieces = trimmedOfSpaces(text).split(u'-', Qt::KeepEmptyParts);
    if (pieces.size() != 3 || pieces[0].size() != 4 || pieces[1].size() != 2 || pieces[2].size() != 2)
        return std::nullopt;
    const std::optional<int> year = readInteger(pieces[0]);
    const std::optional<int> month = readInteger(pieces[1]);
    const std::optional<int> day = readInteger(pieces[2]);
    if (!year || !month || !day)
        return std::nullopt;

    // A strict calendar refuses what the lenient one would carry over.
    const auto calendar = icudates::makeCalendar(Calendar::inTimeZone("UTC"));
    // Must be set before instantOf() computes the time. It stays on this calendar, since
    // makeCalendar() caches only a separate copy. In UTC no clock change can skip the midnight
    // being tested.
    calendar->setLenient(false);
    if (!icudates::instantOf(*calendar, {.year = *year, .month = *month, .day = *day}))
        return std::nullopt;
    return qint64(*year) * 10000 + *month * 100 + *day;
}

qint64 days(const QDateTime &date)
{
    if (!date.isValid())
        return 0;
    return qint64(yearOfCommonEra(date)) * 10000 + monthOfYear(date) * 100 + dayOfMonth(date);
}

QDateTime fromDays(qint64 dayNumber)
{
    // 0 still gives an instant: month 0 carries back to December of year -1, and day 0 to 30
    // November before it.
    return instantOfDay(dayNumber, 0, Calendar::current()).value_or(QDateTime());
}

std::optional<QDateTime> dateFromDays(qint64 dayNumber)
{
    const QDateTime date = fromDays(dayNumber);
    if (date.isValid())
        return date;
    // Numbers below 1 stand for no date, so their failure is not logged.
    if (dayNumber > 0)
        log.error(QStringLiteral("Invalid date: %1").arg(dayNumber));
    return std::nullopt;
}

std::optional<VavDays> VavDays::daysFromDate(const QDateTime &date)
{
    // The constructor would turn an invalid instant into 0, which looks the same as a stored 0.
    if (!date.isValid())
        return std::nullopt;
    return VavDays(date);
}

} // namespace kelvara
