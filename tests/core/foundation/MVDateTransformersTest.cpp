/*
 * Checks how the date transformers turn typed text into a local day and a date into shown text.
 * The same text can mean another day under another today, zone or locale, so the fixture pins zone
 * and ICU locale, and the service callbacks supply now and the date order. Transformers get those
 * callbacks at construction, and days are compared through iso(). The finder callback stands
 * behind the transformer's own reading, so the tests let it answer nothing or a known moment to
 * tell the two apart.
 */
#include "core/foundation/types/MVDateTransformers.h"
#include "DateTestSupport.h"
#include "support/ManualClock.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using testing::iso;

// A local day at 00:00 in the zone the test pins.
QDateTime localDay(int year, int month, int day)
{
    // Qt::LocalTime is resolved in the process zone, so call this only while the fixture's zone is
    // in force; a value built earlier, for example in a static table, could name another moment.
    return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::LocalTime);
}

QDateTime localNoon(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0), Qt::LocalTime);
}

// Services with a clock at `now`, the given date order and a date finder that
// answers `found` for any text.
std::shared_ptr<ValueTransformerServices> servicesAt(const QDateTime &now, bool monthFirst = false,
                                                     std::optional<QDateTime> found = std::nullopt)
{
    // The callbacks hold copies of monthFirst and found, so they stay usable after the arguments
    // are gone. With the default nullopt the finder contributes nothing, and a result can come
    // only from the transformer's own reading.
    auto services = std::make_shared<ValueTransformerServices>();
    services->now = test::ManualClock(now).dateTime();
    services->monthFirst = [monthFirst] { return monthFirst; };
    services->findDate = [found](const QString &, bool) { return found; };
    return services;
}

class MVDateTransformersTest : public ::testing::Test
{
protected:
    testing::ScopedTimeZone zone{"Europe/Berlin"};
    testing::ScopedIcuLocale locale{"en_US"};
};

TEST_F(MVDateTransformersTest, TypedDatesFollowTheYearWindowAndTheSevenDayRule)
{
    // Two todays for the two rules. In 2025 a two-digit 45 becomes 2045 and 46 becomes 1946. On 2
    // January a day and month without a year may lie at most seven days ahead: 9 January stays in
    // 2025, 10 January goes to 2024.
    const QDateTime june = localNoon(2025, 6, 15);
    const QDateTime january = localNoon(2025, 1, 2);
    const struct {
        const char *typed;
        QDateTime now;
        bool monthFirst;
        std::optional<QDateTime> expected;
    } rows[] = {
        {"3.4.30", june, false, localDay(2030, 4, 3)},
        {"3.4.50", june, false, localDay(1950, 4, 3)},
        {"3.4.30", june, true, localDay(2030, 3, 4)},
        {"3.4.50", june, true, localDay(1950, 3, 4)},
        {"3-4-45", june, false, localDay(2045, 4, 3)},
        {R"(3\4\46)", june, false, localDay(1946, 4, 3)},
        {" 3 ' 4 ` 2031", june, false, localDay(2031, 4, 3)},
        {"15", june, false, localDay(2025, 6, 15)},
        {"24.12.", january, false, localDay(2024, 12, 24)},
        {"9.1.", january, false, localDay(2025, 1, 9)},   // 7 days ahead: this year
        {"10.1.", january, false, localDay(2024, 1, 10)}, // 8 days ahead: the year before
        {"29.2.", january, false, localDay(2024, 2, 29)}, // ahead, so last year's, which has one
        {"2024-01-05", june, false, localDay(2024, 1, 5)},
        {"Invoice of 5 January 2024", june, false, localDay(2024, 1, 5)},
        // Days and months that do not exist are refused, never rolled over.
        {"31.02.", june, false, std::nullopt},
        {"29.2.", june, false, std::nullopt},
        {"31.2.2024", june, false, std::nullopt},
        {"1.13.", june, false, std::nullopt},
        {"13.1.", june, true, std::nullopt},
        {"31", june, false, std::nullopt}, // June has 30 days
        {"32", june, false, std::nullopt},
        {"0", june, false, std::nullopt},
        {"99999999999999999999.1.", june, false, std::nullopt},
        {"abc", june, false, std::nullopt},
        {"", june, false, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        const MVShortDateTransformer transformer(servicesAt(row.now, row.monthFirst));
        const QVariant date = transformer.reverseTransformedValue(QString::fromUtf8(row.typed));
        // A refused text gives an invalid QVariant, mapped to nullopt so that it equals a row
        // without an expected day.
        EXPECT_EQ(iso(date.isValid() ? std::optional(date.toDateTime()) : std::nullopt), iso(row.expected));
    }
    EXPECT_FALSE(MVShortDateTransformer().reverseTransformedValue(QVariant()).isValid());
}

TEST_F(MVDateTransformersTest, ADateTypedAsTheFieldShowsItIsThatDay)
{
    // monthFirst is false for this whole table, so a month-first result can come only from the ICU
    // locale. On 15 June, 12/31 would be more than seven days ahead in 2025 and therefore lands in
    // 2024.
    const QDateTime june = localNoon(2025, 6, 15);
    const struct {
        const char *locale;
        const char *typed;
        QDateTime expected;
    } rows[] = {
        // The locale's order wins over the library's day-first setting.
        {"en_US", "5/4/24", localDay(2024, 5, 4)},
        {"en_US", " 12/31/24 ", localDay(2024, 12, 31)},
        {"en_US", "5/4/2024", localDay(2024, 5, 4)},
        {"en_US", "5/4/70", localDay(1970, 5, 4)},
        // No such month in the locale's order: the numbers rule, day first.
        {"en_US", "13/1/24", localDay(2024, 1, 13)},
        {"de_DE", "05.04.24", localDay(2024, 4, 5)},
        {"de_DE", "5.4.24", localDay(2024, 4, 5)},
        {"de_DE", "5/4/24", localDay(2024, 4, 5)},
        {"en_GB", "05/04/2024", localDay(2024, 4, 5)},
        {"en_GB", "5/4/24", localDay(2024, 4, 5)},
        // Without a year: the locale's order too, in the year the seven-day
        // rule gives (today is 15 June 2025).
        {"en_US", "5/4", localDay(2025, 5, 4)},
        {"en_US", "5/4/", localDay(2025, 5, 4)},
        {"en_US", "12/31", localDay(2024, 12, 31)},
        {"en_US", "13/1", localDay(2025, 1, 13)},
        {"en_GB", "5/4", localDay(2025, 4, 5)},
        {"de_DE", "5.4.", localDay(2025, 4, 5)},
        {"de_DE", "5.4", localDay(2025, 4, 5)},
        {"ja_JP", "5/4", localDay(2025, 5, 4)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.locale) + " " + row.typed);
        const testing::ScopedIcuLocale pinned(row.locale);
        const MVShortDateTransformer transformer(servicesAt(june, false));
        EXPECT_EQ(iso(transformer.reverseTransformedValue(QString::fromUtf8(row.typed)).toDateTime()),
                  iso(row.expected));
    }

    // What the field shows reads back as the same day, whatever the
    // library's date order.
    for (const char *localeId : {"en_US", "de_DE", "en_GB", "fr_FR", "ja_JP", "nl_NL"}) {
        const testing::ScopedIcuLocale pinned(localeId);
        for (const bool monthFirst : {false, true}) {
            const MVShortDateTransformer transformer(servicesAt(june, monthFirst));
            // 4 May and 2 January also exist with day and month swapped, so a wrong order would go
            // unrefused and show up as another day; 31 December has no such twin. 1999 must also
            // survive a two-digit year.
            for (const QDateTime &day : {localDay(2024, 5, 4), localDay(2024, 12, 31), localDay(1999, 1, 2)}) {
                const QVariant shown = transformer.transformedValue(day);
                SCOPED_TRACE(std::string(localeId) + " " + shown.toString().toStdString());
                EXPECT_EQ(iso(transformer.reverseTransformedValue(shown).toDateTime()), iso(day));
            }
        }
    }
}

TEST_F(MVDateTransformersTest, TextsWithoutADateGoToTheDateFinderAndComeBackAtMidnight)
{
    const QDateTime june = localNoon(2025, 6, 15);
    // The finder answers 8 July 2023 at 15:00, noon plus three hours, while the expected result is
    // 00:00 of that day. "0" and "31.02." are refused by the transformer's own reading, so a
    // refusal passes the text on instead of ending the search.
    const MVShortDateTransformer transformer(servicesAt(june, false, localNoon(2023, 7, 8).addSecs(3 * 3600)));
    for (const char *typed : {"0", "31.02.", "Rechnung vom achten Juli"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(iso(transformer.reverseTransformedValue(QString::fromUtf8(typed)).toDateTime()),
                  iso(localDay(2023, 7, 8)));
    }
}

TEST_F(MVDateTransformersTest, DatesShowInTheLocalesStylesAndNearDaysAsWords)
{
    const QDateTime now = localNoon(2025, 6, 15);
    const MVRelativeDateTransformer relative(servicesAt(now));
    // Nearness is counted in calendar days, not hours: 23:59 is almost twelve hours after now and
    // still Today, while noon on the 16th is Tomorrow.
    const struct {
        QDateTime date;
        const char *expected;
    } rows[] = {
        {localNoon(2025, 6, 14), "Yesterday"},
        {QDateTime(QDate(2025, 6, 15), QTime(23, 59), Qt::LocalTime), "Today"},
        {localNoon(2025, 6, 16), "Tomorrow"},
        {localNoon(2025, 6, 10), "Jun 10, 2025"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(relative.transformedValue(row.date), QVariant(QString::fromUtf8(row.expected)));
    }
    EXPECT_EQ(relative.transformedValue(QVariant()), QVariant(QString()));
    EXPECT_FALSE(relative.allowsReverseTransformation());

    EXPECT_EQ(MVShortDateTransformer().transformedValue(now), QVariant(QStringLiteral("6/15/25")));
    EXPECT_TRUE(MVLongDateTransformer().transformedValue(now).toString().startsWith(
        QStringLiteral("Sunday, June 15, 2025 at 12:00:00")));
    EXPECT_EQ(MVLongDateTransformer().transformedValue(QStringLiteral("no date")), QVariant(QString()));

    const MxDateTimeTransformer dateTime;
    // ICU may put a narrow no-break space or a plain one before PM, so both are removed: "6/15/25,
    // 12:00 PM" is compared as "6/15/25,12:00PM".
    EXPECT_EQ(dateTime.transformedValue(now).toString().remove(QChar(0x202F)).remove(u' '),
              QStringLiteral("6/15/25,12:00PM"));
    // Here a value that is no date gives an invalid QVariant, where the transformers above give an
    // empty string.
    EXPECT_FALSE(dateTime.transformedValue(QVariant()).isValid());
    EXPECT_FALSE(dateTime.transformedValue(42).isValid());
    EXPECT_FALSE(dateTime.allowsReverseTransformation());

    // This pin lasts to the end of the test, so the English expectations have to stand above it.
    // German has a word for two days back, and 13 June is two days before now.
    const testing::ScopedIcuLocale german("de_DE");
    EXPECT_EQ(MVRelativeDateTransformer(servicesAt(now)).transformedValue(localNoon(2025, 6, 13)),
              QVariant(QStringLiteral("Vorgestern")));
}

} // namespace
} // namespace kelvara
