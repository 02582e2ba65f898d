#include "core/foundation/time/DateCalendar.h"

#include "core/foundation/time/IcuDates.h"
#include "core/foundation/logging/LogAssert.h"
#include "core/foundation/environment/UserDefaults.h"

#include <cmath>

namespace kelvara {

using icudates::Fields;

namespace {

constexpr qint64 kSecondsPerDay = 86400;

// Floor division, so that instants before 1970 round down as well.
qint64 wholeSeconds(const QDateTime &date)
{
    const qint64 millis = date.toMSecsSinceEpoch();
    return millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
}

Fields fieldsOf(const QDateTime &date)
{
    const auto calendar = icudates::makeCalendar();
    return icudates::fieldsOf(*calendar, date);
}

// The instant of these local fields; the lenient calendar always has one
// within QDateTime's range, except for absurd years, which give an invalid
// QDateTime.
QDateTime instantOf(const Fields &fields)
{
    const auto calendar = icudates::makeCalendar();
    return icudates::instantOf(*calendar, fields).value_or(QDateTime());
}

int field(const QDateTime &date, UCalendarDateFields which)
{
    const auto calendar = icudates::makeCalendar();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(icudates::toUDate(date), status);
    const int32_t value = calendar->get(which, status);
    return U_SUCCESS(status) ? value : 0;
}

// Adds in the order years, months, days, hours, seconds, as the calendar
// adds a set of components: a larger unit first, so that 31 January plus one
// month and one day is 1 March (29 February plus one day).
struct Amounts
{
    int years = 0;
    int months = 0;
    int days = 0;
    int hours = 0;
    int seconds = 0;
};

QDateTime adding(const QDateTime &date, const Amounts &amounts)
{
    if (!date.isValid())
        return {};
    const auto calendar = icudates::makeCalendar();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(icudates::toUDate(date), status);
    const struct {
        UCalendarDateFields field;
        int amount;
    } steps[] = {
        {UCAL_YEAR, amounts.years},   {UCAL_MONTH, amounts.months},   {UCAL_DATE, amounts.days},
        {UCAL_HOUR, amounts.hours},   {UCAL_SECOND, amounts.seconds},
    };
    for (const auto &step : steps) {
        if (step.amount != 0)
            calendar->add(step.field, step.amount, status);
    }
    const UDate millis = calendar->getTime(status);
    return U_SUCCESS(status) ? icudates::fromUDate(millis) : QDateTime();
}

// The instant of `date`'s local fields after `change`; sub-second parts are
// dropped, as the fields hold whole seconds.
template<typename Change>
QDateTime rebuilt(const QDateTime &date, Change change)
{
    if (!date.isValid())
        return {};
    Fields fields = fieldsOf(date);
    change(fields);
    return instantOf(fields);
}

QDateTime withTime(const QDateTime &date, int hour, int minute, int second)
{
    return rebuilt(date, [&](Fields &fields) {
        fields.hour = hour;
        fields.minute = minute;
        fields.second = second;
    });
}

} // namespace

Calendar Calendar::current()
{
    return Calendar(QByteArray());
}

Calendar Calendar::inTimeZone(const QByteArray &ianaId)
{
    return Calendar(ianaId);
}

int Calendar::firstWeekday() const
{
    return icudates::makeCalendar(*this)->getFirstDayOfWeek();
}

const QStringList &weekStartNames()
{
    static const QStringList names = {
        QStringLiteral("sunday"),   QStringLiteral("monday"), QStringLiteral("thuesday"), QStringLiteral("wednesday"),
        QStringLiteral("thursday"), QStringLiteral("friday"), QStringLiteral("saturday"),
    };
    return names;
}

bool laterThan(const QDateTime &date, const QDateTime &other)
{
    KELVARA_ASSERT(other.isValid());
    // A missing date counts as 1970-01-01 00:00:00 UTC.
    return wholeSeconds(date) > (other.isValid() ? wholeSeconds(other) : 0);
}

qint64 daysSince(const QDateTime &date, const QDateTime &other)
{
    if (!other.isValid() || !date.isValid())
        return 0;
    const qint64 seconds = dayStart(date).toSecsSinceEpoch() - dayStart(other).toSecsSinceEpoch();
    // Day starts lie a whole number of days apart except across a change of
    // daylight saving time, which moves them by up to an hour; rounding to
    // the nearest day counts calendar days (cutting would make the 23-hour
    // day before a spring change count as 0 days).
    return static_cast<qint64>(std::llround(static_cast<double>(seconds) / kSecondsPerDay));
}

bool isToday(const QDateTime &date, const QDateTime &now)
{
    return dayStart(date) == dayStart(now);
}

bool isYesterday(const QDateTime &date, const QDateTime &now)
{
    return dayStart(date) == dayStart(dayStart(now).addSecs(-1));
}

int yearOfCommonEra(const QDateTime &date)
{
    return field(date, UCAL_YEAR);
}

int monthOfYear(const QDateTime &date)
{
    return field(date, UCAL_MONTH) + 1;
}

int dayOfMonth(const QDateTime &date)
{
    return field(date, UCAL_DATE);
}

int dayOfWeek(const QDateTime &date)
{
    return field(date, UCAL_DAY_OF_WEEK);
}

int weekOfYear(const QDateTime &date)
{
    return field(date, UCAL_WEEK_OF_YEAR);
}

int secondOfMinute(const QDateTime &date)
{
    return field(date, UCAL_SECOND);
}

QDateTime canonicalDate(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    return QDateTime::fromSecsSinceEpoch(wholeSeconds(date), Qt::UTC);
}

Calendar currentCalendar()
{
    return Calendar::current();
}

int weekStartDay()
{
    const QString name = UserDefaults::standard().value(QStringLiteral("weekStart")).toString();
    if (name == QLatin1String("tuesday"))
        return 3;
    const qsizetype position = weekStartNames().indexOf(name);
    if (position >= 0)
        return static_cast<int>(position) + 1;
    return Calendar::current().firstWeekday();
}

QDateTime dayStart(const QDateTime &date)
{
    return withTime(date, 0, 0, 0);
}

QDateTime dayEnd(const QDateTime &date)
{
    return withTime(date, 23, 59, 59);
}

QDateTime dayKelvara(const QDateTime &date)
{
    return withTime(date, 12, 0, 1);
}

QDateTime yesterdayStart(const QDateTime &date)
{
    return adding(dayStart(date), {.hours = -24});
}

QDateTime hourStart(const QDateTime &date)
{
    return rebuilt(date, [](Fields &fields) { fields.minute = fields.second = 0; });
}

QDateTime minuteStart(const QDateTime &date)
{
    return rebuilt(date, [](Fields &fields) { fields.second = 0; });
}

QDateTime minuteEnd(const QDateTime &date)
{
    return rebuilt(date, [](Fields &fields) {
        if (fields.second > 0)
            ++fields.minute;
        fields.second = 0;
    });
}

QDateTime last5minutes(const QDateTime &date)
{
    return rebuilt(date, [](Fields &fields) {
        fields.minute -= fields.minute % 5;
        fields.second = 0;
    });
}

QDateTime next5minutes(const QDateTime &date)
{
    return rebuilt(date, [](Fields &fields) {
        // Minute 60 carries into the next hour, hour 24 into the next day.
        if (fields.minute % 5 != 0)
            fields.minute += 5 - fields.minute % 5;
        fields.second = 0;
    });
}

QDateTime weekStart(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    const auto calendar = icudates::makeCalendar();
    const int firstWeekday = calendar->getFirstDayOfWeek();
    const QDateTime start = dayStart(date);
    const int back = (dayOfWeek(start) - firstWeekday + 7) % 7;
    return adding(start, {.days = -back});
}

QDateTime weekEnd(const QDateTime &date)
{
    return adding(weekStart(date), {.days = 7, .seconds = -1});
}

QDateTime monthStart(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    return adding(dayStart(date), {.days = -(dayOfMonth(date) - 1)});
}

QDateTime monthEnd(const QDateTime &date)
{
    return dayEnd(adding(monthStart(date), {.months = 1, .days = -1}));
}

QDateTime yearStart(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    return dateWithStartOfYear(yearOfCommonEra(date));
}

QDateTime yearEnd(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    return instantOf({.year = yearOfCommonEra(date), .month = 12, .day = 31, .hour = 23, .minute = 59, .second = 59});
}

QDateTime dateByAddingDays(const QDateTime &date, int days, int months, int years)
{
    return adding(date, {.years = years, .months = months, .days = days});
}

QDateTime dateByAddingMonths(const QDateTime &date, int months)
{
    return dateByAddingDays(date, 0, months, 0);
}

QDateTime dateWithYear(int year, int month, int day)
{
    return instantOf({.year = year, .month = month, .day = day});
}

QDateTime dateWithStartOfYear(int year, int month)
{
    return dateWithYear(year, month, 1);
}

QDateTime dateWithStartOfYear(int year)
{
    return dateWithYear(year, 1, 1);
}

QDateTime nextWeekDay(const QDateTime &date, int weekday, int hourOfDay)
{
    if (!date.isValid())
        return {};
    int ahead = weekday - dayOfWeek(date);
    if (ahead < 0)
        ahead += 7;
    return withTime(adding(date, {.days = ahead}), hourOfDay, 0, 0);
}

QDateTime lastWorkingDayInMonthWithHourOfDay(const QDateTime &date, int hourOfDay, const QDateTime &now)
{
    QDateTime candidate = monthEnd(date);
    // Each round moves a month ahead, so the loop ends once a month lies past now.
    while (candidate.isValid()) {
        const int weekday = dayOfWeek(candidate);
        if (weekday == UCAL_SUNDAY)
            candidate = adding(candidate, {.days = -2});
        else if (weekday == UCAL_SATURDAY)
            candidate = adding(candidate, {.days = -1});
        // 23:59:59 of that day: the day counts until it is over.
        if (candidate >= now)
            return withTime(candidate, hourOfDay, 0, 0);
        candidate = monthEnd(dateByAddingMonths(candidate, 1));
    }
    return {};
}

QDateTime firstWorkingDayInMonthWithHourOfDay(const QDateTime &date, int hourOfDay, const QDateTime &now)
{
    QDateTime candidate = monthStart(date);
    while (candidate.isValid()) {
        const int weekday = dayOfWeek(candidate);
        if (weekday == UCAL_SUNDAY)
            candidate = adding(candidate, {.days = 1});
        else if (weekday == UCAL_SATURDAY)
            candidate = adding(candidate, {.days = 2});
        // 00:00:00 of that day: the day is past as soon as it has begun.
        if (candidate >= now)
            return withTime(candidate, hourOfDay, 0, 0);
        candidate = monthStart(dateByAddingMonths(candidate, 1));
    }
    return {};
}

} // namespace kelvara
