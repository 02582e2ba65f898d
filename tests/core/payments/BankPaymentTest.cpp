/*
 * Checks the texts, URLs and script that hand a payment over to other banking programs. The main
 * concern is that free text typed by a user, with its line breaks, quotes or ampersands, stays
 * inside its own field. The same reason text is cut into four short lines for one URL and joined
 * into a single remittance text for the other. The last tests cover the AppleScript for Bank X and
 * the alert chosen when it fails.
 */
#include "core/payments/BankPaymentTexts.h"
#include "core/payments/BankXHandOff.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(BankPaymentTexts, RemittanceTextKeepsTheSepaSetAndBlanksTheRest)
{
    const struct
    {
        const char *name;
        std::optional<QString> given;
        std::optional<QString> expected;
    } cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"allowed punctuation", QStringLiteral("Inv. 12/3 (a+b)?*[x]{y}~!#%&<>=_$@`\"'"),
         QStringLiteral("Inv. 12/3 (a+b)?*[x]{y}~!#%&<>=_$@`\"'")},
        {"accents in both cases", QStringLiteral("Müller Çà ÝýÑ ß £÷´"), QStringLiteral("Müller Çà ÝýÑ ß £÷´")},
        {"line breaks, tabs and others", QStringLiteral("a\nb\tc€d\u0142"), QStringLiteral("a b c d ")},
        {"untrimmed", QStringLiteral("  x "), QStringLiteral("  x ")},
        {"only emoji", QStringLiteral("\U0001F600\U0001F600"), std::nullopt},
        {"only white space", QStringLiteral(" \n "), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remittanceText(c.given), c.expected);
    }
}

TEST(BankPaymentTexts, ReasonLinesAreFourPiecesOf35FromThe140FirstUnits)
{
    using Lines = std::array<QString, 4>;
    // Of the 200 units the first 140 are used, which fill four lines of 35; the other 60 are lost.
    const QString twoHundred = QString(200, u'x');
    EXPECT_EQ(paymentReasonLines(twoHundred), (Lines{QString(35, u'x'), QString(35, u'x'), QString(35, u'x'),
                                                     QString(35, u'x')}));
    // Line breaks start a new reason line, a run of spaces shrinks to one, and lines left over
    // stay empty.
    EXPECT_EQ(paymentReasonLines(QStringLiteral("Invoice 17\nCustomer  42\nThanks")),
              (Lines{QStringLiteral("Invoice 17"), QStringLiteral("Customer 42"), QStringLiteral("Thanks"), {}}));
    // A one-character line is dropped; a piece of one character is not taken.
    EXPECT_EQ(paymentReasonLines(QStringLiteral("a\n") + QString(36, u'y')),
              (Lines{QString(35, u'y'), {}, {}, {}}));
    EXPECT_EQ(paymentReasonLines(std::nullopt), Lines{});
    EXPECT_EQ(paymentReasonLines(QString()), Lines{});
}

TEST(BankPaymentTexts, HandOffURLsKeepEveryValueInItsOwnParameter)
{
    const QString reason = QStringLiteral("Invoice 17 & 18\nCustomer=42");
    // The ampersand in the name is written as %26 and the equals sign in the reason as %3D, so
    // neither can start another parameter. Unused reasons are still present, with empty values.
    const QString bank = bankSinglePaymentURL(QStringLiteral("Smith & Sons"), QStringLiteral("DE89370400440532013000"),
                                              QStringLiteral("12.50"), reason);
    EXPECT_EQ(bank, QStringLiteral("bank://singlepayment?name=Smith%20%26%20Sons&iban=DE89370400440532013000"
                                   "&amount=12.50&reason1=Invoice%2017%20%26%2018&reason2=Customer%3D42"
                                   "&reason3=&reason4="));
    // The query is split while still encoded. Decoding it first would turn %26 into a separator
    // and cut the name off after "Smith ".
    const QUrlQuery query(QUrl(bank).query(QUrl::FullyEncoded));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded), QStringLiteral("Smith & Sons"));

    // This URL takes a decimal, so 12.50 appears as 12.5, whereas the bank URL repeats its text as
    // given. The line break in the reason becomes a space.
    EXPECT_EQ(iFinanceTransferURL(QStringLiteral("Müller"), QStringLiteral("AT611904300234573201"),
                                  Decimal::fromString(u"12.50"), reason),
              QStringLiteral("ifinance://transfer?creditorname=M%C3%BCller&iban=AT611904300234573201&amount=12.5"
                             "&remittancetext=Invoice%2017%20%26%2018%20Customer%3D42"));
    // Missing values keep their empty parameters, except for the remittance text, which is left
    // out altogether.
    EXPECT_EQ(iFinanceTransferURL({}, {}, std::nullopt, QString()),
              QStringLiteral("ifinance://transfer?creditorname=&iban=&amount="));
}

TEST(BankXHandOff, TheScriptIsFifteenLinesWithQuotedValues)
{
    BankXOrder order;
    order.cents = bankXCents(Decimal::fromString(u"12.5"));
    order.subjectOne = QStringLiteral("Say \"hi\"");
    order.subjectTwo = QStringLiteral("back\\slash");
    order.payee = QStringLiteral("Two\r\nLines\rHere");
    order.iban = QStringLiteral("DE89 3704 0044 0532 0130 00");
    order.chooseAccountPrompt = QStringLiteral("Choose:");
    order.cancelTitle = QStringLiteral("Cancel");
    // The escapes are doubled here for C++: the script itself contains \"hi\" and back\\slash. In
    // the payee both \r\n and a lone \r turn into one space.
    const QString expected = QStringLiteral(
        "tell application \"Bank X\"\n"
        "  tell document 1\n"
        "    set acc to accounts\n"
        "    if (count of acc) is 0 then error number -128\n"
        "    if (count of acc) > 1 then\n"
        "      set accountNames to id of every account\n"
        "      set chosenName to (choose from list accountNames with prompt \"Choose:\" OK button name \"OK\" "
        "cancel button name \"Cancel\")\n"
        "      if chosenName is false then error number -128\n"
        "      set sourceAccount to first account whose name is chosenName as string\n"
        "    else\n"
        "      set sourceAccount to first account\n"
        "    end if\n"
        "    create order cent 1250 currency \"EUR\" source account sourceAccount subject one \"Say \\\"hi\\\"\" "
        "subject two \"back\\\\slash\" client name \"Two Lines Here\" client number \"DE89 3704 0044 0532 0130 00\" "
        "country \"DE\" type \"sepatransfer\"\n"
        "  end tell\n"
        "end tell");
    EXPECT_EQ(bankXScript(order), expected);
    // Fourteen breaks make fifteen lines without a final one; a break let through from a value
    // would raise the count.
    EXPECT_EQ(bankXScript(order).count(u'\n'), 14);

    EXPECT_EQ(bankXCents(std::nullopt), 0);
    // Fractions of a cent are cut off, not rounded: 12.349 would otherwise give 1235.
    EXPECT_EQ(bankXCents(Decimal::fromString(u"12.349")), 1234);
    // A missing value still yields a pair of quotes, so the script stays valid.
    EXPECT_EQ(quotedAppleScriptString(std::nullopt), QStringLiteral("\"\""));
}

TEST(BankXHandOff, ErrorNumbersChooseTheAlert)
{
    // The script raises -128 itself when there is no account or the choice is cancelled, and that
    // calls for no alert.
    EXPECT_FALSE(bankXAlertForError(-128));
    const struct
    {
        int number;
        const char *key;
        bool settings;
    } cases[] = {
        {-1743, "error.applescript.bankx.permission", true},
        {-1744, "error.applescript.bankx.permission", true},
        {-600, "error.applescript.bankx.notrunning", false},
        {-1708, "error.applescript.bankx", false},
        {0, "error.applescript.bankx", false},
    };
    // Only the two permission errors offer the settings button; a number without a text of its
    // own, even 0, falls back to the general message.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        const std::optional<BankXAlert> alert = bankXAlertForError(c.number);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->messageKey, QLatin1String(c.key));
        EXPECT_EQ(alert->showsSettingsButton, c.settings);
    }
}

} // namespace
} // namespace kelvara
