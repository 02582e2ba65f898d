/*
 * Checks calendar arithmetic in the user's zone and locale: bounds of days, weeks and months,
 * adding and comparing dates, working days and the first day of the week. Results depend on these
 * surroundings, so scoped objects pin the time zone or the ICU locale. Inputs mostly come from
 * local(), which goes through Qt, and results are compared through text() as local clock time.
 * Where a function depends on the current time, the test passes it in.
 */
#include "core/foundation/time/DateCalendar.h"

#include "core/foundation/time/DateFormatting.h"
#include "core/foundation/time/DatePeriods.h"
#include "DateTestSupport.h"
#include "core/foundation/environment/UserDefaults.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvara {
namespace {

using testing::ScopedIcuLocale;
using testing::ScopedTimeZone;
using testing::utc;

// An instant from the local clock time of the pinned zone, by Qt's own
// reading of TZ, so that the expectations do not come from the code under test.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    // TZ matters at the moment of the call, so a ScopedTimeZone has to be in place first. The
    // result is in UTC, so the functions under test must convert to the local zone themselves.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::LocalTime).toUTC();
}

QString text(const QDateTime &date)
{
    return date.isValid() ? descriptionDateTime(date) : QStringLiteral("invalid");
}

using Operation = std::function<QDateTime(const QDateTime &)>;

TEST(DateCalendar, BoundsOfDayWeekMonthAndYear)
{
    // The ends of day, week, month and year are the last whole second, 23:59:59, whereas minuteEnd
    // is the start of the next minute: 15:37:42 gives 15:38:00. The five-minute functions go down
    // to 35 and up to 40. The week around the 14th starts on Sunday the 11th or on Monday the
    // 12th.
    const struct {
        const char *name;
        Operation operation;
        const char *sundayFirst; // en_US
        const char *mondayFirst; // de_DE, where it differs
    } cases[] = {
        {"dayStart", dayStart, "2024-02-14 00:00:00", nullptr},
        {"dayEnd", dayEnd, "2024-02-14 23:59:59", nullptr},
        {"dayKelvara", dayKelvara, "2024-02-14 12:00:01", nullptr},
        {"yesterdayStart", yesterdayStart, "2024-02-13 00:00:00", nullptr},
        {"hourStart", hourStart, "2024-02-14 15:00:00", nullptr},
        {"minuteStart", minuteStart, "2024-02-14 15:37:00", nullptr},
        {"minuteEnd", minuteEnd, "2024-02-14 15:38:00", nullptr},
        {"last5minutes", last5minutes, "2024-02-14 15:35:00", nullptr},
        {"next5minutes", next5minutes, "2024-02-14 15:40:00", nullptr},
        {"weekStart", weekStart, "2024-02-11 00:00:00", "2024-02-12 00:00:00"},
        {"weekEnd", weekEnd, "2024-02-17 23:59:59", "2024-02-18 23:59:59"},
        {"monthStart", monthStart, "2024-02-01 00:00:00", nullptr},
        {"monthEnd", monthEnd, "2024-02-29 23:59:59", nullptr},
        {"yearStart", yearStart, "2024-01-01 00:00:00", nullptr},
        {"yearEnd", yearEnd, "2024-12-31 23:59:59", nullptr},
    };
    for (const char *zone : {"Europe/Berlin", "America/New_York"}) {
        ScopedTimeZone pinned(zone);
        for (const char *localeId : {"en_US", "de_DE"}) {
            ScopedIcuLocale locale(localeId);
            // Built inside the loop because the same clock time is another instant in each zone.
            // The half second shows whether milliseconds are dropped.
            const QDateTime date = local(2024, 2, 14, 15, 37, 42, 500); // a Wednesday
            for (const auto &c : cases) {
                SCOPED_TRACE(std::string(zone) + ", " + localeId + ": " + c.name);
                // The std::string makes this a comparison of texts; two char pointers would
                // compare addresses.
                const char *expected = c.mondayFirst && localeId == std::string("de_DE") ? c.mondayFirst : c.sundayFirst;
                EXPECT_EQ(text(c.operation(date)), QLatin1String(expected));
                // Needed on its own, as the printed text stops at seconds.
                EXPECT_EQ(c.operation(date).time().msec(), 0);
            }
            EXPECT_EQ(text(dayStart(QDateTime())), QStringLiteral("invalid"));
        }
    }
}

TEST(DateCalendar, MinuteRoundingCarriesIntoHourAndDay)
{
    // Set before the table, whose dates are built by local().
    ScopedTimeZone pinned("Europe/Berlin");
    // Minutes are rounded as whole numbers: 58 goes up to 60, which carries into the next hour,
    // here into the new year. Seconds do not push on a minute that is a multiple of five, so
    // next5minutes turns 10:15:40 into 10:15:00, which is before its input. minuteEnd likewise
    // ignores milliseconds, and 10:15:00.7 stays at 10:15.
    const struct {
        const char *name;
        Operation operation;
        QDateTime date;
        const char *expected;
    } cases[] = {
        {"next5minutes into the next day", next5minutes, local(2024, 12, 31, 23, 58, 10), "2025-01-01 00:00:00"},
        {"next5minutes into the next hour", next5minutes, local(2024, 1, 5, 10, 59, 59), "2024-01-05 11:00:00"},
        {"next5minutes on a multiple keeps the minute", next5minutes, local(2024, 1, 5, 10, 15, 40),
         "2024-01-05 10:15:00"},
        {"last5minutes", last5minutes, local(2024, 1, 5, 10, 59, 59), "2024-01-05 10:55:00"},
        {"minuteEnd at second 0 keeps the minute", minuteEnd, local(2024, 1, 5, 10, 15, 0, 700),
         "2024-01-05 10:15:00"},
        {"minuteEnd into the next hour", minuteEnd, local(2024, 1, 5, 10, 59, 1), "2024-01-05 11:00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(c.operation(c.date)), QLatin1String(c.expected));
    }
}

TEST(DateCalendar, DaylightSavingChanges)
{
    // Berlin's 31 March 2024 and New York's 10 March 2024 had 23 hours.
    const struct {
        const char *zone;
        // A function rather than a date: the table is built before the zone is pinned, and local()
        // must run after that.
        QDateTime (*dayAfter)();
        const char *yesterdayStartOfDayAfter;
    } cases[] = {
        {"Europe/Berlin", [] { return local(2024, 4, 1, 10); }, "2024-03-30 23:00:00"},
        {"America/New_York", [] { return local(2024, 3, 11, 10); }, "2024-03-09 23:00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone pinned(c.zone);
        const QDateTime dayAfter = c.dayAfter();
        // The numbers added are days, months and years, in this order.
        const QDateTime shortDay = dateByAddingDays(dayAfter, -1, 0, 0);
        // 24 hours back from the day start, not one calendar day.
        EXPECT_EQ(text(yesterdayStart(dayAfter)), QLatin1String(c.yesterdayStartOfDayAfter));
        // Adding days keeps the clock time.
        EXPECT_EQ(text(shortDay).mid(11), QStringLiteral("10:00:00"));
        EXPECT_EQ(daysSince(dayAfter, shortDay), 1);
        EXPECT_EQ(daysSince(shortDay, dayAfter), -1);
        // These ten days last 239 hours; dividing by 24 and cutting off would give 9, so calendar
        // days are counted.
        EXPECT_EQ(daysSince(dayAfter, dateByAddingDays(dayAfter, -10, 0, 0)), 10);
        // 23 hours less one second, since dayEnd is 23:59:59 and not the next midnight.
        EXPECT_EQ(dayEnd(shortDay).toSecsSinceEpoch() - dayStart(shortDay).toSecsSinceEpoch(), 23 * 3600 - 1);
    }
}

TEST(DateCalendar, AddingAndConstructionCarryLeniently)
{
    ScopedTimeZone pinned("America/New_York");
    // Two rules meet here. Adding months or years stops at the last day of a shorter month, so 31
    // January plus one month is 29 February. Building a date from numbers runs on instead: 30
    // February is one day past the 29th, so 1 March, and day 0 is the day before the 1st.
    const struct {
        const char *name;
        QDateTime date;
        const char *expected;
    } cases[] = {
        {"31 January plus a month stays in February", dateByAddingMonths(local(2024, 1, 31, 8), 1),
         "2024-02-29 08:00:00"},
        {"months before days", dateByAddingDays(local(2024, 1, 31, 8), 1, 1, 0), "2024-03-01 08:00:00"},
        {"a year from a leap day", dateByAddingDays(local(2024, 2, 29, 8), 0, 0, 1), "2025-02-28 08:00:00"},
        {"back a month", dateByAddingMonths(local(2024, 3, 31, 8), -1), "2024-02-29 08:00:00"},
        {"30 February", dateWithYear(2024, 2, 30), "2024-03-01 00:00:00"},
        {"month 13", dateWithYear(2024, 13, 1), "2025-01-01 00:00:00"},
        {"day 0", dateWithYear(2024, 1, 0), "2023-12-31 00:00:00"},
        {"day 32", dateWithYear(2024, 1, 32), "2024-02-01 00:00:00"},
        {"start of a month", dateWithStartOfYear(2024, 3), "2024-03-01 00:00:00"},
        {"start of a year", dateWithStartOfYear(2024), "2024-01-01 00:00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(c.date), QLatin1String(c.expected));
    }
}

TEST(DateCalendar, ComponentsAndComparison)
{
    ScopedTimeZone pinned("Pacific/Auckland");
    ScopedIcuLocale locale("en_US");
    const QDateTime date = local(2024, 2, 14, 15, 37, 42, 500);
    EXPECT_EQ(yearOfCommonEra(date), 2024);
    EXPECT_EQ(monthOfYear(date), 2);
    EXPECT_EQ(dayOfMonth(date), 14);
    EXPECT_EQ(dayOfWeek(date), 4); // Wednesday
    // In the US calendar week 1 holds 1 January, a Monday in 2024, and so began on Sunday, 31
    // December; the seventh week starts on 11 February.
    EXPECT_EQ(weekOfYear(date), 7);
    EXPECT_EQ(secondOfMinute(date), 42);
    // Noon UTC is 01:00 of the next day there, 13 hours ahead in summer time.
    EXPECT_EQ(dayOfMonth(utc(2024, 2, 14, 12)), 15); // already the 15th in Auckland

    EXPECT_EQ(canonicalDate(QDateTime::fromMSecsSinceEpoch(1704443407999, Qt::UTC)),
              QDateTime::fromMSecsSinceEpoch(1704443407000, Qt::UTC));
    // Rounds down, not toward zero: half a second before 1970 becomes a whole second before it.
    EXPECT_EQ(canonicalDate(QDateTime::fromMSecsSinceEpoch(-500, Qt::UTC)),
              QDateTime::fromMSecsSinceEpoch(-1000, Qt::UTC));

    const QDateTime ten = utc(2024, 1, 5, 10);
    EXPECT_FALSE(laterThan(ten.addMSecs(900), ten.addMSecs(100))); // the same whole second
    EXPECT_TRUE(laterThan(ten.addSecs(1), ten.addMSecs(999)));
    EXPECT_FALSE(laterThan(ten, ten.addSecs(1)));
    // A missing date is checked (a warning in the log) and counts as 1970.
    EXPECT_TRUE(laterThan(ten, QDateTime()));
    EXPECT_FALSE(laterThan(utc(1969, 12, 31), QDateTime()));

    // Half past midnight: 23:59:59 of the 4th is about 30 minutes back, but the calendar day
    // decides, not the distance.
    const QDateTime now = local(2024, 1, 5, 0, 30);
    EXPECT_TRUE(isToday(local(2024, 1, 5, 23, 59, 59), now));
    EXPECT_FALSE(isToday(local(2024, 1, 4, 23, 59, 59), now));
    EXPECT_TRUE(isYesterday(local(2024, 1, 4, 0, 0), now));
    EXPECT_FALSE(isYesterday(local(2024, 1, 3, 23, 59, 59), now));
    // A missing date gives 0 days here, while laterThan counts it as 1970.
    EXPECT_EQ(daysSince(now, QDateTime()), 0);
}

TEST(DateCalendar, NextWeekDay)
{
    ScopedTimeZone pinned("Europe/Berlin");
    const QDateTime mondayAfternoon = local(2024, 1, 8, 15);
    // Weekdays run from 1 for Sunday. From Monday the 8th, day 1 is therefore six days ahead, on
    // the 14th, and not the day before.
    const struct {
        int weekday;
        const char *expected;
    } cases[] = {
        {2, "2024-01-08 09:00:00"}, // the same Monday, although 09:00 has passed
        {1, "2024-01-14 09:00:00"},
        {3, "2024-01-09 09:00:00"},
        {7, "2024-01-13 09:00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.weekday);
        EXPECT_EQ(text(nextWeekDay(mondayAfternoon, c.weekday, 9)), QLatin1String(c.expected));
    }
}

TEST(DateCalendar, WorkingDaysOfAMonth)
{
    ScopedTimeZone pinned("Europe/Berlin");
    // The date names the month to start from; if its working day is over at now, later months are
    // tried. The last working day counts until its own day ends, but the first one is past as soon
    // as its day has begun: 3 June 00:00:00 still gives 3 June, one second later gives 1 July.
    // Weekends move the result to the Friday before or the Monday after; holidays do not, as 29
    // March 2024 was Good Friday.
    const struct {
        const char *name;
        bool last;
        QDateTime date;
        QDateTime now;
        const char *expected;
    } cases[] = {
        // March 2024 ends on a Sunday, August 2024 on a Saturday.
        {"last: month ending on Sunday", true, local(2024, 3, 5), local(2024, 3, 10), "2024-03-29 17:00:00"},
        {"last: still the day itself in the evening", true, local(2024, 3, 5), local(2024, 3, 29, 20),
         "2024-03-29 17:00:00"},
        {"last: once over, the next month's", true, local(2024, 3, 5), local(2024, 3, 30), "2024-04-30 17:00:00"},
        {"last: month ending on Saturday", true, local(2024, 8, 1), local(2024, 8, 1), "2024-08-30 17:00:00"},
        {"last: several months behind now", true, local(2024, 1, 15), local(2024, 5, 31, 23), "2024-05-31 17:00:00"},
        {"last: from a month end to the next", true, local(2024, 1, 15), local(2024, 6, 1), "2024-06-28 17:00:00"},
        // June 2024 begins on a Saturday, September 2024 on a Sunday.
        {"first: month starting on Saturday", false, local(2024, 6, 20), local(2024, 5, 31), "2024-06-03 17:00:00"},
        {"first: at 00:00 of the day it still counts", false, local(2024, 6, 20), local(2024, 6, 3),
         "2024-06-03 17:00:00"},
        {"first: a second later the next month's", false, local(2024, 6, 20), local(2024, 6, 3, 0, 0, 1),
         "2024-07-01 17:00:00"},
        {"first: month starting on Sunday", false, local(2024, 9, 10), local(2024, 8, 1), "2024-09-02 17:00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime result = c.last ? lastWorkingDayInMonthWithHourOfDay(c.date, 17, c.now)
                                        : firstWorkingDayInMonthWithHourOfDay(c.date, 17, c.now);
        EXPECT_EQ(text(result), QLatin1String(c.expected));
    }
}

TEST(DateCalendar, WeekStartDayFromUserDefaults)
{
    const QString key = QStringLiteral("weekStart");
    // A known name wins over the locale; an unknown or missing one falls back to it, which is
    // Sunday (1) in en_US and Monday (2) in de_DE.
    const struct {
        const char *name;
        QVariant value;
        int expectedEnUs;
        int expectedDeDe;
    } cases[] = {
        {"sunday", QStringLiteral("sunday"), 1, 1},
        {"monday", QStringLiteral("monday"), 2, 2},
        {"the stored spelling of Tuesday", QStringLiteral("thuesday"), 3, 3},
        {"the plain spelling of Tuesday", QStringLiteral("tuesday"), 3, 3},
        {"saturday", QStringLiteral("saturday"), 7, 7},
        {"unknown name: the calendar's", QStringLiteral("Funday"), 1, 2},
        {"no value: the calendar's", QVariant(), 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value.isValid())
            UserDefaults::standard().setValue(key, c.value);
        else
            UserDefaults::standard().remove(key);
        {
            // The inner block ends this locale before the next one is set, so the two do not
            // overlap.
            ScopedIcuLocale locale("en_US");
            EXPECT_EQ(weekStartDay(), c.expectedEnUs);
        }
        ScopedIcuLocale locale("de_DE");
        EXPECT_EQ(weekStartDay(), c.expectedDeDe);
    }
    // The defaults are shared, so a leftover value would change weekStartDay() for later tests.
    // The last row has removed it already; this keeps that true if the rows change.
    UserDefaults::standard().remove(key);
}

TEST(DateCalendar, PeriodSymbols)
{
    ScopedIcuLocale locale("en_US"); // the table takes the locale of its first use
    const QMap<int, QStringList> &symbols = mxPeriodSymbols();
    // The keys are the months in a period, and 12 divided by the key gives the number of names: 4
    // quarters of 3 months, 3 trimesters of 4, 2 semesters of 6.
    EXPECT_EQ(symbols.keys(), (QList<int>{1, 3, 4, 6}));
    ASSERT_EQ(symbols.value(1).size(), 12);
    EXPECT_EQ(symbols.value(1).first(), QStringLiteral("January"));
    EXPECT_EQ(symbols.value(1).last(), QStringLiteral("December"));
    EXPECT_EQ(symbols.value(3), (QStringList{QStringLiteral("1st quarter"), QStringLiteral("2nd quarter"),
                                             QStringLiteral("3rd quarter"), QStringLiteral("4th quarter")}));
    EXPECT_EQ(symbols.value(4), (QStringList{QStringLiteral("1st trimester"), QStringLiteral("2nd trimester"),
                                             QStringLiteral("3rd trimester")}));
    EXPECT_EQ(symbols.value(6), (QStringList{QStringLiteral("1st semester"), QStringLiteral("2nd semester")}));
    EXPECT_EQ(&mxPeriodSymbols(), &symbols);
}

} // namespace
} // namespace kelvara
