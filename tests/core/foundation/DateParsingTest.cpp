/*
 * Checks the readers that turn text into instants, from strict mail and internet formats through
 * UNIX timestamps to dates found inside ordinary sentences. Results pass through iso(), which
 * gives UTC text or "nothing", so refusals and instants can stand in the same table column. The
 * two RFC readers share checkReader(), which also checks the logged warnings. The sentence reader
 * depends on the local zone and on ICU's default locale, so tests pin whichever of these their
 * expected values rest on.
 */
#include "core/foundation/time/DateParsing.h"

#include "core/foundation/time/DateDetector.h"
#include "DateTestSupport.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using testing::iso;
using testing::ScopedIcuLocale;
using testing::ScopedTimeZone;
using testing::utc;

// One row for checkReader(). expectedUtc also decides about logging: "nothing" demands a warning,
// any other value demands silence.
struct ParseCase
{
    const char *name;
    const char *text;
    const char *expectedUtc; // "nothing" when the text is refused
};

// Runs a reader over a table in two zones (the RFC readers must not depend on
// the local zone) and checks that exactly the refused texts were logged.
template<typename Reader>
void checkReader(Reader read, const std::vector<ParseCase> &cases, const char *warningFormat)
{
    // The zones lie on either side of UTC. If 10:20:30 without a zone were read as local time, it
    // would give 09:20:30Z in Berlin and 15:20:30Z in New York, and both would fail.
    for (const char *zone : {"Europe/Berlin", "America/New_York"}) {
        ScopedTimeZone pinned(zone);
        for (const ParseCase &c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            QStringList warnings;
            {
                // The recorder lives only around the single read, so that the list holds the
                // warnings of this row alone; they are copied out before it goes.
                test::LogRecorder capture;
                EXPECT_EQ(iso(read(QString::fromUtf8(c.text))), QLatin1String(c.expectedUtc));
                warnings = capture.warnings();
            }
            // string_view compares the characters; == on two const char pointers would compare
            // addresses.
            const bool refused = std::string_view(c.expectedUtc) == "nothing";
            // The whole list is compared, so a second warning for one refused text fails just as a
            // missing one does. %1 stands for the text exactly as it was passed in, even when
            // empty.
            EXPECT_EQ(warnings,
                      refused ? QStringList{QString::fromLatin1(warningFormat).arg(QString::fromUtf8(c.text))}
                              : QStringList{});
        }
    }
}

TEST(DateParsing, RFC3339)
{
    // Date, time and seconds are required, while the fraction, the zone and the colon in the
    // offset may be left out. The offset is subtracted to reach UTC: 10:20:30-05:30 becomes
    // 15:50:30Z. A day that does not exist is refused, not carried into the next month.
    checkReader(mvDateFromRFC3339String,
                {
                    {"Z", "2024-01-05T10:20:30Z", "2024-01-05T10:20:30.000Z"},
                    {"lower case", "2024-01-05t10:20:30z", "2024-01-05T10:20:30.000Z"},
                    {"milliseconds and offset with colon", "2024-01-05T10:20:30.250+01:00", "2024-01-05T09:20:30.250Z"},
                    {"negative half-hour offset", "2024-01-05T10:20:30-05:30", "2024-01-05T15:50:30.000Z"},
                    {"offset without colon", "2024-01-05T10:20:30+0100", "2024-01-05T09:20:30.000Z"},
                    {"milliseconds and Z", "2024-01-05T23:59:59.999Z", "2024-01-05T23:59:59.999Z"},
                    {"no zone is UTC", "2024-01-05T10:20:30", "2024-01-05T10:20:30.000Z"},
                    {"date alone", "2024-01-05", "nothing"},
                    {"no seconds", "2024-01-05T10:20Z", "nothing"},
                    {"30 February", "2024-02-30T10:20:30Z", "nothing"},
                    {"trailing text", "2024-01-05T10:20:30Z and more", "nothing"},
                    {"empty", "", "nothing"},
                },
                "Could not parse RFC3339 date: \"%1\" Possibly invalid format.");
}

TEST(DateParsing, RFC822)
{
    // Weekday, seconds and zone can each be missing, seconds then counting as 0 and the zone as
    // UTC, but a weekday needs its comma. EST is five hours behind, so 10:20:30 becomes 15:20:30Z.
    // "32 Jan 2024 10:20" has an accepted shape and fails only for its day.
    checkReader(mvDateFromRFC822String,
                {
                    {"full form", "Fri, 5 Jan 2024 10:20:30 GMT", "2024-01-05T10:20:30.000Z"},
                    {"lower case, two-digit day", "fri, 05 jan 2024 10:20:30 gmt", "2024-01-05T10:20:30.000Z"},
                    {"zone name", "Fri, 5 Jan 2024 10:20:30 EST", "2024-01-05T15:20:30.000Z"},
                    {"numeric offset", "Fri, 5 Jan 2024 10:20:30 +0100", "2024-01-05T09:20:30.000Z"},
                    {"without seconds", "Fri, 5 Jan 2024 10:20 GMT", "2024-01-05T10:20:00.000Z"},
                    {"without zone", "Fri, 5 Jan 2024 10:20:30", "2024-01-05T10:20:30.000Z"},
                    {"without weekday", "5 Jan 2024 10:20:30 GMT", "2024-01-05T10:20:30.000Z"},
                    {"without weekday, seconds and zone", "5 Jan 2024 10:20", "2024-01-05T10:20:00.000Z"},
                    {"weekday without comma", "Fri 5 Jan 2024 10:20:30 GMT", "nothing"},
                    {"ISO date", "2024-01-05", "nothing"},
                    {"32 January", "32 Jan 2024 10:20", "nothing"},
                },
                "Could not parse RFC822 date: \"%1\" Possibly invalid format.");
}

TEST(DateParsing, UnixTimestamps)
{
    // This reader never refuses: text without a leading number, a list or an absent value gives
    // the epoch, which a caller cannot tell from a real 0. Digits past the millisecond are cut, so
    // .9999 becomes .999. Negative values count back from 1970, -1.5 giving 23:59:58.500 on the
    // last day of 1969.
    const struct {
        const char *name;
        QVariant value;
        const char *expectedUtc;
    } cases[] = {
        {"whole seconds", QStringLiteral("1704443407"), "2024-01-05T08:30:07.000Z"},
        {"fraction", QStringLiteral("1704443407.25"), "2024-01-05T08:30:07.250Z"},
        {"fraction cut to milliseconds", QStringLiteral(" 1704443407.9999"), "2024-01-05T08:30:07.999Z"},
        {"exponent", QStringLiteral("1.7e9"), "2023-11-14T22:13:20.000Z"},
        {"before 1970", QStringLiteral("-1.5"), "1969-12-31T23:59:58.500Z"},
        {"leading number of a text", QStringLiteral("+12 seconds"), "1970-01-01T00:00:12.000Z"},
        {"no number", QStringLiteral("soon"), "1970-01-01T00:00:00.000Z"},
        {"empty text", QStringLiteral(""), "1970-01-01T00:00:00.000Z"},
        {"integer", QVariant(qint64(1704443407)), "2024-01-05T08:30:07.000Z"},
        {"double", QVariant(1704443407.25), "2024-01-05T08:30:07.250Z"},
        {"bool", QVariant(true), "1970-01-01T00:00:01.000Z"},
        {"instant", QVariant(utc(2024, 1, 5, 8, 30, 7, 250)), "2024-01-05T08:30:07.250Z"},
        {"absent", QVariant(), "1970-01-01T00:00:00.000Z"},
        {"list", QVariant(QStringList{QStringLiteral("1")}), "1970-01-01T00:00:00.000Z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(iso(mvDateFromUNIXTimestampObject(c.value)), QLatin1String(c.expectedUtc));
        // Text rows also go through the string reader, which must agree with the object reader.
        // The type check keeps numbers and lists from being converted to text first.
        if (c.value.typeId() == QMetaType::QString) {
            EXPECT_EQ(iso(mvDateFromUNIXTimestampString(c.value.toString())), QLatin1String(c.expectedUtc));
        }
    }
}

TEST(DateParsing, HumanStringFindsTheFirstDateInText)
{
    ScopedTimeZone pinned("Europe/Berlin"); // UTC+1 in January
    ScopedIcuLocale locale("en_US");        // numeric dates month first
    // A date without a time means noon on the local clock, 11:00Z in a Berlin winter. An unusable
    // time such as 25:00 is dropped and the date kept. The -11:30 in "10:20-11:30" is the end of a
    // range, so 10:20 stays Berlin time (09:20Z) instead of taking an offset. In July Berlin is at
    // +2, so 09:15 gives 07:15Z.
    const struct {
        const char *name;
        const char *text;
        const char *expectedUtc;
        // The exact stretch of text the match must cover. It may leave out words that belong to
        // the date in the sentence, such as the weekday in the mail header.
        const char *matched;
    } cases[] = {
        {"dotted, first of two", "Invoice date: 05.01.2024, due 19.01.2024", "2024-01-05T11:00:00.000Z",
         "05.01.2024"},
        {"German month name", "Rechnungsdatum 5. Januar 2024", "2024-01-05T11:00:00.000Z", "5. Januar 2024"},
        {"English words with a time", "Meeting on January 5, 2024 at 3:30 pm!", "2024-01-05T14:30:00.000Z",
         "January 5, 2024 at 3:30 pm"},
        {"mail header with zone", "Sent: Fri, 5 Jan 2024 10:20:30 GMT", "2024-01-05T10:20:30.000Z",
         "5 Jan 2024 10:20:30 GMT"},
        {"ISO with Z", "at 2024-01-05T10:20:30Z.", "2024-01-05T10:20:30.000Z", "2024-01-05T10:20:30Z"},
        {"ISO with fraction and offset", "2024-01-05T10:20:30.250+02:00", "2024-01-05T08:20:30.250Z",
         "2024-01-05T10:20:30.250+02:00"},
        {"slashes in the locale's order", "on 1/5/2024", "2024-01-05T11:00:00.000Z", "1/5/2024"},
        {"slashes only valid day first", "on 13/01/2024", "2024-01-13T11:00:00.000Z", "13/01/2024"},
        {"two-digit year", "Datum: 05.01.24", "2024-01-05T11:00:00.000Z", "05.01.24"},
        {"invalid and version-like numbers are skipped", "v1.2.2024, build 1.2.3.4, 31.02.2024, then 2024-03-01",
         "2024-03-01T11:00:00.000Z", "2024-03-01"},
        {"a time range is no zone", "2024-01-05 10:20-11:30", "2024-01-05T09:20:00.000Z", "2024-01-05 10:20"},
        {"German time", "Termin 05.01.2024 um 14:30 Uhr", "2024-01-05T13:30:00.000Z", "05.01.2024 um 14:30 Uhr"},
        {"an impossible time leaves the date", "2024-01-05 25:00", "2024-01-05T11:00:00.000Z", "2024-01-05"},
        {"French", "le 1er janvier 2024", "2024-01-01T11:00:00.000Z", "1er janvier 2024"},
        {"Spanish", "5 de enero de 2024", "2024-01-05T11:00:00.000Z", "5 de enero de 2024"},
        {"dashes and abbreviation", "DUE 05-JAN-2024", "2024-01-05T11:00:00.000Z", "05-JAN-2024"},
        {"abbreviation with dot and ordinal", "Jan. 5th 2024", "2024-01-05T11:00:00.000Z", "Jan. 5th 2024"},
        {"of", "the 5th of January, 2024", "2024-01-05T11:00:00.000Z", "5th of January, 2024"},
        {"text order wins over form", "paid 2024-02-01, issued January 5, 2024", "2024-02-01T11:00:00.000Z",
         "2024-02-01"},
        {"summer time", "1 July 2024 09:15", "2024-07-01T07:15:00.000Z", "1 July 2024 09:15"},
    };
    // One detector serves all rows, so anything it carried over from an earlier text would show up
    // in a later one.
    DateDetector detector;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(iso(mvDateFromHumanString(text)), QLatin1String(c.expectedUtc));
        const std::optional<DateDetector::Match> match = detector.firstMatch(text);
        // ASSERT leaves the test here, because the next line dereferences the match; the rows
        // after a failure are then not run.
        ASSERT_TRUE(match.has_value());
        // Start and length count QString's UTF-16 units, so they apply to the converted text and
        // not to the UTF-8 bytes in the table.
        EXPECT_EQ(text.mid(match->start, match->length), QString::fromUtf8(c.matched));
    }
}

TEST(DateParsing, HumanStringFindsNothingWithoutACompleteDate)
{
    // These texts come close to a date but lack a part or break a rule: "January 2024" has no day,
    // "5 January" no year, "Marching" merely begins like a month, and 030 has a digit too many. No
    // zone is pinned because "nothing" is the same in all of them.
    ScopedIcuLocale locale("en_US");
    for (const char *text : {"", "no date here, 12.50 EUR", "call 030/12/2024", "version 5.1.24", "January 2024",
                             "5 January", "today at 10:30", "31.02.2024", "2024-13-01", "0999-01-01",
                             "5 Marching 2024"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(iso(mvDateFromHumanString(QString::fromUtf8(text))), QStringLiteral("nothing"));
    }
}

TEST(DateParsing, HumanStringReadsSlashesInTheLocalesOrder)
{
    // With UTC pinned, the noon given to a date without a time reads 12:00Z, so only day and month
    // can differ below.
    ScopedTimeZone pinned("UTC");
    {
        // The block ends the German locale before the American one is set. German order puts the
        // day first, so 1/5 is 1 May. In 1/13 the second number cannot be a month, so the other
        // order is used and gives 13 January.
        ScopedIcuLocale locale("de_DE");
        EXPECT_EQ(iso(mvDateFromHumanString(QStringLiteral("1/5/2024"))), QStringLiteral("2024-05-01T12:00:00.000Z"));
        EXPECT_EQ(iso(mvDateFromHumanString(QStringLiteral("1/13/2024"))), QStringLiteral("2024-01-13T12:00:00.000Z"));
    }
    ScopedIcuLocale locale("en_US");
    // The same text as under de_DE now gives 5 January, so the reader must follow the default
    // locale at each call and not keep the one it saw first.
    EXPECT_EQ(iso(mvDateFromHumanString(QStringLiteral("1/5/2024"))), QStringLiteral("2024-01-05T12:00:00.000Z"));
}

} // namespace
} // namespace kelvara
