/*
 * Tests both directions of payment codes: the EPC text that ProjectionPaymentInfo writes, and the
 * EPC and Swiss QR-bill texts that ProjectionPaymentCode reads. The reader tests start from a
 * complete valid payload, replace or drop single lines, and compare the result with an expected
 * code that differs in the matching fields. A round trip joins the two directions. The parsers for
 * one scheme take lines that are already split, while parse takes the raw text, splits it and
 * picks the scheme, so line ends and headers are tested through parse.
 */
#include "core/payments/ProjectionPaymentCode.h"

#include "PaymentsTestSupport.h"
#include "core/payments/ProjectionPaymentInfo.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace kelvara {

// GoogleTest finds this function by argument-dependent lookup when it prints a failed comparison.
// It has to stay in kelvara itself: inside the unnamed namespace below, the lookup would not see
// it.
void PrintTo(const ProjectionPaymentCode &code, std::ostream *out)
{
    // The quotes keep an empty text, printed as "", apart from a missing one, printed as none.
    const auto text = [](const std::optional<QString> &value) {
        return value ? '"' + value->toStdString() + '"' : std::string("none");
    };
    *out << "{" << paymentCodeSchemeName(code.scheme).toStdString() << ", " << code.iban.toStdString()
         << ", creditor " << text(code.creditor) << ", amount "
         << (code.amount ? code.amount->toString().toStdString() : std::string("none")) << ", currency "
         << text(code.currency) << ", reference " << text(code.reference) << "}";
}

namespace {

using test::dec;

// This is the normalised form, without blanks and in capitals, so it serves both as input and as
// the expected IBAN.
const QString kIban = QStringLiteral("DE89370400440532013000");

// --- The EPC payload the program writes ----------------------------------------

TEST(EpcPayload, ElevenLinesInTheirOrder)
{
    // The members are given in the order creditor, IBAN, amount, reference. The creditor has
    // blanks at both ends and a CR LF inside; the expected text has it trimmed and the line break
    // turned into one blank, since a break left in the name would push every later line down.
    ProjectionPaymentInfo info{QStringLiteral("  Acme\r\nTrading  "), kIban, dec("12.5"), QStringLiteral("Invoice 42")};
    EXPECT_EQ(info.epcQRCodeText(),
              QStringLiteral("BCD\n002\n1\nSCT\n\nAcme Trading\nDE89370400440532013000\nEUR12.50\n\n\nInvoice 42"));

    info.amount.reset();
    info.reference.reset();
    const QString withoutAmount = info.epcQRCodeText().value();
    // Ten breaks make eleven lines, so missing values leave empty lines instead of shortening the
    // text. This count is needed because value(7) below returns an empty string for a line that
    // does not exist, too.
    EXPECT_EQ(withoutAmount.count(u'\n'), 10);
    EXPECT_EQ(withoutAmount.split(u'\n').value(7), QString());
    EXPECT_TRUE(withoutAmount.endsWith(QStringLiteral("\n\n\n")));
}

TEST(EpcPayload, AmountLine)
{
    // An amount that cannot be ordered empties its line but does not suppress the payload. 0.004
    // belongs to this group because it rounds to 0.00. Of the two halves, 12.345 goes down to
    // 12.34 and 12.355 up to 12.36, as 4 and 6 are the even cents.
    const struct {
        const char *amount;
        const char *line;
    } cases[] = {
        {"12.5", "EUR12.50"},
        {"0.01", "EUR0.01"},
        {"999999999.99", "EUR999999999.99"},
        {"1234567.8", "EUR1234567.80"},
        {"12.345", "EUR12.34"}, // halves to the even cent
        {"12.355", "EUR12.36"},
        {"0", ""},           // no payment order for nothing,
        {"-12.5", ""},       // a credit note,
        {"0.004", ""},       // less than a cent
        {"1000000000", ""},  // or beyond the largest amount
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount);
        const ProjectionPaymentInfo info{QStringLiteral("Acme"), kIban, dec(c.amount), std::nullopt};
        // Index 7 is the eighth line. If no payload were made, value() would throw and GoogleTest
        // would report the case as failed.
        EXPECT_EQ(info.epcQRCodeText().value().split(u'\n').value(7), QString::fromLatin1(c.line));
    }
}

TEST(EpcPayload, TextsAreCutAndTheIbanNormalised)
{
    const QString creditor71 = QString(71, u'c');
    const QString reference141 = QString(141, u'r');
    // 69 characters, then an "e" with a combining accent (two units), then more.
    const QString combining = QString(69, u'a') + QStringLiteral("e\u0301bbb");
    // The limits are 70 characters for the creditor and 140 for the reference, counted as the
    // reader sees them. The combining case has 69 letters plus an accented e, which is 70
    // characters in 71 UTF-16 units; a cut by units would lose the accent.
    const struct {
        const char *name;
        ProjectionPaymentInfo info;
        int line;
        QString expected;
    } cases[] = {
        {"creditor of 71", {creditor71, kIban, std::nullopt, std::nullopt}, 6, QString(70, u'c')},
        {"reference of 141", {QStringLiteral("Acme"), kIban, std::nullopt, reference141}, 11, QString(140, u'r')},
        {"a cut never splits a character", {combining, kIban, std::nullopt, std::nullopt}, 6,
         QString(69, u'a') + QStringLiteral("e\u0301")},
        {"creditor of blanks only", {QStringLiteral(" \t "), kIban, std::nullopt, std::nullopt}, 6, QString()},
        {"line breaks in the reference", {QStringLiteral("Acme"), kIban, std::nullopt, QStringLiteral("a\nb\rc\r\nd")},
         11, QStringLiteral("a b c d")},
        {"IBAN as typed", {QStringLiteral("Acme"), QStringLiteral("de89 3704 0044 0532 0130 00"), std::nullopt, std::nullopt},
         7, kIban},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The table numbers lines from 1, as the format does, and the list counts from 0.
        EXPECT_EQ(c.info.epcQRCodeText().value().split(u'\n').value(c.line - 1), c.expected);
    }
}

// The whole text takes at most 331 bytes in UTF-8: the creditor is cut to
// what fits, then the reference to what is left, by whole characters.
TEST(EpcPayload, StaysWithinTheBytesOfTheGuideline)
{
    // The mark takes two bytes in UTF-8, so this single character has 200,001 bytes. As it cannot
    // be split, it is left out as a whole, and the line stays empty.
    const QString hostile = QStringLiteral("a") + QString(100000, QChar(0x0301)); // one character of 200 KB
    const QString cyrillic70 = QString(70, QChar(0x0416));
    const QString longestIban = QStringLiteral("LC55HEMM000100010012001200023015"); // 32 characters
    QString ideographs70; // 70 characters of four bytes
    for (int i = 0; i < 70; ++i)
        ideographs70 += QString::fromUcs4(U"\U00020000", 1);
    // For kIban and EUR12.50 the fixed lines with their ten breaks take 50 bytes, which leaves 281
    // for both texts. Whatever the creditor does not use goes to the reference: a dropped creditor
    // leaves room for "Invoice 42", while 66 ideographs use up all 264 bytes and leave none. The
    // Latin case needs 67 + 70 + 140 = 277 bytes, so only the character limits apply. In left(132)
    // the count is in UTF-16 units, two for each ideograph.
    const struct {
        const char *name;
        ProjectionPaymentInfo info;
        QString creditor;
        QString reference;
    } cases[] = {
        {"a creditor of one letter with 100,000 marks", {hostile, kIban, dec("12.5"), QStringLiteral("Invoice 42")},
         QString(), QStringLiteral("Invoice 42")},
        {"a reference of one letter with 100,000 marks", {QStringLiteral("Acme"), kIban, dec("12.5"), hostile},
         QStringLiteral("Acme"), QString()},
        // 50 bytes of fixed lines and 140 of the name leave 141: 70 letters.
        {"a long Cyrillic name and reference", {cyrillic70, kIban, dec("12.5"), cyrillic70 + cyrillic70},
         cyrillic70, cyrillic70},
        // 67 bytes of fixed lines leave 264 bytes: 66 ideographs.
        {"a long name of four-byte letters",
         {ideographs70, longestIban, dec("999999999.99"), QStringLiteral("Invoice 42")}, ideographs70.left(132),
         QString()},
        {"Latin text at both limits fits whole",
         {QString(70, u'c'), longestIban, dec("999999999.99"), QString(140, u'r')}, QString(70, u'c'),
         QString(140, u'r')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = c.info.epcQRCodeText().value();
        // The limit is on UTF-8 bytes, so the size of the QString, which counts UTF-16 units,
        // would be the wrong measure.
        EXPECT_LE(text.toUtf8().size(), 331);
        const QStringList lines = text.split(u'\n');
        // The check has to stop the test when it fails, since the lines are indexed without a
        // bounds check below.
        ASSERT_EQ(lines.size(), 11);
        EXPECT_EQ(lines[5], c.creditor);
        EXPECT_EQ(lines[10], c.reference);
    }
}

TEST(EpcPayload, NoCodeForAnInvalidIban)
{
    // The parentheses around the braced value are needed: the preprocessor would otherwise take
    // its commas as separators of macro arguments. Unlike an unusable amount, an unusable IBAN
    // means no text at all.
    EXPECT_EQ((ProjectionPaymentInfo{QStringLiteral("Acme"), QStringLiteral("DE89370400440532013001"), dec("5"), std::nullopt})
                  .epcQRCodeText(),
              std::nullopt);
    EXPECT_EQ((ProjectionPaymentInfo{QStringLiteral("Acme"), QString(), dec("5"), std::nullopt}).epcQRCodeText(),
              std::nullopt);
}

TEST(EpcPayload, ReadsBackAsTheSamePayment)
{
    // The small letters of the IBAN come back as capitals, and 1234.5, written as EUR1234.50, has
    // to compare equal after reading. The umlauts and the emoji must survive unchanged.
    const ProjectionPaymentInfo info{QStringLiteral("Müller & Söhne"), QStringLiteral("de89370400440532013000"),
                                     dec("1234.5"), QStringLiteral("Rechnung 2024-17 🧾")};
    const std::optional<ProjectionPaymentCode> code = ProjectionPaymentCode::parse(info.epcQRCodeText().value());
    EXPECT_EQ(code, (ProjectionPaymentCode{ProjectionPaymentCode::Scheme::epc, kIban, QStringLiteral("Müller & Söhne"),
                                           dec("1234.5"), QStringLiteral("EUR"), QStringLiteral("Rechnung 2024-17 🧾")}));
}

// --- Reading EPC payloads ---------------------------------------------------------

// The lines of an EPC payload: `changes` replaces lines (numbered from 1).
QStringList epcLines(const std::map<int, QString> &changes = {}, int count = 11)
{
    QStringList lines = {QStringLiteral("BCD"),       QStringLiteral("002"), QStringLiteral("1"),
                         QStringLiteral("SCT"),       QString(),             QStringLiteral("Acme"),
                         kIban,                       QStringLiteral("EUR12.5"), QString(),
                         QString(),                   QStringLiteral("Invoice 42")};
    // Changes are applied before the list is cut, so a change behind `count` has no effect. The
    // numbers must lie between 1 and 11, because the index is not checked.
    for (const auto &[line, text] : changes)
        lines[line - 1] = text;
    return lines.mid(0, count);
}

// The expected result for epcLines: the defaults repeat its creditor and reference, so a test
// names just the fields its change affects. The optional parameters come in a different order from
// the members of the struct.
ProjectionPaymentCode epcCode(std::optional<Decimal> amount, std::optional<QString> currency,
                              std::optional<QString> reference = QStringLiteral("Invoice 42"),
                              std::optional<QString> creditor = QStringLiteral("Acme"))
{
    return ProjectionPaymentCode{ProjectionPaymentCode::Scheme::epc, kIban, creditor, amount, currency, reference};
}

TEST(EpcParser, RefusesWhatIsNoCreditTransfer)
{
    // Six lines end before the IBAN, the one value a payment cannot do without. Seven lines are
    // enough, as the last check of this test shows; amount, currency and reference are then
    // missing.
    EXPECT_EQ(ProjectionPaymentCode::parseEPC(epcLines({}, 6)), std::nullopt);
    EXPECT_EQ(ProjectionPaymentCode::parseEPC(epcLines({{4, QStringLiteral("INST")}})), std::nullopt);
    EXPECT_EQ(ProjectionPaymentCode::parseEPC(epcLines({{7, QStringLiteral("DE89370400440532013001")}})), std::nullopt);
    // The transfer type is compared without regard to case and surrounding blanks.
    EXPECT_NE(ProjectionPaymentCode::parseEPC(epcLines({{4, QStringLiteral(" sct\t")}})), std::nullopt);
    EXPECT_EQ(ProjectionPaymentCode::parseEPC(epcLines({}, 7)),
              epcCode(std::nullopt, std::nullopt, std::nullopt));
}

TEST(EpcParser, AmountLine)
{
    // Currency and amount are judged separately. After three letters the rest of the line must be
    // a number as a whole, so "EUR 12.5" keeps EUR and loses its amount. Zero, negative and too
    // large amounts are dropped in the same way, with the bounds the writer uses. "1E2X" gives
    // nothing: its first three characters are no currency, and the full line is no number.
    const QString eur = QStringLiteral("EUR");
    const struct {
        const char *line;
        std::optional<Decimal> amount;
        std::optional<QString> currency;
    } cases[] = {
        {"EUR12.5", dec("12.5"), eur},
        {"  EUR12.5 ", dec("12.5"), eur},
        {"eur7", dec("7"), eur},
        {"CHF5.05", dec("5.05"), QStringLiteral("CHF")},
        {"EUR1e2", dec("100"), eur},
        {"EUR.5", dec("0.5"), eur},
        {"EUR 12.5", std::nullopt, eur},   // the amount must be the whole rest
        {"EUR12,50", std::nullopt, eur},   // no decimal comma
        {"EUR1,000.00", std::nullopt, eur}, // no grouping
        {"EUR0", std::nullopt, eur},
        {"EUR-5", std::nullopt, eur},
        {"EUR1000000000", std::nullopt, eur},
        {"EURinf", std::nullopt, eur},
        {"EUR", std::nullopt, std::nullopt}, // too short for both
        {"12.50", dec("12.5"), std::nullopt}, // no currency: the whole line is the amount
        {"1E2X", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // A bad amount line never rejects the payment here: IBAN, creditor and reference are
        // expected unchanged in each case.
        EXPECT_EQ(ProjectionPaymentCode::parseEPC(epcLines({{8, QString::fromUtf8(c.line)}})),
                  epcCode(c.amount, c.currency));
    }
}

TEST(EpcParser, ReferenceAndCreditor)
{
    const QString structured = QStringLiteral("RF18539007547034");
    EXPECT_EQ(ProjectionPaymentCode::parseEPC(epcLines({{10, structured}})), epcCode(dec("12.5"), QStringLiteral("EUR"), structured));
    EXPECT_EQ(ProjectionPaymentCode::parseEPC(epcLines({{10, QStringLiteral("  ")}})), epcCode(dec("12.5"), QStringLiteral("EUR")));
    EXPECT_EQ(ProjectionPaymentCode::parseEPC(epcLines({}, 9)), epcCode(dec("12.5"), QStringLiteral("EUR"), std::nullopt));
    EXPECT_EQ(ProjectionPaymentCode::parseEPC(epcLines({}, 10)), epcCode(dec("12.5"), QStringLiteral("EUR"), std::nullopt));
    // The placeholder "notprovided" counts as no name, just like an empty or blank line, so it
    // does not end up as the payee.
    for (const char *creditor : {"notprovided", "", " \t"}) {
        SCOPED_TRACE(creditor);
        EXPECT_EQ(ProjectionPaymentCode::parseEPC(epcLines({{6, QString::fromLatin1(creditor)}})),
                  epcCode(dec("12.5"), QStringLiteral("EUR"), QStringLiteral("Invoice 42"), std::nullopt));
    }
}

// The sample code of the EPC guideline (version 001, with a BIC and a purpose
// code) and a version 002 code with CR LF line ends, through the scanner's
// entry point.
TEST(EpcParser, PublishedExamples)
{
    EXPECT_EQ(ProjectionPaymentCode::parse(QStringLiteral("BCD\n001\n1\nSCT\nBPOTBEB1\nRed Cross of Belgium\nBE72000000001616\n"
                                                          "EUR1\nCHAR\n\nUrgency fund\nSample EPC QR code")),
              (ProjectionPaymentCode{ProjectionPaymentCode::Scheme::epc, QStringLiteral("BE72000000001616"),
                                     QStringLiteral("Red Cross of Belgium"), dec("1"), QStringLiteral("EUR"),
                                     QStringLiteral("Urgency fund")}));
    EXPECT_EQ(ProjectionPaymentCode::parse(QStringLiteral(" bcd \r\n002\r\n1\r\nSCT\r\nBHBLDEHHXXX\r\nFranz Mustermänner\r\n"
                                                          "DE71110220330123456789\r\nEUR12.3\r\nGDDS\r\nRF18539007547034")),
              (ProjectionPaymentCode{ProjectionPaymentCode::Scheme::epc, QStringLiteral("DE71110220330123456789"),
                                     QStringLiteral("Franz Mustermänner"), dec("12.3"), QStringLiteral("EUR"),
                                     QStringLiteral("RF18539007547034")}));
}

// --- Reading Swiss QR-bills -------------------------------------------------------

// The QR-bill with a QR reference of the Swiss implementation guidelines.
QStringList swissLines(const std::map<int, QString> &changes = {}, int count = 34)
{
    QStringList lines = QStringLiteral(
        "SPC\n0200\n1\nCH4431999123000889012\nS\nRobert Schneider AG\nRue du Lac\n1268\n2501\nBiel\nCH\n"
        "\n\n\n\n\n\n\n1949.75\nCHF\nS\nPia-Maria Rutschmann-Schnyder\nGrosse Marktgasse\n28\n9400\nRorschach\nCH\n"
        "QRR\n210000000003139471430009017\nOrder dated 18.06.2020\nEPD\n"
        "//S1/10/10201409/11/200701/20/140.000-53/30/102673831/31/200615/32/7.7/33/7.7:139.40/40/0:30\n"
        "Name AV1: UV;UltraPay005;12345\nName AV2: XY;XYService;54321").split(u'\n');
    // The numbers count from 1. Those used by the tests are 4 for the account, 19 and 20 for
    // amount and currency, 28 for the kind of reference, 29 for the number, 30 for the message and
    // 31 for the trailer. Numbers above 34 would leave the list.
    for (const auto &[line, text] : changes)
        lines[line - 1] = text;
    return lines.mid(0, count);
}

ProjectionPaymentCode swissCode(std::optional<Decimal> amount, std::optional<QString> currency,
                                std::optional<QString> reference)
{
    // The account and creditor are those of swissLines, so the cases vary the remaining three
    // fields.
    return ProjectionPaymentCode{ProjectionPaymentCode::Scheme::swiss, QStringLiteral("CH4431999123000889012"),
                                 QStringLiteral("Robert Schneider AG"), amount, currency, reference};
}

TEST(SwissParser, ReadsTheQrBill)
{
    const QString chf = QStringLiteral("CHF");
    const QString number = QStringLiteral("210000000003139471430009017");
    const QString message = QStringLiteral("Order dated 18.06.2020");
    const struct {
        const char *name;
        QStringList lines;
        std::optional<ProjectionPaymentCode> expected;
    } cases[] = {
        {"the published example", swissLines(), swissCode(dec("1949.75"), chf, number)},
        {"31 lines are enough", swissLines({}, 31), swissCode(dec("1949.75"), chf, number)},
        {"30 lines are not", swissLines({}, 30), std::nullopt},
        {"a trailer with blanks", swissLines({{31, QStringLiteral(" epd ")}}), swissCode(dec("1949.75"), chf, number)},
        {"another trailer", swissLines({{31, QStringLiteral("EPX")}}), std::nullopt},
        {"an invalid account", swissLines({{4, QStringLiteral("CH4431999123000889013")}}), std::nullopt},
        {"NON takes the message", swissLines({{28, QStringLiteral("NON")}}), swissCode(dec("1949.75"), chf, message)},
        {"SCOR takes the number", swissLines({{28, QStringLiteral("SCOR")}, {29, QStringLiteral("RF18539007547034")}}),
         swissCode(dec("1949.75"), chf, QStringLiteral("RF18539007547034"))},
        {"no number: the message", swissLines({{29, QString()}}), swissCode(dec("1949.75"), chf, message)},
        {"neither", swissLines({{29, QString()}, {30, QString()}}), swissCode(dec("1949.75"), chf, std::nullopt)},
        {"a two-letter currency", swissLines({{20, QStringLiteral("CH")}}), swissCode(dec("1949.75"), std::nullopt, number)},
        {"lower-case currency", swissLines({{20, QStringLiteral("eur")}}), swissCode(dec("1949.75"), QStringLiteral("EUR"), number)},
        {"no amount", swissLines({{19, QString()}}), swissCode(std::nullopt, chf, number)},
        {"an amount with a comma", swissLines({{19, QStringLiteral("1949,75")}}), swissCode(std::nullopt, chf, number)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProjectionPaymentCode::parseSwissQR(c.lines), c.expected);
    }
}

TEST(PaymentCode, ThePayloadChoosesItsParser)
{
    // Joined by CR alone, the lines must still be split, so parse cannot rely on a line feed being
    // present.
    EXPECT_EQ(ProjectionPaymentCode::parse(swissLines().join(QStringLiteral("\r"))),
              swissCode(dec("1949.75"), QStringLiteral("CHF"), QStringLiteral("210000000003139471430009017")));
    EXPECT_EQ(ProjectionPaymentCode::parse(QStringLiteral("https://example.org/pay")), std::nullopt);
    EXPECT_EQ(ProjectionPaymentCode::parse(QString()), std::nullopt);
    // CR LF counts as one break and the CR after it as another, which gives the empty second line.
    // The final line feed adds an empty last line: three breaks, four lines.
    EXPECT_EQ(ProjectionPaymentCode::payloadLines(QStringLiteral("a\r\n\rb\n")),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b"), QString()}));
}

TEST(PaymentCode, SchemeNames)
{
    for (const auto scheme : {ProjectionPaymentCode::Scheme::epc, ProjectionPaymentCode::Scheme::swiss})
        EXPECT_EQ(paymentCodeSchemeFromName(paymentCodeSchemeName(scheme)), scheme);
    // The round trip above would pass with any pair of matching names, so one name is fixed here
    // as text.
    EXPECT_EQ(paymentCodeSchemeName(ProjectionPaymentCode::Scheme::swiss), QStringLiteral("swiss"));
    // Names are matched with their case: "EPC" is not the name of the scheme.
    EXPECT_EQ(paymentCodeSchemeFromName(u"EPC"), std::nullopt);
    EXPECT_EQ(paymentCodeSchemeFromName(u""), std::nullopt);
}

} // namespace
} // namespace kelvara
