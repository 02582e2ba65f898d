/*
 * Checks which dates a text yields and how ambiguous forms are settled. findDatesInText takes a
 * flag for US order and returns the starts of the days in text order; days builds the expected
 * values in the same form. The parser holds the year against which two-digit years are read, and
 * the tests pass it in so that the results do not depend on the day of the run. Apart from that
 * year a search needs no earlier call, so one const parser serves many texts. The last test
 * follows the text and the ranges that the block receives.
 */
#include "core/analysis/MVReceiptParserDate.h"

#include "core/foundation/time/DateCalendar.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// Turns calendar days into the QDateTime values a search returns. The dates must be valid, since
// an invalid QDate reports 0 for year, month and day.
QList<QDateTime> days(std::initializer_list<QDate> dates)
{
    QList<QDateTime> starts;
    for (const QDate &date : dates)
        starts.append(dateWithYear(date.year(), date.month(), date.day()));
    return starts;
}

// Splits accented letters into a base letter and a combining mark: ä becomes two QChars, so März
// grows from 4 to 5.
QString decomposed(const QString &text) { return text.normalized(QString::NormalizationForm_D); }

TEST(MVReceiptParserDate, FindsTheFormsInBothOrders)
{
    const QDate april3(2024, 4, 3), march3(2024, 3, 3), march4(2024, 3, 4);
    // dayFirst is expected with the flag off, us with it on, and just the slash forms differ
    // between them. 03/04/2024 is 3 April or 4 March, but 13/04 and 04/13 have one possible month,
    // so both orders agree on 13 April. An impossible day is not refused: February 2024 has 29
    // days, so the 31st runs two days over to 2 March. A further digit touching the day or the
    // year rules the whole find out.
    const struct {
        const char *name;
        QString text;
        QList<QDateTime> dayFirst, us;
    } cases[] = {
        {"dots", QStringLiteral("03.04.2024"), days({april3}), days({april3})},
        {"slashes", QStringLiteral("03/04/2024"), days({april3}), days({march4})},
        {"slashes in the only possible order", QStringLiteral("13/04/2024"), days({QDate(2024, 4, 13)}),
         days({QDate(2024, 4, 13)})},
        {"US order that day-first cannot read", QStringLiteral("04/13/2024"), days({QDate(2024, 4, 13)}),
         days({QDate(2024, 4, 13)})},
        {"year first with hyphens", QStringLiteral("2024-04-03"), days({april3}), days({april3})},
        {"day first with hyphens", QStringLiteral("3-4-2024"), days({april3}), days({april3})},
        {"hyphens need a four-digit year", QStringLiteral("3-4-24"), {}, {}},
        {"a short year after a blank", QStringLiteral("3.4 24"), days({april3}), days({april3})},
        {"German month name", QStringLiteral("3. März 2024"), days({march3}), days({march3})},
        {"French month name", QStringLiteral("3 mars 2024"), days({march3}), days({march3})},
        {"Italian month name in capitals", QStringLiteral("3 MARZO 2024"), days({march3}), days({march3})},
        {"English month first", QStringLiteral("March 3rd, 2024"), days({march3}), days({march3})},
        {"abbreviation with a dot", QStringLiteral("4 Dec. 2024"), days({QDate(2024, 12, 4)}),
         days({QDate(2024, 12, 4)})},
        {"apostrophe year", QStringLiteral("3 juin '24 or 4 juin ’24"), days({QDate(2024, 6, 3), QDate(2024, 6, 4)}),
         days({QDate(2024, 6, 3), QDate(2024, 6, 4)})},
        {"Okt", QStringLiteral("3 Okt 2024"), days({QDate(2024, 10, 3)}), days({QDate(2024, 10, 3)})},
        {"0kt with a zero", QStringLiteral("3 0kt 2024"), days({QDate(2024, 10, 3)}), days({QDate(2024, 10, 3)})},
        {"several dates in text order", QStringLiteral("from 01.02.2024 to 03/04/2024, due 5 May 2024"),
         days({QDate(2024, 2, 1), april3, QDate(2024, 5, 5)}), days({QDate(2024, 2, 1), march4, QDate(2024, 5, 5)})},
        {"an impossible day carries over", QStringLiteral("31.02.2024"), days({QDate(2024, 3, 2)}),
         days({QDate(2024, 3, 2)})},
        {"a year glued to a digit", QStringLiteral("12.03.20245"), {}, {}},
        {"a day glued to a digit", QStringLiteral("123.04.2024"), {}, {}},
        {"a text without digits", QStringLiteral("third of March"), {}, {}},
        {"an empty text", QString(), {}, {}},
    };
    // With 2025 as the current year, the short year 24 reads as 2024.
    const MVReceiptParserDate parser(2025);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parser.findDatesInText(c.text, false), c.dayFirst);
        EXPECT_EQ(parser.findDatesInText(c.text, true), c.us);
    }
}

TEST(MVReceiptParserDate, MonthNamesMatchComposedOrDecomposed)
{
    const MVReceiptParserDate parser(2025);
    // Each spelling stands next to its decomposed twin, in small letters and in capitals, and all
    // six texts must give 3 March 2024.
    const QString texts[] = {
        QStringLiteral("3. März 2024"),  decomposed(QStringLiteral("3. März 2024")),
        QStringLiteral("3. MÄRZ 2024"),  decomposed(QStringLiteral("3. MÄRZ 2024")),
        QStringLiteral("3 mär 2024"),    decomposed(QStringLiteral("3 mär 2024")),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(parser.findDatesInText(text, false), days({QDate(2024, 3, 3)}));
    }
    // Two more accents, now with the month first and in US order. The slash merely separates the
    // two dates and must not draw "2024 / 2" into one.
    EXPECT_EQ(parser.findDatesInText(decomposed(QStringLiteral("Jänner 5, 2024 / 2 févr. 2024")), true),
              days({QDate(2024, 1, 5), QDate(2024, 2, 2)}));
}

TEST(MVReceiptParserDate, EveryMonthNameIsFound)
{
    // One list per month, with January at index 0, written in lower case as the lookup below
    // expects.
    const QStringList months[] = {
        QStringLiteral("jan jän januar jänner janner january janvier janv enero gennaio genn januari").split(u' '),
        QStringLiteral("feb februar february février févr fév febrero febbraio febbr").split(u' '),
        QStringLiteral("mrz märz marz march mars marzo mar mär").split(u' '),
        QStringLiteral("apr avr april avril abril abr aprile").split(u' '),
        QStringLiteral("mai may mayo maggio magg").split(u' '),
        QStringLiteral("jun juni juno june juin junio giugno").split(u' '),
        QStringLiteral("jul juli july julei juillet julio luglio").split(u' '),
        QStringLiteral("aug august août agosto").split(u' '),
        QStringLiteral("sep sept september septembre septiembre settembre sett").split(u' '),
        QStringLiteral("0kt okt oct oktober october octobre octubre ottobre ott").split(u' '),
        QStringLiteral("nov november novembre noviembre").split(u' '),
        QStringLiteral("dez dec dezember december décembre déc diciembre dicembre dic").split(u' '),
    };
    const MVReceiptParserDate parser(2025);
    qsizetype names = 0;
    for (int month = 1; month <= 12; ++month) {
        for (const QString &name : months[month - 1]) {
            SCOPED_TRACE(name.toStdString());
            ++names;
            EXPECT_EQ(MVReceiptParserDate::monthTable().value(name), month);
            // Day 9 exists in each month and cannot be taken for a short year here, as the full
            // year follows.
            const QList<QDateTime> expected = days({QDate(2024, month, 9)});
            EXPECT_EQ(parser.findDatesInText(u"9 " + name + u" 2024", false), expected);
            // The second form changes three things at once: a dot after the day, capitals, and the
            // US flag, which must not matter when the month is a name.
            EXPECT_EQ(parser.findDatesInText(u"9. " + name.toUpper() + u" 2024", true), expected);
        }
    }
    // Every listed name was looked up above, so equal counts mean that the table has no further
    // ones. A name listed twice would be counted twice and fail here.
    EXPECT_EQ(MVReceiptParserDate::monthTable().size(), names);
}

TEST(MVReceiptParserDate, TwoDigitYearsEndWithTheNextYear)
{
    // A short year becomes the latest year with those last digits that is not beyond the next
    // year. With 2025 the limit is 2026, so 26 gives 2026 and 27 gives 1927. With 2099 the limit
    // is 2100, so 00 gives 2100 but 01 falls back to 2001.
    const struct {
        int currentYear;
        const char *year;
        int expected;
    } cases[] = {
        {2025, "24", 2024}, {2025, "26", 2026}, {2025, "27", 1927}, {2025, "00", 2000}, {2025, "99", 1999},
        {2099, "99", 2099}, {2099, "00", 2100}, {2099, "01", 2001}, {2098, "99", 2099}, {2098, "00", 2000},
        {2000, "01", 2001}, {2000, "02", 1902}, {2025, "0024", 2024}, // four digits that read as a small number
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.currentYear) + " " + c.year);
        const MVReceiptParserDate parser(c.currentYear);
        EXPECT_EQ(parser.currentYear(), c.currentYear);
        EXPECT_EQ(parser.findDatesInText(u"03.04." + QLatin1StringView(c.year), false),
                  days({QDate(c.expected, 4, 3)}));
    }
    // Without an argument the parser takes the year of the system's date.
    EXPECT_EQ(MVReceiptParserDate().currentYear(), QDate::currentDate().year());
}

TEST(MVReceiptParserDate, BlockGetsTheSearchedTextAndRanges)
{
    const MVReceiptParserDate parser(2025);
    QList<std::tuple<QString, qsizetype, qsizetype, QDateTime>> seen;
    const QList<QDateTime> dates = parser.findDatesInText(
        decomposed(QStringLiteral("Am 3. MÄRZ 2024, bis 04/05/2024")), true,
        [&](const QString &text, MVRegexMatch::Range range, const QDateTime &date) {
            seen.append({text, range.location, range.length, date});
        });
    // The block gets the text that was really searched, composed and in lower case, not the
    // caller's. The ranges index this text: "3. märz 2024" starts at 3 and has 12 characters, and
    // the second date starts at 21. In the decomposed input it would start at 22, because ä takes
    // two places there.
    const QString searched = QStringLiteral("am 3. märz 2024, bis 04/05/2024");
    EXPECT_EQ(dates, days({QDate(2024, 3, 3), QDate(2024, 4, 5)}));
    // value() gives a default QDateTime when the list is too short, so a missing date shows up as
    // a failed comparison instead of an access out of range.
    EXPECT_EQ(seen, (QList<std::tuple<QString, qsizetype, qsizetype, QDateTime>>{
                        {searched, 3, 12, dates.value(0)}, {searched, 21, 10, dates.value(1)}}));
}

} // namespace
} // namespace kelvara
