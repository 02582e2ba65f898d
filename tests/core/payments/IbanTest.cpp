/*
 * Tests how IBANs are normalised, checked by their MOD 97-10 remainder and grouped for display.
 * The IBANs come from two sources: published examples, and numbers that makeIban builds with check
 * digits from asciiMod97, a calculation that shares no code with ibanMod97. Because built numbers
 * have fitting check digits, a refusal of one points to its length or country rather than its
 * remainder. The tests share no state and can run in any order.
 */
#include "core/payments/MxIBAN.h"

#include "core/payments/Graphemes.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// The MOD 97-10 remainder of an ASCII IBAN, computed independently of the
// code under test: letters are 10 to 35, the first four characters go last.
int asciiMod97(const QString &iban)
{
    const QString rearranged = iban.mid(4) + iban.left(4);
    int remainder = 0;
    for (const QChar c : rearranged) {
        const int value = c.isDigit() ? c.digitValue() : c.unicode() - 'A' + 10;
        // A letter stands for two decimal digits, so it shifts the remainder by 100 instead of 10.
        // Reducing at each step keeps the value below 9,700, far from overflowing an int. Letters
        // must be capitals, as the subtraction of 'A' assumes.
        remainder = (remainder * (value < 10 ? 10 : 100) + value) % 97;
    }
    return remainder;
}

// A valid IBAN of `country` with `length` characters: a made-up account
// number and the check digits that fit it.
QString makeIban(const QString &country, int length)
{
    QString bban;
    // Steps of 7 modulo 10 run through all ten digits before they repeat: 3, 0, 7, 4, 1, 8, 5, 2,
    // 9, 6.
    for (int i = 0; i < length - 4; ++i)
        bban += QChar(u'0' + (i * 7 + 3) % 10);
    // With "00" as check digits the remainder is r, from 0 to 96. Writing 98 - r in their place
    // makes the whole 98, which is 1 modulo 97. The result lies between 2 and 98, hence the
    // padding to two digits.
    const int check = 98 - asciiMod97(country + QStringLiteral("00") + bban);
    return country + QStringLiteral("%1").arg(check, 2, 10, QLatin1Char('0')) + bban;
}

TEST(Iban, EveryCountryOfTheTableNeedsExactlyItsLength)
{
    EXPECT_EQ(ibanCountryLengths().size(), 106);
    for (auto it = ibanCountryLengths().cbegin(); it != ibanCountryLengths().cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QString valid = makeIban(it.key(), it.value());
        EXPECT_EQ(normalizedIBAN(valid), valid);
        // The check digits are computed anew for the shorter number, so nothing but its length can
        // get it refused.
        EXPECT_EQ(normalizedIBAN(makeIban(it.key(), it.value() - 1)), std::nullopt);
        // For a country already at the maximum, one more character would break the general limit
        // and say nothing about the table. The cases of 34 and 35 characters below cover that
        // limit.
        if (it.value() < kIbanMaximumLength) {
            EXPECT_EQ(normalizedIBAN(makeIban(it.key(), it.value() + 1)), std::nullopt);
        }
    }
}

// The examples the IBAN registry publishes, among them every country whose
// length the table had wrong or lacked (BI, DJ, LY, RU, SD) and the longest
// lengths (31, 32, 33).
TEST(Iban, PublishedExamplesAreValidInEveryWriting)
{
    const char *examples[] = {
        "DE89370400440532013000", "GB29NWBK60161331926819",           "FR1420041010050500013M02606",
        "NL91ABNA0417164300",     "CH9300762011623852957",            "BE68539007547034",
        "NO9386011117947",        "LC55HEMM000100010012001200023015", "RU0204452560040702810412345678901",
        "BI4210000100010000332045181", "LY83002048000020100120361",   "SD2129010501234001",
        "DJ2100010000000154000100186", "AT611904300234573201",        "LI21088100002324013AA",
        "MT84MALT011000012345MTLCAST001S", "SA0380000000608010167519", "BR1800360305000010009795493C1",
        "SC18SSCB11010000000000001497USD", "QA58DOHB00001234567890ABCDEFG", "UA213223130000026007233566001",
        "EG380019000500000000263180002", "JO94CBJO0010000000000131000302", "KW81CBKU0000000000001234560101",
        "MU17BOMM0101101030300200000MUR", "IT60X0542811101000000123456", "ES9121000418450200051332",
        "PL61109010140000071219812874", "CZ6508000000192000145399",   "SE4550000000058398257466",
        "PT50000201231234567890154", "GR1601101250000000012300695",    "IE29AIBK93115212345678",
        "FI2112345600000785",     "DK5000400440116243",
    };
    for (const char *example : examples) {
        const QString iban = QString::fromLatin1(example);
        SCOPED_TRACE(example);
        EXPECT_EQ(normalizedIBAN(iban), iban);
        EXPECT_EQ(normalizedIBAN(formattedIBAN(iban).toLower()), iban);
        // A country missing from the table would still pass the checks above on its check digits
        // alone. Here value() returns 0 for it, so the gap shows.
        EXPECT_EQ(ibanCountryLengths().value(iban.left(2)), iban.size());
    }
}

TEST(Iban, NormalisesOrRefuses)
{
    const QString valid = QStringLiteral("DE89370400440532013000");
    const struct {
        const char *name;
        std::optional<QString> input;
        std::optional<QString> expected;
    } cases[] = {
        {"lower case, blanks and a dash", QStringLiteral("de89 3704 0044-0532 0130 00"), valid},
        {"tabs, line breaks, no-break and ideographic spaces", QStringLiteral("DE89\t3704\n0044\u00A00532\r\n0130\u300000"), valid},
        {"full-width letters and digits are folded",
         QStringLiteral("\uFF24\uFF45\uFF18\uFF19 \uFF13\uFF17\uFF10\uFF14 \uFF10\uFF10\uFF14\uFF14 \uFF10\uFF15\uFF13\uFF12 "
                        "\uFF10\uFF11\uFF13\uFF10 \uFF10\uFF10"),
         valid},
        {"one digit changed", QStringLiteral("DE89370400440532013001"), std::nullopt},
        {"a German IBAN of 21 characters", makeIban(QStringLiteral("DE"), 21), std::nullopt},
        {"a country outside the table passes on its check digits", makeIban(QStringLiteral("ZZ"), 20),
         makeIban(QStringLiteral("ZZ"), 20)},
        {"14 characters", makeIban(QStringLiteral("ZZ"), 14), std::nullopt},
        {"15 characters", makeIban(QStringLiteral("ZZ"), 15), makeIban(QStringLiteral("ZZ"), 15)},
        {"34 characters", makeIban(QStringLiteral("ZZ"), 34), makeIban(QStringLiteral("ZZ"), 34)},
        {"35 characters", makeIban(QStringLiteral("ZZ"), 35), std::nullopt},
        {"a digit in position 2", QStringLiteral("D189370400440532013000"), std::nullopt},
        {"a letter in position 3", QStringLiteral("DEA9370400440532013000"), std::nullopt},
        {"a full stop inside", QStringLiteral("DE89.370400440532013000"), std::nullopt},
        {"a slash inside", QStringLiteral("DE89/370400440532013000"), std::nullopt},
        {"a letter with a diacritic", QStringLiteral("DE89370400440532013\u00C900"), std::nullopt},
        {"nothing", std::nullopt, std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizedIBAN(c.input), c.expected);
        // isValid must agree with the normaliser on each input, including the missing and the
        // empty one.
        EXPECT_EQ(MxIBAN::isValid(c.input), c.expected.has_value());
    }
}

TEST(Iban, CheckDigitWalk)
{
    const auto mod97 = [](const QString &text) { return ibanMod97(graphemeClusters(text)); };
    EXPECT_EQ(mod97(QStringLiteral("DE89370400440532013000")), 1);
    // The changed last digit has six digits behind it once DE89 has become 131489 at the end. It
    // therefore adds 10^6, which is 27 modulo 97, and the remainder is 28: a wrong number still
    // gives a remainder, while unreadable text gives -1.
    EXPECT_EQ(mod97(QStringLiteral("DE89370400440532013001")), asciiMod97(QStringLiteral("DE89370400440532013001")));
    // Full-width digits count as their values; the normaliser folds them first.
    EXPECT_EQ(mod97(QStringLiteral("DE89\uFF13\uFF17\uFF10\uFF14\uFF10\uFF10\uFF14\uFF140532013000")), 1);
    EXPECT_EQ(mod97(QStringLiteral("DE89370400440532013\u00C900")), -1);        // a letter with a diacritic
    EXPECT_EQ(mod97(QStringLiteral("DE89370400440532013E\u030100")), -1);       // one of two code points
    EXPECT_EQ(mod97(QStringLiteral("DE89370400440532013g00")), -1);             // lower case after "f"
    // Fewer than four characters leave no complete country and check digits to move to the end.
    EXPECT_EQ(mod97(QStringLiteral("DE8")), -1);
}

TEST(Iban, GroupsOfFour)
{
    EXPECT_EQ(formattedIBAN(QStringLiteral("DE89370400440532013000")), QStringLiteral("DE89 3704 0044 0532 0130 00"));
    // The last group holds what is left, here three characters, and no blank follows it.
    EXPECT_EQ(formattedIBAN(QStringLiteral("NO9386011117947")), QStringLiteral("NO93 8601 1117 947"));
    EXPECT_EQ(formattedIBAN(QStringLiteral("ABC")), QStringLiteral("ABC"));
    EXPECT_EQ(formattedIBAN(QString()), QString());
    EXPECT_EQ(MxIBAN::formatted(QStringLiteral("ABCDE\u0301F")), QStringLiteral("ABCD E\u0301F"));
}

} // namespace
} // namespace kelvara
