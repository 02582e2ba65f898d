/*
 * Checks the conversions between instants and day numbers, integers whose digits spell year, month
 * and day, as 20240105 does. One direction gives noon (dateFromDayNumber) or midnight (fromDays,
 * dateFromDays), the other takes any instant and drops its time of day. Which day an instant
 * belongs to depends on a zone, either that of the Calendar passed in or the pinned default, so
 * zones are set before a calendar is taken. Numbers that name no real day are carried over,
 * whereas ISO text is read strictly.
 */
#include "core/foundation/time/DayNumber.h"

#include "core/foundation/time/DateFormatting.h"
#include "DateTestSupport.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using testing::iso;
using testing::ScopedTimeZone;
using testing::utc;

// The local clock time of an instant, or "nothing".
QString local(const std::optional<QDateTime> &date)
{
    // Written in the default zone, so it shows the expected noon or midnight only while that zone
    // is also the one the date was made in.
    return date ? descriptionDateTime(*date) : QStringLiteral("nothing");
}

TEST(DayNumber, DateFromDayNumberGivesNoonOrNothing)
{
    // Month and day are not checked but carried: in 20241399 month 13 is January 2025, and day 99
    // counted from there is 9 April. The year is checked before carrying, as 10009999 is refused
    // although its month 99 would lead into 1008. The last row has a year that would be garbled if
    // it were narrowed to 32 bits.
    const struct {
        const char *name;
        std::optional<qint64> dayNumber;
        const char *expectedLocal;
    } cases[] = {
        {"no number", std::nullopt, "nothing"},
        {"zero", 0, "nothing"},
        {"negative", -5, "nothing"},
        {"year 1000", 10009999, "nothing"},
        {"first accepted day", 10010101, "1001-01-01 12:00:00"},
        {"plain day", 20240105, "2024-01-05 12:00:00"},
        {"leap day", 20240229, "2024-02-29 12:00:00"},
        {"30 February carries into March", 20240230, "2024-03-01 12:00:00"},
        {"month 13 and day 99 carry into the next year", 20241399, "2025-04-09 12:00:00"},
        {"day 0 is the last of the month before", 20240300, "2024-02-29 12:00:00"},
        {"summer time day", 20240331, "2024-03-31 12:00:00"},
        {"year beyond the calendar", 99999990101, "nothing"},
        {"year beyond 32 bits", 99999999999999999, "nothing"},
    };
    // Berlin moves its clocks forward on 2024-03-31, so midnight plus twelve hours would be 13:00
    // there; the row for that day needs noon by the clock.
    for (const char *zone : {"Europe/Berlin", "America/New_York", "Pacific/Auckland"}) {
        ScopedTimeZone pinned(zone);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            EXPECT_EQ(local(dateFromDayNumber(c.dayNumber, Calendar::current())), QLatin1String(c.expectedLocal));
        }
    }
}

TEST(DayNumber, DateFromDayNumberIsNoonOfTheCalendarsZone)
{
    const struct {
        const char *zone;
        const char *expectedUtc;
    } cases[] = {
        {"Europe/Berlin", "2024-01-05T11:00:00.000Z"},
        {"America/New_York", "2024-01-05T17:00:00.000Z"},
        {"Pacific/Auckland", "2024-01-04T23:00:00.000Z"},
        {"UTC", "2024-01-05T12:00:00.000Z"},
    };
    // The default zone stays Berlin while the calendars differ, so a result that used the default
    // instead would give 11:00Z in each row.
    ScopedTimeZone pinned("Europe/Berlin");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(iso(dateFromDayNumber(20240105, Calendar::inTimeZone(c.zone))), QLatin1String(c.expectedUtc));
    }
    // Berlin is at +2 from this day on, so noon is 10:00Z and not 11:00Z as in January.
    EXPECT_EQ(iso(dateFromDayNumber(20240331, Calendar::current())), QStringLiteral("2024-03-31T10:00:00.000Z"));
    // The current calendar follows the default zone as it changes.
    {
        ScopedTimeZone newYork("America/New_York");
        EXPECT_EQ(iso(dateFromDayNumber(20240105, Calendar::current())), QStringLiteral("2024-01-05T17:00:00.000Z"));
    }
    // Leaving the block has restored Berlin, and a newly taken current calendar must follow it
    // back.
    EXPECT_EQ(iso(dateFromDayNumber(20240105, Calendar::current())), QStringLiteral("2024-01-05T11:00:00.000Z"));
}

TEST(DayNumber, MxDayNumberIgnoresTheTimeOfDayAndTakesTheCalendarsZone)
{
    for (const char *zone : {"Europe/Berlin", "America/New_York", "America/Sao_Paulo"}) {
        SCOPED_TRACE(zone);
        ScopedTimeZone pinned(zone);
        // Taken after the pin, so that it has the same zone as fromDays() and days(), which are
        // given no calendar.
        const Calendar calendar = Calendar::current();
        const QDateTime midnight = fromDays(20240105);
        EXPECT_EQ(mxDayNumber(midnight, calendar), 20240105);
        // Midnight belongs to the day it begins: one millisecond earlier is the 4th, and 86399
        // seconds later, at 23:59:59, it is still the 5th.
        EXPECT_EQ(mxDayNumber(midnight.addMSecs(-1), calendar), 20240104);
        EXPECT_EQ(mxDayNumber(midnight.addSecs(86399), calendar), 20240105);
        EXPECT_EQ(mxDayNumber(*dateFromDayNumber(20240105, calendar), calendar), 20240105);
        EXPECT_EQ(days(*dateFromDayNumber(20240105, calendar)), 20240105);
    }
    // 2018-11-04 began at 01:00 in Sao Paulo (midnight was skipped); the day
    // still maps to its own number both ways.
    ScopedTimeZone pinned("America/Sao_Paulo");
    EXPECT_EQ(descriptionDateTime(fromDays(20181104)), QStringLiteral("2018-11-04 01:00:00"));
    EXPECT_EQ(days(fromDays(20181104)), 20181104);

    // The same instant is another day in another zone.
    const QDateTime evening = utc(2024, 1, 5, 20, 0);
    // 20:00 UTC is 21:00 in Berlin but already 09:00 on the 6th in Auckland.
    EXPECT_EQ(mxDayNumber(evening, Calendar::inTimeZone("Europe/Berlin")), 20240105);
    EXPECT_EQ(mxDayNumber(evening, Calendar::inTimeZone("Pacific/Auckland")), 20240106);
    // An invalid date gives 0, a number that dateFromDayNumber() in turn reads as no date.
    EXPECT_EQ(mxDayNumber(QDateTime(), Calendar::current()), 0);
}

TEST(DayNumber, FromISODateIsStrict)
{
    const struct {
        const char *name;
        QString text;
        std::optional<qint64> expected;
    } cases[] = {
        {"plain", QStringLiteral("2024-02-29"), 20240229},
        {"blank before, tab after", QStringLiteral(" 2024-02-29\t"), 20240229},
        {"other space separators", QStringLiteral("\u00a02024-01-05\u2003"), 20240105},
        {"a leading plus is part of an integer", QStringLiteral("2024-+1-05"), 20240105},
        {"no leap day in 2023", QStringLiteral("2023-02-29"), std::nullopt},
        {"month 13", QStringLiteral("2024-13-01"), std::nullopt},
        {"month 0", QStringLiteral("2024-00-10"), std::nullopt},
        {"day 0", QStringLiteral("2024-01-00"), std::nullopt},
        {"one-digit month", QStringLiteral("2024-2-29"), std::nullopt},
        {"with a time", QStringLiteral("2024-02-29T10:00"), std::nullopt},
        {"slashes", QStringLiteral("2024/02/29"), std::nullopt},
        {"empty piece", QStringLiteral("2024--02-29"), std::nullopt},
        {"trailing line break", QStringLiteral("2024-02-29\n"), std::nullopt},
        {"leading line break", QStringLiteral("\n2024-02-29"), std::nullopt},
        {"blank inside a piece", QStringLiteral("2024- 2-29"), std::nullopt},
        {"letters", QStringLiteral("abcd-01-05"), std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing optionals keeps a refusal apart from a day number of 0.
        EXPECT_EQ(dayNumberFromISODate(c.text), c.expected);
    }
}

TEST(DayNumber, OlderFormsGiveMidnightAndCarryUncheckedNumbers)
{
    for (const char *zone : {"Europe/Berlin", "America/New_York"}) {
        SCOPED_TRACE(zone);
        ScopedTimeZone pinned(zone);
        EXPECT_EQ(descriptionDateTime(fromDays(20240105)), QStringLiteral("2024-01-05 00:00:00"));
        EXPECT_EQ(local(dateFromDays(20240105)), QStringLiteral("2024-01-05 00:00:00"));
        // Carried just as in dateFromDayNumber(), but to midnight: 2024 has 29 days in February,
        // so day 30 is 1 March.
        EXPECT_EQ(local(dateFromDays(20240230)), QStringLiteral("2024-03-01 00:00:00"));
        // Unlike dateFromDayNumber(), 0 is a day (far in the past), not nothing.
        ASSERT_TRUE(dateFromDays(0).has_value());
        // Year, month and day are all 0 here and carry backwards, which ends before the year 1.
        EXPECT_LT(*dateFromDays(0), utc(1, 1, 1));
        // A year ICU cannot place gives nothing.
        EXPECT_EQ(dateFromDays(99999990101), std::nullopt);
    }
}

TEST(DayNumber, VavDaysEqualsItsDayAndAnyInstantOnIt)
{
    // The comparisons with instants below use the default zone, so it has to be fixed for the
    // whole test.
    ScopedTimeZone pinned("America/New_York");
    const VavDays day(20240105);
    EXPECT_EQ(day, VavDays(20240105));
    EXPECT_NE(day, VavDays(20240106));
    // Against an instant, equality means that it falls on this day: midnight and the last second
    // both match, the next midnight does not, and an invalid date matches no real day.
    EXPECT_EQ(day, fromDays(20240105));
    EXPECT_EQ(day, fromDays(20240106).addSecs(-1));
    EXPECT_FALSE(day == fromDays(20240106));
    EXPECT_FALSE(day == QDateTime());
    EXPECT_EQ(day.date(), fromDays(20240105));
    EXPECT_EQ(VavDays(utc(2024, 1, 6, 3, 0)).days(), 20240105); // 22:00 on the 5th in New York
    // The constructor turns an invalid date into day 0, while daysFromDate() returns an empty
    // optional, so only the latter lets a caller tell that there was no date.
    EXPECT_EQ(VavDays(QDateTime()).days(), 0);
    EXPECT_EQ(VavDays::daysFromDate(QDateTime()), std::nullopt);
    EXPECT_EQ(VavDays::daysFromDate(fromDays(20240105)), day);
}

} // namespace
} // namespace kelvara
