/*
 * Feeds whole document texts to the feature script and checks the values it returns: gross, taxes,
 * day, currency, IBAN, title and the reverse charge mark. The text tests go through one path: a
 * FeatureParseConfig and a SmartFoundDocument enter parseFeatures, apply turns the answer into an
 * info map, and MxFoundFeatures::fromInfo makes typed fields of it. Some texts are written out in
 * tables, others come from drawn receipts whose true values are delivered with them. Two tests
 * start from a PDF instead, one comparing the boxes of found values with the drawn words. The last
 * two leave the script out and check how MxFoundFeatures reads an info map and merges.
 */
#include "core/analysis/JavascriptFeaturesAPI.h"
#include "core/analysis/MxFoundFeatures.h"
#include "core/payments/ProjectionPaymentCode.h"
#include "core/pdf/SmartPDFDocument.h"
#include "AnalysisFixtures.h"
#include "support/Receipts.h"
#include "support/ScopedUserLocale.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// The currency is EUR unless a test overwrites it, so an expected GBP, USD or CHF can only come
// from the document's text. Fields not set here, such as blankGrouping, keep their defaults, and
// the tests that need another value set it on the returned object.
FeatureParseConfig config(QList<double> rates, bool preferMDY = false)
{
    FeatureParseConfig made;
    made.taxRates = std::move(rates);
    made.currency = QStringLiteral("EUR");
    made.preferMDY = preferMDY;
    return made;
}

// Parses the text and applies the answer to that same text before reading the fields. A failed
// step is recorded with EXPECT, since gtest's ASSERT macros return without a value and can't stand
// in a function that returns one. The caller then gets empty features and goes on comparing, with
// the test already marked as failed.
MxFoundFeatures featuresOf(const QString &text, const FeatureParseConfig &parseConfig)
{
    JavascriptFeaturesAPI api;
    SmartFoundDocument document;
    document.text = text;
    const std::optional<QVariantMap> answer = api.parseFeatures(document, parseConfig);
    EXPECT_TRUE(answer);
    const std::optional<QVariantMap> info = JavascriptFeaturesAPI::apply(text, answer);
    EXPECT_TRUE(info);
    return info ? MxFoundFeatures::fromInfo(*info) : MxFoundFeatures{};
}

TEST(FeatureScript, FindsTheValuesOfInvoicesAndReceipts)
{
    using Pairs = QList<MxFoundFeatures::TaxPair>;
    // An empty optional means that the value must be absent, not that it is left unchecked. Days
    // are numbers of the form year, month, day: 3 April 2024 is 20240403. The first invoice also
    // prints a delivery date, 28.03.2024, and a due date, 17.04.2024, and neither may win over the
    // invoice date. The text 03/04/2024 gives 20240304 with preferMDY and 20240403 without.
    const struct {
        const char *name;
        const char *text;
        FeatureParseConfig parseConfig;
        std::optional<double> gross;
        Pairs taxes;
        std::optional<qint64> day;
        std::optional<QString> currency;
        std::optional<QString> iban;
        std::optional<QString> title;
        bool reverseCharge;
    } cases[] = {
        {"German invoice, one rate",
         "ACME GmbH, Hauptstr. 1, 10115 Berlin\nTel. 030 1234567  USt-IdNr. DE123456789\n"
         "Rechnung Nr. RE-2024-0042\nLieferdatum: 28.03.2024\nRechnungsdatum: 03.04.2024\n"
         "Beratung 2 Std 100,00 €\nNettobetrag 100,00 €\nMwSt 19% 19,00 €\nGesamtbetrag 119,00 €\n"
         "Zahlbar bis 17.04.2024 auf IBAN DE89 3704 0044 0532 0130 00",
         config({7, 19}), 119.00, Pairs{{19, 19.00}}, 20240403, QStringLiteral("EUR"),
         QStringLiteral("DE89370400440532013000"), QStringLiteral("RE-2024-0042"), false},
        {"German receipt, two rates",
         "Bäckerei Korn\nDatum: 12.02.2024 14:31\nBon-Nr. 4711\nBrot 5,35\nKaffee 11,90\n"
         "SUMME EUR 17,25\nGegeben Bar 20,00\nRückgeld 2,75\nA 19% MwSt 10,00 1,90\nB 7% MwSt 5,00 0,35",
         config({7, 19}), 17.25, Pairs{{19, 1.90}, {7, 0.35}}, 20240212, QStringLiteral("EUR"), std::nullopt,
         QStringLiteral("4711"), false},
        {"English invoice in pounds",
         "Invoice No. INV-1007\nInvoice date: March 3, 2024\nDue date: April 2, 2024\n"
         "Subtotal £1,200.00\nVAT 20% £240.00\nTotal due £1,440.00",
         config({5, 20}), 1440.00, Pairs{{20, 240.00}}, 20240303, QStringLiteral("GBP"), std::nullopt,
         QStringLiteral("INV-1007"), false},
        {"month first when the library asks for it",
         "Receipt #88\nDate: 03/04/2024\nTotal $12.50", config({}, true), 12.50, Pairs{}, 20240304,
         QStringLiteral("USD"), std::nullopt, QStringLiteral("88"), false},
        {"day first otherwise", "Date: 03/04/2024\nTotal $12.50", config({}), 12.50, Pairs{}, 20240403,
         QStringLiteral("USD"), std::nullopt, std::nullopt, false},
        {"Swiss francs with a rate of the library",
         "Rechnung 2024-17\nDatum 5. März 2024\nMWST 8.1% 92.60\nTotal CHF 1'235.75",
         config({2.6, 8.1}), 1235.75, Pairs{{8.1, 92.60}}, 20240305, QStringLiteral("CHF"), std::nullopt,
         std::nullopt, false},
        {"reverse charge without tax",
         "Invoice number 2024/99\nDate 2024-05-10\nReverse charge: VAT to be paid by the recipient\n"
         "Total amount EUR 500.00",
         config({19}), 500.00, Pairs{}, 20240510, QStringLiteral("EUR"), std::nullopt, QStringLiteral("2024/99"),
         true},
        {"no amount in dates, account and telephone numbers",
         "Tel. +49 30 1234567\nDatum 12.03.2024\nIBAN DE89 3704 0044 0532 0130 00", config({}), std::nullopt,
         Pairs{}, 20240312, std::nullopt, QStringLiteral("DE89370400440532013000"), std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MxFoundFeatures found = featuresOf(QString::fromUtf8(c.text), c.parseConfig);
        // Doubles are compared exactly, with no tolerance, so the script has to deliver the very
        // number that the literal in the table stands for.
        EXPECT_EQ(found.gross, c.gross);
        // The order of the pairs counts. The two-rate receipt prints 19% before 7%, and the pairs
        // are expected in that order although its config lists 7 first.
        EXPECT_EQ(found.taxes, c.taxes);
        EXPECT_EQ(found.day, c.day);
        EXPECT_EQ(found.currency, c.currency);
        EXPECT_EQ(found.iban, c.iban);
        EXPECT_EQ(found.title, c.title);
        EXPECT_EQ(found.reverseCharge, c.reverseCharge);
    }
}

TEST(FeatureScript, ReadsAmountsInEveryWritingAndNothingElse)
{
    // The last three lines carry numbers that must not become a total: a date, a percentage and
    // digits after a telephone label. The blank in "1 234,56" groups thousands here because that
    // case turns localeBlankGroups on; the other cases leave it off.
    const struct {
        const char *line;
        std::optional<double> gross;
        bool localeBlankGroups = false;
    } cases[] = {
        {"Gesamtbetrag 1.234,56 €", 1234.56},   {"Total: $1,234.56", 1234.56},
        {"Summe 1 234,56 EUR", 1234.56, true},  {"Total CHF 1'234.56", 1234.56},
        {"Amount due EUR 1234,56", 1234.56},    {"Total €12,50", 12.50},
        {"Total 12.03.2024", std::nullopt},     {"Total 19,00 %", std::nullopt},
        {"Total Tel. 030 12 34,56", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        FeatureParseConfig parseConfig = config({});
        parseConfig.blankGrouping = c.localeBlankGroups;
        EXPECT_EQ(featuresOf(QString::fromUtf8(c.line), parseConfig).gross, c.gross);
    }
}

TEST(FeatureScript, TakesThePayableTotalOfAReceipt)
{
    // Each text sets the payable total among other amounts that could be mistaken for it, and
    // often the cash lines confirm the right one. In the first, 50.00 less 21.50 change is 28.50,
    // so the rounded total counts and not 28.52. Where SUMME has no amount of its own, 10,00 less
    // 4,25 is 5,75, the item's price. A percent sign after a total is tolerated here when other
    // lines support the number, while a lone "Total 19,00 %" gives no gross in the test above.
    const struct {
        const char *name;
        const char *text;
        std::optional<double> gross;
    } cases[] = {
        {"included tax below the rounded total",
         "Total Incl. GST 28.52\nTotal Rounded 28.50\nTOTAL INCLUDES 6% GST 1.61\nCASH 50.00\nCHANGE 21.50", 28.50},
        {"cash tendered below the total", "Total Incl. GST RM 17.45\nCASH RM 50.00\nCHANGE RM 0.10", 17.45},
        {"a tax class's subtotal above the payable total", "Total 0% supplies: 11.10\nTotal Payable: 3.21", 3.21},
        {"a blank after the decimal point", "ITEM A 12.00\nITEM B 3.20\nTOTAL RM 65. 20", 65.20},
        {"a label without amount above cash", "Brot 5,75\nSUMME\nBar 10,00\nRückgeld 4,25", 5.75},
        {"German included tax", "Summe 11,90\ninkl. 19% MwSt 1,90\nGegeben 20,00", 11.90},
        {"a quantity with decimals is no total", "Cloud 9 plus 8.20\n*Total Qty: 4.00\nCash 20.20\nChange 12.00", 8.20},
        {"a total that includes a tax of 0%", "Total Discount 1.50\nTotal Includes GST 0% 8.20\nCash 20.00", 8.20},
        {"a mark read as % after the total", "SUB-TOTAL 59.99\nGST 3.36\nTOTAL 63.35%\nCASH 63.35\nCHANGE 0.00", 63.35},
        {"a mark read as % after a total with the tax", "Total Sales Incl GST 122,78 %.\nCash 150,00", 122.78},
        {"a net amount due is the total", "Sub Total 122.00\nGST 6% 7.30\nNet Amt Due 129.30", 129.30},
        {"a net amount to pay is the total", "Total HT 100,00 €\nTVA 20% 20,00 €\nNet à payer 120,00 €", 120.00},
        {"a net total that is the total with its tax",
         "5 Item(s) Total (MYR) : 20.00\nGST @ 6% : 1.20\nNet Total (MYR): 21.20\nRounding Adj. : 0.00\nCash : 21.20", 21.20},
        {"a net total rounded for cash", "Total 20.00\nGST 6% 1.19\nNet Total Rounded (MYR): 21.20", 21.20},
        {"a table's heading is no total",
         "Qty Code&Desc Price Total\n1 208250 300.00 300.00 SR\n2 184910 165.00 330.00 SR\nSubTotal: 635.00\n"
         "Rounding Adj : 0.00\nGST Inclusive: 635.00\nMASTER 635.00",
         635.00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one list of rates. The French text charges 20%, which is not among them,
        // and its total of 120.00 must be found all the same.
        EXPECT_EQ(featuresOf(QString::fromUtf8(c.text), config({6, 7, 19})).gross, c.gross);
    }
}

TEST(FeatureScript, TakesTheTotalAsPaidWhereItIsRoundedToCoins)
{
    // Drawn supermarket receipts, one per form: the rounded total, or the
    // card or cash line that pays it, below the rounding line.
    for (int number = 0; number < int(test::roundedTotalForms().size()); ++number) {
        // The number selects the form, and the pair holds the printed lines and the values they
        // were drawn from.
        const auto [lines, truth] = test::receiptLines(test::ReceiptLayout::gstRounded, number);
        // The trace is the whole receipt, so a failure shows the text the script was given.
        SCOPED_TRACE(lines.join(u'\n').toStdString());
        const MxFoundFeatures found = featuresOf(lines.join(u'\n'), config({6}));
        EXPECT_EQ(found.gross, truth.total.toDouble());
        // Builds the same kind of number as dayNumber, which is declared only further down and
        // can't be called here.
        EXPECT_EQ(found.day, truth.date.year() * 10000 + truth.date.month() * 100 + truth.date.day());
    }
    // The rounding line decides whether a later amount may replace the total. With it, 67.98 and
    // 0.02 make the 68.00 of the card line. Without it, 12.43 stays the total although the card
    // line says 12.45. Cash handed over never counts as the total: 30.00 with 1.50 change leaves
    // the printed 28.52 in place.
    const struct {
        const char *name;
        const char *text;
        std::optional<double> gross;
    } cases[] = {
        {"the rounding line gives the rounded total",
         "Total Sales (Inclusive GST) RM 181.98\nRounding Adjustment RM .02\nRounding RM 182.00\nCREDIT RM 182.00\nCHANGE RM .00",
         182.00},
        {"only the card line", "Total (Inclusive of GST): 67.98\nRounding Adj: 0.02\nClosed: 04-06-2018 18:55\nVISA 68.00",
         68.00},
        {"a plain total below the total with its tax", "Total RM Incl. of GST 20.98\nRounding Adj 0.02\nTotal RM 21.00",
         21.00},
        {"total after rounding", "Total Sales Incl. GST 100.62\nRounding Adjustment -0.02\nTotal After Rounding 100.60",
         100.60},
        {"a net total below the grand total", "Grand Total : 87.08\nRounding Adj : 0.02\nNet Total : 87.10", 87.10},
        {"a nett total", "Total Amount: RM8.48\nGST @0%: RM0.00\nRounding: RM0.02\nNett Total: RM8.50", 8.50},
        {"notes handed over are not the total", "Total Incl. GST 28.52\nRounding Adj -0.02\nCash 30.00\nChange 1.50",
         28.52},
        {"no rounding line, no rounded total", "Total 12.43\nVISA 12.45", 12.43},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(featuresOf(QString::fromUtf8(c.text), config({6})).gross, c.gross);
    }
}

// The values of a drawn receipt, read from its printed lines.
MxFoundFeatures receiptFeatures(int number)
{
    // Callers draw the receipt a second time to get its truth, so receiptLines must return the
    // same receipt whenever layout and number are the same.
    const auto [lines, truth] = test::receiptLines(test::ReceiptLayout::gstSales, number);
    return featuresOf(lines.join(u'\n'), config({6}));
}

// Packs a date into the form in which the features hold a day: 3 April 2024 becomes 20240000 + 400
// + 3 = 20240403. The result sorts like the dates themselves, but the difference of two such
// numbers is not a count of days.
qint64 dayNumber(QDate date)
{
    return date.year() * 10000 + date.month() * 100 + date.day();
}

TEST(FeatureScript, ATotalThatSaysTheTaxIsIncludedIsTheGross)
{
    // Drawn sales receipts, one per wording, with the amount paid and the
    // change below the total.
    for (int number = 0; number < int(test::gstSalesTotalLabels().size()); ++number) {
        SCOPED_TRACE(test::gstSalesTotalLabels()[number].toStdString());
        const test::ReceiptTruth truth = test::receiptLines(test::ReceiptLayout::gstSales, number).second;
        const MxFoundFeatures found = receiptFeatures(number);
        EXPECT_EQ(found.gross, truth.total.toDouble());
        // Saying that tax is included must not cost the receipt its tax line: exactly one pair has
        // to remain beside the gross.
        EXPECT_EQ(found.taxes.size(), 1);
    }
    // A line that states the included tax's amount stays a tax line.
    const struct {
        // The words "total" and "included" stand on both kinds of line, so the amounts must be
        // kept apart: 31.20 is the gross and 1.77 the tax within it. In the second text the rate
        // stands on the total's line and the tax amount on the next, and the two still have to
        // form the pair of 6 and 1.77.
        const char *text;
        std::optional<double> gross;
        QList<MxFoundFeatures::TaxPair> taxes;
    } cases[] = {
        {"Total (incl GST) 31.20\nTOTAL INCLUDES 6% GST 1.77\nPaid Amount 50.00", 31.20, {{6, 1.77}}},
        {"Total Incl. GST@6% 31.20\nGST included in total 1.77\nPaid Amount 50.00", 31.20, {{6, 1.77}}},
        {"Summe inkl. MwSt 11,90\ndarin enthalten 19% MwSt 1,90\nGegeben 20,00", 11.90, {{19, 1.90}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const MxFoundFeatures found = featuresOf(QString::fromUtf8(c.text), config({6, 19}));
        EXPECT_EQ(found.gross, c.gross);
        EXPECT_EQ(found.taxes, c.taxes);
    }
}

TEST(FeatureScript, ReadsTheDatesReceiptsPrint)
{
    // Drawn sales receipts, one per form; then the forms with either order
    // of the library.
    for (int number = 0; number < int(test::gstSalesDateForms().size()); ++number) {
        SCOPED_TRACE(test::gstSalesDateForms()[number].toStdString());
        const test::ReceiptTruth truth = test::receiptLines(test::ReceiptLayout::gstSales, number).second;
        EXPECT_EQ(receiptFeatures(number).day, dayNumber(truth.date));
    }
    // A two-digit year belongs to this century, so 18 becomes 2018. When the year leads, month and
    // day follow in that order: 2018/22/02 has no month 22 and is dropped rather than turned
    // round. A date that runs on into more digits, as in 2018-06-20-17, is part of a reference.
    const struct {
        const char *line;
        std::optional<qint64> day;
    } cases[] = {
        {"Date: 28 Mar 18 14:02", 20180328},
        {"28 MAR 2018", 20180328},
        {"24-Mar-2018 10:31", 20180324},
        {"24-mar-18", 20180324},
        {"2018/02/22 09:15", 20180222},
        {"2018.02.22", 20180222},
        {"Printed 3 Dec 18:05", std::nullopt}, // a time, not a year
        {"2018/22/02", std::nullopt},
        {"CB# : 83679570476 15/Apr/2017 04:56:46", 20170415},
        // A day inside an invoice number is none; the printed day is.
        {"Invoice No: SP-4010-18/06/20-0010\n20/06/2018 18:07:10", 20180620},
        {"Ref 2018-06-20-17", std::nullopt},
    };
    for (const auto &c : cases) {
        // These lines must read alike under both orders, because the month is named, the year
        // leads, or one number is too large for a month. In 20/06/2018 the 20 can only be the day,
        // even with the month preferred first.
        for (const bool preferMDY : {false, true}) {
            SCOPED_TRACE(std::string(c.line) + (preferMDY ? " (month first)" : " (day first)"));
            EXPECT_EQ(featuresOf(QString::fromUtf8(c.line), config({}, preferMDY)).day, c.day);
        }
    }
}

// The amounts the script finds in the text, in text order.
QList<double> foundAmounts(const QString &text, const FeatureParseConfig &parseConfig)
{
    // Reads the answer's raw list of finds instead of going through featuresOf, because the
    // features keep just one gross while the grouping test needs the other amounts too. A failed
    // parse shows up as an empty list.
    JavascriptFeaturesAPI api;
    SmartFoundDocument document;
    document.text = text;
    const std::optional<QVariantMap> answer = api.parseFeatures(document, parseConfig);
    QList<double> amounts;
    // Each missing level gives an empty map or list, so the loop simply doesn't run. The final
    // toList returns a value, which the loop keeps alive after the temporaries before it are gone.
    for (const QVariant &item : answer.value_or(QVariantMap()).value(QStringLiteral("info")).toMap().value(QStringLiteral("found")).toList()) {
        const QVariantMap map = item.toMap();
        // The list mixes types, among them days and IBANs, whose values are no amounts.
        if (map.value(QStringLiteral("type")) == QStringLiteral("amount"))
            amounts.append(map.value(QStringLiteral("value")).toDouble());
    }
    return amounts;
}

TEST(FeatureScript, ABlankGroupsThousandsOnlyWhereTheDocumentOrTheLocaleDoes)
{
    // The drawn receipts' item lines: a quantity, a blank and a price.
    for (int number = 0; number < 3; ++number) {
        const QStringList lines = test::receiptLines(test::ReceiptLayout::gstSales, number).first;
        const QString item = lines.at(lines.indexOf(QRegularExpression(QStringLiteral("ITEM +QTY +AMOUNT"))) + 1);
        SCOPED_TRACE(item.toStdString());
        const QStringList words = item.split(u' ', Qt::SkipEmptyParts);
        const double price = words.last().toDouble();
        // Joins the last two words into the number that a wrongly grouped reading would give: a
        // quantity of 18 and a price of 144.68 become 18144.68. An item line therefore needs at
        // least two words.
        const double merged = QString(words.at(words.size() - 2) + words.last()).toDouble();
        const QList<double> amounts = foundAmounts(lines.join(u'\n'), config({6}));
        EXPECT_TRUE(amounts.contains(price));
        EXPECT_FALSE(amounts.contains(merged));
    }
    // The same text can read either way. "2 125,50" is a quantity and a price by default, but
    // 2125.50 with blank grouping. A group needs three digits, so "18 14.68" never merges. In the
    // text with "EUR 1 234,56", the currency mark before the first amount settles it for the whole
    // document, and the next line reads 2125.50 as well. A mark after the amount doesn't do that.
    const struct {
        const char *text;
        bool localeBlankGroups;
        QList<double> amounts;
    } cases[] = {
        {"WIRE BRUSH 18 144.68", false, {144.68}},
        {"WIRE BRUSH 18 144.68", true, {18144.68}},
        {"Schraube 2 125,50 251,00", false, {125.50, 251.00}},
        {"Schraube 2 125,50 251,00", true, {2125.50, 251.00}},
        {"CABLE TIE 18 14.68", true, {14.68}},          // the groups do not fit
        {"Total 1 234 567,89", false, {1234567.89}},     // two groups: no quantity and price
        {"Gesamt EUR 1 234,56\nPosten 2 125,50", false, {1234.56, 2125.50}}, // a mark before the groups
        {"Posten 2 125,50 EUR", false, {125.50}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.localeBlankGroups ? " (blank grouping)" : ""));
        FeatureParseConfig parseConfig = config({});
        parseConfig.blankGrouping = c.localeBlankGroups;
        EXPECT_EQ(foundAmounts(QString::fromUtf8(c.text), parseConfig), c.amounts);
    }
}

TEST(FeatureScript, TakesTheCurrencyOnlyFromMarksBesideAmounts)
{
    // A sign inside a word is no currency, even next to a digit as in the second text. The
    // library's currency isn't filled in when the text names none; it only settles an ambiguous
    // sign: "$" means CAD for a CAD library and USD for a EUR one. "S$" is SGD, so the longer mark
    // has to win over the plain dollar sign.
    const struct {
        const char *text;
        const char *library;
        std::optional<QString> currency;
    } cases[] = {
        {"MR D.I.\u00a5. (M) SDN BHD\nTotal 17.45", "EUR", std::nullopt},
        {"PRO\u00a36ROM\nTotal 12.50", "EUR", std::nullopt},
        {"Total RM 17.45\nCash RM 20.00", "EUR", QStringLiteral("MYR")},
        {"Total 17.45 RM", "EUR", QStringLiteral("MYR")},
        {"FRAME 2 12.50\nTotal 12.50", "EUR", std::nullopt},
        {"Total $12.50", "CAD", QStringLiteral("CAD")},
        {"Total $12.50", "EUR", QStringLiteral("USD")},
        {"Total S$ 9.90", "EUR", QStringLiteral("SGD")},
        {"Summe 9,90 \u20ac", "USD", QStringLiteral("EUR")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        FeatureParseConfig parseConfig = config({});
        parseConfig.currency = QString::fromLatin1(c.library);
        EXPECT_EQ(featuresOf(QString::fromUtf8(c.text), parseConfig).currency, c.currency);
    }
}

TEST(FeatureScript, FindsValuesOnAPdfPageWithTheirBoxesInPageSpace)
{
    // A user whose locale groups thousands with blanks, as the page does.
    const test::ScopedUserLocale austrian("de_AT");
    // The total is drawn with a blank inside the number, so it reaches the page as two words, "1"
    // and "234,56", which must come back as one amount with one box. The page height of 842 is
    // used again below to turn the boxes.
    const test::TextPage page = test::textPage(
        QSizeF(595, 842), {{QPointF(60, 100), QStringLiteral("Rechnungsdatum 03.04.2024")},
                           {QPointF(60, 140), QStringLiteral("Gesamtbetrag 1 234,56 EUR")},
                           {QPointF(60, 180), QStringLiteral("IBAN DE89 3704 0044 0532 0130 00")}},
        12);
    const std::shared_ptr<SmartPDFDocument> document = SmartPDFDocument::fromData(page.pdf);
    ASSERT_TRUE(document);
    JavascriptFeaturesAPI api;
    // This call takes no FeatureParseConfig, so the blank grouping has to come from the user
    // locale set above, which must still be in force here.
    const std::optional<QVariantMap> answer = api.parseFeaturesFromPdfPage(document->smartPage(0), false);
    ASSERT_TRUE(answer);
    const QVariantList found = answer->value(QStringLiteral("info")).toMap().value(QStringLiteral("found")).toList();

    // The drawn words' union, turned to the page's bottom-left origin.
    const auto drawn = [&](const QStringList &words) {
        // Joins the boxes of all words whose text is in the list. A text that stood twice on the
        // page would stretch the box over both places, so the words looked up here have to be
        // unique.
        QRectF box;
        for (const test::DrawnWord &word : page.words)
            if (words.contains(word.text))
                box = box.isNull() ? word.box : box.united(word.box);
        // The drawn boxes measure y from the top of the page, the found ones from the bottom. A
        // box at y 100 with a height of 12 therefore ends up at 842 - 100 - 12 = 730.
        return QRectF(box.x(), 842 - box.y() - box.height(), box.width(), box.height());
    };
    const struct {
        const char *type;
        QVariant value;
        QRectF box;
    } expected[] = {
        {"day", 20240403, drawn({QStringLiteral("03.04.2024")})},
        {"amount", 1234.56, drawn({QStringLiteral("1"), QStringLiteral("234,56")})},
        {"iban", QStringLiteral("DE89370400440532013000"),
         drawn({QStringLiteral("DE89"), QStringLiteral("3704"), QStringLiteral("0044"), QStringLiteral("0532"),
                QStringLiteral("0130"), QStringLiteral("00")})},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.type);
        bool seen = false;
        for (const QVariant &item : found) {
            const QVariantMap map = item.toMap();
            // Both type and value have to match. The numbers are compared as QVariants, which
            // convert between numeric types, so an integer day equals one delivered as a double.
            if (map.value(QStringLiteral("type")).toString() != QLatin1String(e.type)
                || map.value(QStringLiteral("value")) != e.value)
                continue;
            const QVariantMap b = map.value(QStringLiteral("box")).toMap();
            const QRectF box(b.value(QStringLiteral("x")).toDouble(), b.value(QStringLiteral("y")).toDouble(),
                             b.value(QStringLiteral("w")).toDouble(), b.value(QStringLiteral("h")).toDouble());
            // The overlap leaves room for small differences between drawn and extracted glyph
            // boxes. Two equal boxes shifted by a quarter of their width share 0.75 of 1.25, or
            // 0.6, and pass; shifted by half they reach 0.33 and fail.
            EXPECT_GT(test::intersectionOverUnion(box, e.box), 0.5) << box.x() << "," << box.y();
            seen = true;
        }
        // Without this flag a value that was never found would pass, because the loop would have
        // had nothing to check.
        EXPECT_TRUE(seen);
    }
}

TEST(FeatureScript, AWhiteSpacePdfIsNotSentToTheScript)
{
    // A page drawn without words and an empty byte array must both come back with no answer at
    // all, not with an answer that holds no finds.
    const test::TextPage page = test::textPage(QSizeF(200, 200), {}, 12);
    JavascriptFeaturesAPI api;
    EXPECT_FALSE(api.parseFeaturesForImport(page.pdf, config({})));
    EXPECT_FALSE(api.parseFeaturesForImport(QByteArray(), config({})));
}

TEST(FoundFeatures, ReadsOnlyValuesOfTheirType)
{
    // Each entry breaks one rule. A tax of 0 counts as absent and takes its rate of 19 with it.
    // Pairs are dropped when the rate or the amount is 0, when the rate is text or when a member
    // is missing, but a negative amount such as -1.5 stays. A date with a fraction, a gross given
    // as text and a number in place of a bool are ignored, not converted.
    const QVariantMap info{
        {QStringLiteral("tax"), 0},
        {QStringLiteral("taxRate"), 19},
        {QStringLiteral("taxes"), QVariantList{QVariantList{19, 19.0}, QVariantList{7, 0}, QVariantList{0, 5},
                                              QVariantList{QStringLiteral("a"), 1}, QVariantList{7},
                                              QVariantList{7, -1.5}}},
        {QStringLiteral("date"), 20240403.5},
        {QStringLiteral("gross"), QStringLiteral("12")},
        {QStringLiteral("ocr"), 1},
    };
    const MxFoundFeatures found = MxFoundFeatures::fromInfo(info);
    EXPECT_EQ(found.tax, std::nullopt);
    EXPECT_EQ(found.taxRate, std::nullopt);
    EXPECT_EQ(found.taxes, (QList<MxFoundFeatures::TaxPair>{{19, 19.0}, {7, -1.5}}));
    EXPECT_EQ(found.day, std::nullopt);
    EXPECT_EQ(found.gross, std::nullopt);
    EXPECT_FALSE(found.ocr);
    // The counterpart to the fraction above: the same key with a whole number is accepted as the
    // day.
    EXPECT_EQ(MxFoundFeatures::fromInfo({{QStringLiteral("date"), 20240403}}).day, 20240403);
}

TEST(FoundFeatures, MergingTakesTheTaxGroupWholeAndPaymentCodesWin)
{
    // Tax, rate and pairs belong together. As onlyPairs already has pairs, the 7.0 from withTax
    // must stay out, or the result would state 19% pairs beside a tax at 7%. The gross lies
    // outside that group and is missing in onlyPairs, so it is filled in.
    MxFoundFeatures onlyPairs;
    onlyPairs.taxes = {{19, 19.0}};
    MxFoundFeatures withTax;
    withTax.tax = 7.0;
    withTax.taxRate = 7;
    withTax.gross = 107.0;
    const MxFoundFeatures merged = onlyPairs.merged(withTax);
    EXPECT_EQ(merged.taxes, onlyPairs.taxes);
    EXPECT_EQ(merged.tax, std::nullopt);
    EXPECT_EQ(merged.gross, 107.0);

    ProjectionPaymentCode code;
    code.iban = QStringLiteral("DE89370400440532013000");
    // The precedence is the reverse of merged: here the argument's values replace those of the
    // object it is called on. The script's own IBAN differs from the code's, so the check shows
    // which one won, and fields the code leaves empty keep the script's values.
    MxFoundFeatures script = withTax;
    script.iban = QStringLiteral("AT611904300234573201");
    const MxFoundFeatures withCode = script.merging(code);
    EXPECT_EQ(withCode.iban, code.iban);
    EXPECT_EQ(withCode.gross, 107.0); // the code has no amount
    EXPECT_EQ(withCode.tax, 7.0);
}

} // namespace
} // namespace kelvara
