/*
 * Feeds document values and looked-up names to makeSpotlightRecord and compares the record that
 * comes out: title, keywords, subtitle, kind, text, dates, ranking and amount. Each input starts
 * from the defaults in valuesWith and sets only what its case is about, so an expected value can
 * be traced to a few fields. Tests whose result may depend on how amounts are written fix the
 * user's locale first. The last test calls the amount formatter directly.
 */
#include "core/desktopsearch/DocumentRecordAssembly.h"
#include "support/ScopedUserLocale.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Given by position. Each word is different, so a kind shows which rule chose it: Income for a
// credit, Expense otherwise, Document for a document type without a usable name. Paid appears only
// as a keyword.
const SpotlightDocumentWords kWords{QStringLiteral("Income"), QStringLiteral("Expense"), QStringLiteral("Document"),
                                    QStringLiteral("Paid")};

// Sets nothing but the id before the edit runs, so a field a case doesn't mention keeps its
// default.
SpotlightDocumentValues valuesWith(const std::function<void(SpotlightDocumentValues &)> &edit)
{
    SpotlightDocumentValues values;
    values.id = QStringLiteral("doc-1");
    edit(values);
    return values;
}

TEST(DocumentRecordAssembly, TitleKeywordsSubtitleAndKind)
{
    // The subtitle holds a formatted amount; with this locale 12.5 in USD reads $12.50 on any
    // machine.
    const test::ScopedUserLocale locale("en_US");
    struct Case
    {
        const char *name;
        SpotlightDocumentValues values;
        // By position: contact, category, name of the document type, then a list whose entries
        // become keywords. Empty entries are dropped, so a, an empty string and b give a and b.
        SpotlightDocumentNames names;
        // Nothing when own title, contact and file name are all missing; the record then has no
        // title rather than an empty one.
        std::optional<QString> title;
        QStringList keywords;
        QString subtitle;
        QString kind;
    };
    const Case cases[] = {
        {"blank own title falls back to the contact",
         valuesWith([](auto &v) {
             // Two blanks count as no title. The contact comes before the file name as a
             // substitute, and the file name, not being the title, stays a keyword. The contact
             // also stays in the subtitle, because it is left out there only when it equals the
             // document's own title.
             v.title = QStringLiteral("  ");
             v.fileName = QStringLiteral("scan.pdf");
         }),
         {QStringLiteral("ACME"), {}, {}, {}},
         QStringLiteral("ACME"),
         {u"ACME"_s, u"scan.pdf"_s},
         QStringLiteral("Expense - ACME"),
         QStringLiteral("Expense")},
        {"file name as title is no keyword",
         valuesWith([](auto &v) { v.fileName = QStringLiteral("scan.pdf"); }),
         {},
         QStringLiteral("scan.pdf"),
         {},
         QStringLiteral("Expense"),
         QStringLiteral("Expense")},
        {"reference equal to the title is left out, an IBAN never",
         valuesWith([](auto &v) {
             // Title, reference and IBAN are all the same text, so the single keyword expected
             // shows that one of the two was dropped; without the comparison with the title there
             // would be two.
             v.title = QStringLiteral("R-17");
             v.reference = QStringLiteral("R-17");
             v.iban = QStringLiteral("R-17");
         }),
         {},
         QStringLiteral("R-17"),
         {u"R-17"_s},
         QStringLiteral("Expense"),
         QStringLiteral("Expense")},
        {"income with amount, contact and category",
         valuesWith([](auto &v) {
             // Gross and amount differ on purpose: the subtitle must show the 12.50 of the gross,
             // not 11.00. The order of its parts is kind, amount, contact, category.
             v.title = QStringLiteral("Invoice");
             v.isCredit = true;
             v.gross = 12.5;
             v.amount = 11.0;
             v.currency = QStringLiteral("USD");
         }),
         {QStringLiteral("ACME"), QStringLiteral("Travel"), {}, {QStringLiteral("a"), QString(), QStringLiteral("b")}},
         QStringLiteral("Invoice"),
         {u"ACME"_s, u"Travel"_s, u"a"_s, u"b"_s},
         QStringLiteral("Income - $12.50 - ACME - Travel"),
         QStringLiteral("Income")},
        {"contact equal to the own title stays out of the subtitle",
         valuesWith([](auto &v) { v.title = QStringLiteral("ACME"); }),
         {QStringLiteral("ACME"), {}, {}, {}},
         QStringLiteral("ACME"),
         {u"ACME"_s},
         QStringLiteral("Expense"),
         QStringLiteral("Expense")},
        {"document type with a blank name",
         valuesWith([](auto &v) {
             // A name of one blank counts as missing, so the general word is used. The credit flag
             // is set as well, to show that a document type rules out Income even without a name
             // of its own.
             v.hasDocumentType = true;
             v.isCredit = true;
         }),
         {{}, {}, QStringLiteral(" "), {}},
         std::nullopt,
         {},
         QStringLiteral("Document"),
         QStringLiteral("Document")},
        {"named document type wins over income",
         valuesWith([](auto &v) {
             // Same flags as the case before, but with a usable name, which then serves as both
             // kind and subtitle.
             v.hasDocumentType = true;
             v.isCredit = true;
         }),
         {{}, {}, QStringLiteral("Contract"), {}},
         std::nullopt,
         {},
         QStringLiteral("Contract"),
         QStringLiteral("Contract")},
        {"paid documents end with the paid word",
         valuesWith([](auto &v) {
             v.title = QStringLiteral("T");
             // A day is written as the digits of year, month and day, here 14 March 2026. The Paid
             // keyword comes after the IBAN, at the end of the list.
             v.paymentDayNumber = 20260314;
             v.iban = QStringLiteral("DE02");
         }),
         {},
         QStringLiteral("T"),
         {u"DE02"_s, u"Paid"_s},
         QStringLiteral("Expense"),
         QStringLiteral("Expense")},
        {"payment day 0 is no payment",
         valuesWith([](auto &v) { v.paymentDayNumber = 0; }),
         {},
         std::nullopt,
         {},
         QStringLiteral("Expense"),
         QStringLiteral("Expense")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SpotlightRecord record = makeSpotlightRecord(c.values, c.names, kWords);
        EXPECT_EQ(record.title, c.title);
        EXPECT_EQ(record.keywords, c.keywords);
        EXPECT_EQ(record.subtitle, c.subtitle);
        EXPECT_EQ(record.kind, c.kind);
        // The table has no column for the completion date: it must be there exactly when the case
        // expects the Paid keyword. For payment day 0 that means neither of them. A new case must
        // not use Paid as a name or tag, or this check would ask for a date.
        EXPECT_EQ(record.completionDate.has_value(), c.keywords.contains(QStringLiteral("Paid")));
    }
}

TEST(DocumentRecordAssembly, TextIsCutBeforeTheNotes)
{
    // The limit itself, so each case can be written as this text plus or minus a little.
    const QString sixteenThousand(16000, u'x');
    // "e" with a combining accent is one character of two code units.
    const QString accented = QStringLiteral("e\u0301");
    struct Case
    {
        const char *name;
        // No value and an empty string are different inputs: an empty text is still joined to the
        // notes with a line break, while empty notes add nothing.
        std::optional<QString> text;
        std::optional<QString> notes;
        std::optional<QString> expected;
    };
    // The limit applies to the text alone. Of 20000 characters 16000 are kept, then the line break
    // and the note are added, which makes 16002. The accented text of 16001 characters has 32002
    // code units and keeps 32000 of them; a cut by code units would leave only 8000 characters.
    const Case cases[] = {
        {"exactly the limit stays whole", sixteenThousand, std::nullopt, sixteenThousand},
        {"one more loses its last character", sixteenThousand + u'y', std::nullopt, sixteenThousand},
        {"long text and a note", QString(20000, u'x'), QStringLiteral("n"), sixteenThousand + QStringLiteral("\nn")},
        {"characters, not code units", accented.repeated(16001), std::nullopt, accented.repeated(16000)},
        {"empty notes are ignored", QStringLiteral("t"), QString(), QStringLiteral("t")},
        {"a note of one space is kept", QStringLiteral("t"), QStringLiteral(" "), QStringLiteral("t\n ")},
        {"notes alone", std::nullopt, QStringLiteral("n"), QStringLiteral("n")},
        {"an empty text still counts", QString(), QStringLiteral("n"), QStringLiteral("\nn")},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SpotlightRecord record = makeSpotlightRecord(valuesWith([&c](auto &v) {
                                                               v.text = c.text;
                                                               v.notes = c.notes;
                                                           }),
                                                           {}, kWords);
        EXPECT_EQ(record.text, c.expected);
    }
}

TEST(DocumentRecordAssembly, DatesTypeRankingAndAmount)
{
    const test::ScopedUserLocale locale("en_US");
    const SpotlightRecord starred = makeSpotlightRecord(valuesWith([](auto &v) {
                                                            v.isStarred = true;
                                                            v.dayNumber = 20260314;
                                                            // Seconds with a fraction, which must survive: 999.7
                                                            // becomes 999700 milliseconds below.
                                                            v.updated = 999.7;
                                                            v.mimeType = QStringLiteral("application/pdf");
                                                            v.gross = 3.0;
                                                        }),
                                                        {}, kWords);
    EXPECT_EQ(starred.rankingHint, 100);
    EXPECT_TRUE(starred.isCurated);
    ASSERT_TRUE(starred.date);
    EXPECT_EQ(starred.date->date(), QDate(2026, 3, 14));
    // A day number has no time of day; the record places it at noon.
    EXPECT_EQ(starred.date->time(), QTime(12, 0));
    EXPECT_EQ(starred.modificationDate->toMSecsSinceEpoch(), 999700);
    EXPECT_EQ(starred.contentType, QStringLiteral("com.adobe.pdf"));
    // No currency is set here: a gross alone is enough for an amount.
    EXPECT_EQ(starred.amount, 3.0);

    const SpotlightRecord plain = makeSpotlightRecord(valuesWith([](auto &v) {
                                                          // An unknown MIME type must still give a content
                                                          // type, the general one. With no gross and no star,
                                                          // the record has no amount and the lower ranking.
                                                          v.mimeType = QStringLiteral("no/such-type");
                                                      }),
                                                      {}, kWords);
    EXPECT_EQ(plain.rankingHint, 50);
    EXPECT_FALSE(plain.isCurated);
    EXPECT_EQ(plain.contentType, QStringLiteral("public.content"));
    EXPECT_EQ(plain.amount, std::nullopt);
}

// A document without a gross has only its amount converted into the
// library's currency; under its own currency that amount was summed as
// dollars or pounds. The record has no amount: find and sum leave it out.
TEST(DocumentRecordAssembly, AConvertedAmountIsNeverTheRecordsAmountInTheDocumentsCurrency)
{
    const test::ScopedUserLocale locale("en_US");
    const SpotlightRecord converted = makeSpotlightRecord(valuesWith([](auto &v) {
                                                              v.amount = 90.0;
                                                              v.currency = QStringLiteral("USD");
                                                          }),
                                                          {}, kWords);
    EXPECT_EQ(converted.amount, std::nullopt);
    // The converted amount is missing from the subtitle too, not only from the field that is
    // summed.
    EXPECT_EQ(converted.subtitle, QStringLiteral("Expense"));
    // With both values present the gross wins, and it is the gross that belongs to the document's
    // currency.
    const SpotlightRecord both = makeSpotlightRecord(valuesWith([](auto &v) {
                                                         v.gross = 100.0;
                                                         v.amount = 90.0;
                                                         v.currency = QStringLiteral("USD");
                                                     }),
                                                     {}, kWords);
    EXPECT_EQ(both.amount, 100.0);
    EXPECT_EQ(both.currency, QStringLiteral("USD"));
}

TEST(DocumentRecordAssembly, AmountTextWithoutAnyCurrencyIsInEuro)
{
    // The C locale has no currency of its own.
    const test::ScopedUserLocale locale("C");
    const std::optional<QString> text = spotlightAmountText(12.5, std::nullopt);
    // Stops here when there is no text, because the next line reads through the optional.
    ASSERT_TRUE(text);
    // Accepts the sign or the code, so the test doesn't depend on how the amount is laid out.
    EXPECT_TRUE(text->contains(QStringLiteral("€")) || text->contains(QStringLiteral("EUR"))) << text->toStdString();
}

} // namespace
} // namespace kelvara
