/*
 * Checks how instants are written as text and numbers: UTC timestamps, local clock descriptions,
 * patterned text, UNIX seconds and rough distances such as "2 hours". Most cases are rows of a
 * table run through one loop, with SCOPED_TRACE naming the row that failed. Where an expected text
 * depends on the local zone, ScopedTimeZone pins it first, so the result does not vary with the
 * machine. Two tests call the formatters from several threads at once and compare the collected
 * mismatches only after joining them.
 */
#include "core/foundation/time/DateFormatting.h"

#include "core/foundation/time/IcuDates.h"
#include "DateTestSupport.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

using testing::ScopedTimeZone;
using testing::utc;

// Offsets on both sides of UTC, one of them with a half hour (Asia/Kolkata is +05:30), so a text
// that took in the local offset would differ in its hours or minutes.
const char *const kZones[] = {"UTC", "Europe/Berlin", "America/New_York", "Pacific/Auckland", "Asia/Kolkata"};

TEST(DateFormatting, ISO8601StringIsUtcWithCutMillisecondsInEveryZone)
{
    // What counts is the instant, not the zone it is held in: the row at +05:00 reads 13:30:07 on
    // its own clock but must still give 08:30:07. The row at -1 ms checks that a negative count
    // borrows from the second, giving 59.999.
    const struct {
        const char *name;
        QDateTime date;
        const char *expected;
    } cases[] = {
        {"example", QDateTime::fromMSecsSinceEpoch(1704443407250, Qt::UTC), "2024-01-05T08:30:07.250Z"},
        {"given in another zone", QDateTime::fromMSecsSinceEpoch(1704443407250, Qt::OffsetFromUTC, 5 * 3600),
         "2024-01-05T08:30:07.250Z"},
        {"the epoch", utc(1970, 1, 1), "1970-01-01T00:00:00.000Z"},
        {"a millisecond before the epoch", QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC), "1969-12-31T23:59:59.999Z"},
        {"last millisecond of a year", utc(2023, 12, 31, 23, 59, 59, 999), "2023-12-31T23:59:59.999Z"},
        {"summer", utc(2024, 7, 1, 22, 5, 9, 7), "2024-07-01T22:05:09.007Z"},
        {"invalid", QDateTime(), ""},
    };
    for (const char *zone : kZones) {
        ScopedTimeZone pinned(zone);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            // QString compares null and empty as equal, so the invalid row accepts either.
            EXPECT_EQ(ISO8601String(c.date), QLatin1String(c.expected));
        }
    }
}

TEST(DateFormatting, ISO8601StringFromManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    // One counter per thread: no two threads write the same element, and the vector keeps its size
    // while they run, so no lock is needed.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 500; ++i) {
                // The remainders keep each field in range, and days stop at 28 so that they exist
                // in February too. For t = 2 and i = 61 this is 2024-03-06T13:01:02.061Z.
                const QDateTime date = utc(2024, 1 + t, 1 + i % 28, i % 24, i % 60, t, i);
                // Qt's own formatter supplies the expected text. Its quoted Z is a mere literal,
                // correct here because the date is in UTC.
                const QString expected = date.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
                if (ISO8601String(date) != expected)
                    ++wrong[t];
            }
        });
    }
    // Joining comes before reading the counters: it makes the threads' writes visible here, and
    // destroying a thread that is still joinable would end the process.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

// Runs `check` once on each of `count` new threads, released together; the
// number of threads on which it failed.
int failuresOnThreadsStartedTogether(int count, const std::function<bool()> &check)
{
    // The latch opens at the count-th arrival, so exactly count threads must be started; with
    // fewer, those waiting would never go on.
    std::latch start(count);
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
        // Capturing by reference is sound because the latch, the counter and check outlive the
        // threads, which are joined before this function returns.
        threads.emplace_back([&] {
            start.arrive_and_wait();
            // check runs on several threads at the same time, so it must not change shared state
            // without its own synchronisation.
            if (!check())
                ++failures;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    return failures;
}

// Every new thread formats its first timestamps with formatters made from
// one shared pattern; many threads doing so at the same moment must neither
// race on that pattern nor write a wrong text.
TEST(DateFormatting, FirstTimestampsOfManyNewThreadsAtOnce)
{
    const QDateTime date = utc(2024, 1, 5, 8, 30, 7, 250);
    // A race shows only under some timings, hence the repetition. New threads in every round mean
    // that each call is again the first one on its thread.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // The UTC text can be compared in full. The second formatter writes local time and no zone
        // is pinned here, so its text is only required not to be empty.
        EXPECT_EQ(failuresOnThreadsStartedTogether(8, [&] {
                      return ISO8601String(date) == QLatin1String("2024-01-05T08:30:07.250Z")
                          && !mxISODateFormatter().string(date).isEmpty();
                  }),
                  0);
    }
    // The conversion those formatters start from, on one literal read by all
    // threads at once (a literal is static data that must never be written).
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const QString pattern = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.SSS'Z'");
        EXPECT_EQ(failuresOnThreadsStartedTogether(
                      8, [&] { return icudates::fromUnicode(icudates::toUnicode(pattern)) == pattern; }),
                  0);
    }
}

TEST(DateFormatting, DescriptionsWriteTheLocalClock)
{
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1704443407250, Qt::UTC); // 08:30:07.250 UTC
    // The zones shift 08:30:07 by whole hours: +13 in Auckland gives 21:30:07 on the same day, -10
    // in Honolulu gives 22:30:07 on the day before, so the date must come from the local clock as
    // well. The 250 ms appear in none of the texts.
    const struct {
        const char *zone;
        const char *date;
        const char *compact;
        const char *dateTime;
        const char *time;
    } cases[] = {
        {"UTC", "2024-01-05", "20240105083007", "2024-01-05 08:30:07", "08:30:07"},
        {"Europe/Berlin", "2024-01-05", "20240105093007", "2024-01-05 09:30:07", "09:30:07"},
        {"America/New_York", "2024-01-05", "20240105033007", "2024-01-05 03:30:07", "03:30:07"},
        {"Pacific/Auckland", "2024-01-05", "20240105213007", "2024-01-05 21:30:07", "21:30:07"},
        {"America/Los_Angeles", "2024-01-05", "20240105003007", "2024-01-05 00:30:07", "00:30:07"},
        {"Pacific/Honolulu", "2024-01-04", "20240104223007", "2024-01-04 22:30:07", "22:30:07"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone pinned(c.zone);
        EXPECT_EQ(descriptionDate(date), QLatin1String(c.date));
        EXPECT_EQ(descriptionCompact(date), QLatin1String(c.compact));
        EXPECT_EQ(descriptionDateTime(date), QLatin1String(c.dateTime));
        EXPECT_EQ(descriptionTime(date), QLatin1String(c.time));
        EXPECT_EQ(formatDate(date), QLatin1String(c.dateTime)); // the default pattern
    }
}

TEST(DateFormatting, FormatTakesUnicodePatternsAndLocales)
{
    ScopedTimeZone pinned("Europe/Berlin");
    const QDateTime date = utc(2024, 1, 5, 8, 30, 7);
    // Berlin is at +01:00 in January, so 08:30 UTC is written as 9:30 AM and xxx gives +01:00.
    // Words in a pattern need quotes, or their letters would be read as fields.
    const struct {
        const char *name;
        QString pattern;
        QString locale;
        const char *expected;
    } cases[] = {
        {"en_US when no locale is given", QStringLiteral("EEEE, MMMM d, y h:mm a"), QString(),
         "Friday, January 5, 2024 9:30 AM"},
        {"German names", QStringLiteral("EEEE, d. MMMM y"), QStringLiteral("de_DE"), "Freitag, 5. Januar 2024"},
        {"quoted literals and zone", QStringLiteral("'week' w, 'day' D, xxx"), QStringLiteral("en_US_POSIX"),
         "week 1, day 5, +01:00"},
        {"empty pattern", QStringLiteral(""), QString(), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mxFormat(date, c.pattern, c.locale), QLatin1String(c.expected));
    }
    EXPECT_EQ(formatDate(QDateTime()), QString());
}

TEST(DateFormatting, UnixTimestampsRoundDown)
{
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1704443407999, Qt::UTC);
    EXPECT_EQ(unixTimeStampString(date), QStringLiteral("1704443407"));
    EXPECT_EQ(unixTimeStampObject(date), 1704443407.0);
    EXPECT_EQ(timeStampSeconds(date), 1704443407u);
    EXPECT_EQ(timeStampMilliSeconds(date), 1704443407999u);

    // Down means towards the past, not towards zero: -1.5 s becomes -2, where cutting off the
    // fraction would give -1.
    const QDateTime beforeEpoch = QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC);
    EXPECT_EQ(unixTimeStampString(beforeEpoch), QStringLiteral("-2"));
    // The unsigned form cannot hold -2 and gives 0 instead of wrapping round to a huge number.
    EXPECT_EQ(timeStampSeconds(beforeEpoch), 0u);
}

TEST(DateFormatting, TimeAgoInWords)
{
    const QDateTime now = utc(2024, 1, 5, 12, 0);
    // Seconds round half up to minutes, and the unit follows from the rounded value: 44 min 30 s
    // counts as 45 minutes and so reads "1 hour". Hours round half up too, 150 minutes being 2.5
    // and giving 3, while days are cut: 2879 minutes is still "1 day". Zero is raised to "1 min".
    const struct {
        const char *name;
        qint64 secondsAgo;
        const char *expected;
    } cases[] = {
        {"now", 0, "1 min"},
        {"30 seconds", 30, "1 min"},
        {"90 seconds round to 2", 90, "2 mins"},
        {"44 minutes 20 seconds", 44 * 60 + 20, "44 mins"},
        {"44 minutes 30 seconds round to 45", 44 * 60 + 30, "1 hour"},
        {"89 minutes", 89 * 60, "1 hour"},
        {"90 minutes", 90 * 60, "2 hours"},
        {"150 minutes round half up", 150 * 60, "3 hours"},
        {"1439 minutes", 1439 * 60, "24 hours"},
        {"1440 minutes", 1440 * 60, "1 day"},
        {"2879 minutes", 2879 * 60, "1 day"},
        {"two days", 2 * 86400, "2 days"},
        {"three days", 3 * 86400, "3 days"},
        {"one hour ahead", -3600, "1 hour"},
        {"three days ahead", -3 * 86400, "3 days"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Negative secondsAgo puts the date after now; the text tells only the distance, so past
        // and future read alike. Passing now explicitly keeps the clock out of the test.
        EXPECT_EQ(timeAgoInWords(now.addSecs(-c.secondsAgo), now), QLatin1String(c.expected));
    }
}

TEST(DateFormatting, ISODateFormatterWritesAndReadsLocalTimeWithALiteralZ)
{
    using testing::iso;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1704443407250, Qt::UTC);
    const QString writtenInBerlin = QStringLiteral("2024-01-05T09:30:07.250Z");
    const struct {
        const char *zone;
        const char *expected;
        // The Z in this format is a plain letter, so the reader takes 09:30:07 as local time. New
        // York (-5) makes it 14:30:07 UTC, Auckland (+13) 20:30:07 on the day before.
        const char *berlinTextReadHere; // as UTC
    } cases[] = {
        {"UTC", "2024-01-05T08:30:07.250Z", "2024-01-05T09:30:07.250Z"},
        {"Europe/Berlin", "2024-01-05T09:30:07.250Z", "2024-01-05T08:30:07.250Z"},
        {"America/New_York", "2024-01-05T03:30:07.250Z", "2024-01-05T14:30:07.250Z"},
        {"Pacific/Auckland", "2024-01-05T21:30:07.250Z", "2024-01-04T20:30:07.250Z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone pinned(c.zone);
        EXPECT_EQ(mxISODateFormatter().string(date), QLatin1String(c.expected));
        // Writing and reading cancel out only when both happen in the same zone, as here; the next
        // check reads a text written in another one.
        EXPECT_EQ(iso(mxISODateFormatter().date(QLatin1String(c.expected))), ISO8601String(date));
        EXPECT_EQ(iso(mxISODateFormatter().date(writtenInBerlin)), QLatin1String(c.berlinTextReadHere));
    }
    EXPECT_EQ(mxISODateFormatter().string(QDateTime()), QString());
    // The whole text must fit the pattern: missing milliseconds, a blank for the T or trailing
    // words are refused, and 30 February is not carried over into March.
    for (const char *text : {"2024-01-05T09:30:07Z", "2024-01-05 09:30:07.250Z", "2024-01-05T09:30:07.250Z trailing",
                             "2024-02-30T09:30:07.250Z", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(iso(mxISODateFormatter().date(QLatin1String(text))), QStringLiteral("nothing"));
    }
}

} // namespace
} // namespace kelvara
