/*
 * Checks transformers that turn stored values into shown text and typed text back into values, and
 * the registry that hands them out by name. Amounts travel as Decimal inside a QVariant, so
 * rounding and large numbers are compared exactly. Number formats come from the QLocale given to a
 * transformer; the library currency, the currency search and the IBAN check come from callbacks in
 * a shared services object. Unreadable text gives an invalid QVariant from the amount transformers
 * and an empty string from the IBAN one.
 */
#include "core/foundation/types/MVValueTransformers.h"
#include "core/foundation/types/ValueTransformerRegistry.h"
#include "support/Printers.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Expects plain digits with a dot as decimal separator, whatever the locale under test. value() is
// taken without a check, so the text must be one that Decimal can read.
Decimal decimal(const char *text)
{
    return Decimal::fromString(QString::fromLatin1(text)).value();
}

QVariant amount(const char *text)
{
    return QVariant::fromValue(decimal(text));
}

// The ISO 7064 check of an IBAN: letters become 10 ... 35, the first four
// characters move to the end, and the number modulo 97 is 1.
bool mod97(const QString &iban)
{
    // With fewer than five characters nothing would be left behind the four that are moved, so
    // such a text cannot be an IBAN.
    if (iban.size() < 5)
        return false;
    int remainder = 0;
    const QString rotated = iban.mid(4) + iban.left(4);
    for (const QChar c : rotated) {
        const int value = c.isDigit() ? c.digitValue() : (c.isUpper() ? c.unicode() - u'A' + 10 : -1);
        if (value < 0)
            return false;
        // A letter adds two digits and a digit adds one, hence the factor 100 or 10. Reducing at
        // each step keeps the number small: with remainder 5, a D (13) gives 513, which leaves 28.
        remainder = (remainder * (value >= 10 ? 100 : 10) + value) % 97;
    }
    return remainder == 1;
}

// In French Swiss ("1 234,56") a text with "." or "'" is not in the
// locale's form, and the separator rule reads it.
TEST(MVDecimalTransformer, TypedAmountsReadTheLastSeparatorAsTheDecimalOne)
{
    // Only the dot and the comma compete for the decimal place; blanks and apostrophes just group.
    // "1,234,567" thus reads as 1234.567, because the last comma wins. Letters and currency signs
    // around the number are skipped, and a text without a digit, such as "-", gives nothing.
    const struct {
        const char *typed;
        std::optional<const char *> expected;
    } rows[] = {
        {"1.234,56", "1234.56"},
        {"1,234.56", "1234.56"},
        {"1'234.56", "1234.56"},
        {"1 234,56", "1234.56"},
        {"1.234.567,89", "1234567.89"},
        {"12,5", "12.5"},
        {"1.234", "1.234"},
        {"1,234,567", "1234.567"},
        {"-5", "-5"},
        {"+3", "3"},
        {"EUR 12,50", "12.5"},
        {"12,50 €", "12.5"},
        {"12.", "12"},
        {",5", "0.5"},
        {"\u00a0\u00a0-1\u202f234,5\u00a0", "-1234.5"}, // no-break spaces, as French shows amounts
        {"1\u2019234.56", "1234.56"},                    // the typographic apostrophe, as Swiss German shows them
        {"\u22127,25", "-7.25"},                         // the minus sign, as Swedish shows it
        {"letters only", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
    };
    const MVDecimalTransformer transformer(QLocale(u"fr_CH"_s));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        const QVariant read = transformer.reverseTransformedValue(QString::fromUtf8(row.typed));
        EXPECT_EQ(read, row.expected ? amount(*row.expected) : QVariant());
    }
    EXPECT_EQ(transformer.reverseTransformedValue(QVariant()), QVariant());
    // A number instead of text is accepted as well and comes back as a Decimal.
    EXPECT_EQ(transformer.reverseTransformedValue(12), amount("12"));
}

// A grouping separator typed as the locale writes it groups digits; it was
// taken for the decimal separator, so "2,500" in English became 2.50.
TEST(MVDecimalTransformer, TypedAmountsAreReadInTheLocalesFormFirst)
{
    // The order matters: expected[l] below is the column for locales[l].
    const char *const locales[] = {"en_US", "de_DE", "en_GB", "fr_CH"};
    // "1,234,567" shows the two steps. Its commas are in the English grouping form, so en_US and
    // en_GB read 1234567; a German number has at most one decimal comma, so there the text falls
    // to the separator rule and becomes 1234.567. "1,23,456.5" has a group of two digits and falls
    // to the rule in all four locales.
    const struct {
        const char *typed;
        const char *expected[4]; // per locale above
    } rows[] = {
        {"2,500", {"2500", "2.5", "2500", "2.5"}},
        {"2.500", {"2.5", "2500", "2.5", "2.5"}},
        {"1,234", {"1234", "1.234", "1234", "1.234"}},
        {"-1.234", {"-1.234", "-1234", "-1.234", "-1.234"}},
        {"1,234,567", {"1234567", "1234.567", "1234567", "1234.567"}},
        {"1.234.567", {"1234.567", "1234567", "1234.567", "1234.567"}},
        {"1,234.56", {"1234.56", "1234.56", "1234.56", "1234.56"}},
        {"1.234,56", {"1234.56", "1234.56", "1234.56", "1234.56"}},
        {"EUR 2,500.00", {"2500", "2500", "2500", "2500"}},
        // Not in the form of any of them: the separator rule.
        {"12,5", {"12.5", "12.5", "12.5", "12.5"}},
        {"1,23,456.5", {"123456.5", "123456.5", "123456.5", "123456.5"}},
        {"2'500", {"2500", "2500", "2500", "2500"}},
        {"2 500", {"2500", "2500", "2500", "2500"}},
    };
    for (size_t l = 0; l < std::size(locales); ++l) {
        SCOPED_TRACE(locales[l]);
        const QLocale locale(QString::fromLatin1(locales[l]));
        const MVDecimalTransformer transformer(locale);
        for (const auto &row : rows) {
            SCOPED_TRACE(row.typed);
            const QString typed = QString::fromUtf8(row.typed);
            EXPECT_EQ(transformer.reverseTransformedValue(typed), amount(row.expected[l]));
            // The static function has to agree with the method, which gives the same amount inside
            // a QVariant.
            EXPECT_EQ(MVDecimalTransformer::decimalFromTypedText(typed, locale), decimal(row.expected[l]));
        }
        // What the field shows reads back as the amount.
        EXPECT_EQ(transformer.reverseTransformedValue(transformer.transformedValue(amount("2500"))), amount("2500"));
    }
}

TEST(MVDecimalTransformer, AmountsShowInTheLocalesFormAndReadBackUnchanged)
{
    // The three forms differ in scale: amounts show two decimals, exchange rates five, and
    // percentages are multiplied by 100 and shown with two decimals but without grouping.
    // -1234567.891 becomes -123456789.1 and shows as -123456789.10%.
    const struct {
        const char *locale;
        const char *amount;
        const char *decimalText;
        const char *exchangeText;
        const char *percentText;
    } rows[] = {
        {"en_US", "-1234567.891", "-1,234,567.89", "-1,234,567.89100", "-123456789.10%"},
        {"de_DE", "-1234567.891", "-1.234.567,89", "-1.234.567,89100", "-123456789,10%"},
        {"fr_FR", "-1234567.891", "-1\u202f234\u202f567,89", "-1\u202f234\u202f567,89100", "-123456789,10%"},
        {"de_CH", "-1234567.891", "-1\u2019234\u2019567.89", "-1\u2019234\u2019567.89100", "-123456789.10%"},
        {"sv_SE", "-1234567.891", "\u22121\u00a0234\u00a0567,89", "\u22121\u00a0234\u00a0567,89100",
         "\u2212123456789,10%"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.locale);
        const QLocale locale(QString::fromLatin1(row.locale));
        const MVDecimalTransformer decimalTransformer(locale);
        const MVExchangeTransformer exchange(locale);
        const MVPercentTransformer percent(locale);
        const QVariant value = amount(row.amount);

        const QVariant shown = decimalTransformer.transformedValue(value);
        EXPECT_EQ(shown, QVariant(QString::fromUtf8(row.decimalText)));
        EXPECT_EQ(exchange.transformedValue(value), QVariant(QString::fromUtf8(row.exchangeText)));
        EXPECT_EQ(percent.transformedValue(value), QVariant(QString::fromUtf8(row.percentText)));
        // What a field shows, typed back, is the shown amount.
        EXPECT_EQ(decimalTransformer.reverseTransformedValue(shown), amount("-1234567.89"));
        // The amount form above lost its third decimal. Five decimals, or two after multiplying by
        // 100, still hold all three, so these forms give back the original value.
        EXPECT_EQ(exchange.reverseTransformedValue(exchange.transformedValue(value)), amount("-1234567.891"));
        EXPECT_EQ(percent.reverseTransformedValue(percent.transformedValue(value)), amount("-1234567.891"));
    }
}

TEST(MVDecimalTransformer, FormsOfShownValues)
{
    const MVDecimalTransformer transformer(QLocale(u"en_US"_s));
    // Ties go to the even digit: 2.665 lies halfway and becomes 2.66, while 2.675 goes up to 2.68.
    // These values are built from text, since a double cannot hold 2.675 exactly and there would
    // be no tie. An absent value gives an empty string, but text gives an invalid QVariant.
    const struct {
        const char *name;
        QVariant value;
        QVariant expected;
    } rows[] = {
        {"absent", QVariant(), u""_s},
        {"text", u"12"_s, QVariant()},
        {"half to even, down", amount("2.665"), u"2.66"_s},
        {"half to even, up", amount("2.675"), u"2.68"_s},
        {"integer", 1234, u"1,234.00"_s},
        {"double", 0.1, u"0.10"_s},
        {"beyond double precision", amount("12345678901234567890.125"), u"12,345,678,901,234,567,890.12"_s},
        {"not a number", QVariant::fromValue(Decimal::notANumber()), u"NaN"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(transformer.transformedValue(row.value), row.expected);
    }
}

TEST(MVPercentTransformer, ReadsPercentagesAsFractions)
{
    const MVPercentTransformer percent(QLocale(u"de_DE"_s));
    // The sign and the blank before it are optional when typed: "7" also means seven percent,
    // 0.07. A lone sign has no digits and gives nothing.
    EXPECT_EQ(percent.reverseTransformedValue(u"19,00 %"_s), amount("0.19"));
    EXPECT_EQ(percent.reverseTransformedValue(u"7"_s), amount("0.07"));
    EXPECT_EQ(percent.reverseTransformedValue(u"%"_s), QVariant());
    EXPECT_EQ(percent.transformedValue(amount("0.19")), QVariant(u"19,00%"_s));
    EXPECT_EQ(MVPercentTransformer(QLocale(u"en_US"_s)).transformedValue(amount("0.19")), QVariant(u"19.00%"_s));
}

TEST(MVAmountTransformers, CurrencyComesFromTheTextOrTheLibrary)
{
    auto services = std::make_shared<ValueTransformerServices>();
    services->currencyCode = [] { return std::optional<QString>(u"CHF"_s); };
    QStringList defaults;
    services->findCurrency = [&defaults](const QString &text, const QString &defaultCurrency) {
        defaults << defaultCurrency;
        return text.contains(u"EUR"_s) ? std::optional<QString>(u"EUR"_s) : std::nullopt;
    };
    const QLocale english(u"en_US"_s);
    const MVAmountMagicTransformer magic(english, services);
    EXPECT_EQ(magic.reverseTransformedValue(u"EUR 12,50"_s),
              QVariant(QVariantMap{{u"value"_s, amount("12.5")}, {u"currencyCode"_s, u"EUR"_s}}));
    // Without a currency in the text the result is the bare amount, not a map with the library's
    // CHF.
    EXPECT_EQ(magic.reverseTransformedValue(u"12,50"_s), amount("12.5"));
    EXPECT_EQ(magic.reverseTransformedValue(u"EUR"_s), QVariant());
    // Two entries for three texts: "EUR" alone has no amount, and the finder was not asked about
    // it.
    EXPECT_EQ(defaults, (QStringList{u"CHF"_s, u"CHF"_s}));
    EXPECT_EQ(magic.transformedValue(QVariantMap{{u"value"_s, amount("12.5")}, {u"currencyCode"_s, u"EUR"_s}}),
              QVariant(u"12.50"_s));
    EXPECT_EQ(magic.transformedValue(amount("3")), QVariant(u"3.00"_s));

    const MVAmountDefaultCurrencyTransformer withCode(english, services);
    EXPECT_EQ(withCode.transformedValue(amount("1234.5")), QVariant(u"CHF 1,234.50"_s));
    // An absent amount still shows the code and a blank, whereas a value that is no number shows
    // nothing.
    EXPECT_EQ(withCode.transformedValue(QVariant()), QVariant(u"CHF "_s));
    EXPECT_EQ(withCode.transformedValue(u"no number"_s), QVariant(u""_s));
    EXPECT_EQ(withCode.reverseTransformedValue(u"CHF 1'234.50"_s), amount("1234.5"));

    // No library open: "EUR", and no currency found in texts.
    const auto noLibrary = std::make_shared<ValueTransformerServices>();
    EXPECT_EQ(MVAmountDefaultCurrencyTransformer(english, noLibrary).transformedValue(amount("2")),
              QVariant(u"EUR 2.00"_s));
    EXPECT_EQ(MVAmountMagicTransformer(english, noLibrary).reverseTransformedValue(u"EUR 2"_s), amount("2"));
}

TEST(MVIBANTransformer, NormalisesAndRefusesInvalidIBANs)
{
    auto services = std::make_shared<ValueTransformerServices>();
    // mod97 refuses blanks and lower case letters, so the first row reads back only if the
    // transformer normalises the text before it asks.
    services->isValidIBAN = mod97;
    const MVIBANTransformer iban(services);
    const struct {
        const char *typed;
        // shown is normalised but not checked; read is empty when the check fails. The third IBAN
        // differs from the first only in its last digit, which breaks the remainder of 1.
        const char *shown;
        const char *read;
    } rows[] = {
        {"de89 3704 0044 0532 0130 00", "DE89370400440532013000", "DE89370400440532013000"},
        {" GB82\tWEST 1234 5698 7654 32\n", "GB82WEST12345698765432", "GB82WEST12345698765432"},
        {"DE89 3704 0044 0532 0130 01", "DE89370400440532013001", ""},
        {"", "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(iban.transformedValue(QString::fromUtf8(row.typed)), QVariant(QString::fromUtf8(row.shown)));
        EXPECT_EQ(iban.reverseTransformedValue(QString::fromUtf8(row.typed)), QVariant(QString::fromUtf8(row.read)));
    }
    EXPECT_EQ(iban.transformedValue(QVariant()), QVariant());
}

TEST(MVFlagTransformers, AreOneWayAndTreatAbsentAsTheirDefault)
{
    const MVYESTransformer yes;
    const MVNOTransformer no;
    // The two transformers are inverse to each other, also for an absent value: yes then gives
    // false and no gives true.
    const struct {
        const char *name;
        QVariant value;
        QVariant yes;
        QVariant no;
    } rows[] = {
        {"absent", QVariant(), false, true},
        {"true", true, true, 0},
        {"false", false, false, 1},
        {"text yes", u"yes"_s, true, 0},
        {"zero", 0, false, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(yes.transformedValue(row.value), row.yes);
        EXPECT_EQ(no.transformedValue(row.value), row.no);
    }
    EXPECT_FALSE(yes.allowsReverseTransformation());
    EXPECT_FALSE(no.allowsReverseTransformation());
    // Reversing a one-way transformer gives an invalid QVariant, not the value passed in.
    EXPECT_EQ(yes.reverseTransformedValue(true), QVariant());
    EXPECT_EQ(no.reverseTransformedValue(true), QVariant());
}

TEST(ValueTransformerRegistry, RegistersTheLaunchTransformersAndFindsTheOthersByClassName)
{
    ValueTransformerRegistry registry;
    registry.registerLaunchTransformers();
    EXPECT_EQ(registry.valueTransformerNames(), ValueTransformerRegistry::launchTransformerNames());
    EXPECT_EQ(registry.valueTransformerNames(),
              (QStringList{u"MVAmountTransformer"_s, u"MVAmountMagicTransformer"_s,
                           u"MVAmountDefaultCurrencyTransformer"_s, u"MVShortDateTransformer"_s,
                           u"MVRelativeDateTransformer"_s, u"MVIBANTransformer"_s, u"MVUppercaseTransformer"_s}));
    EXPECT_EQ(registry.valueTransformer(u"MVUppercaseTransformer"_s)->transformedValue(u"de89"_s),
              QVariant(u"DE89"_s));

    // MVPercentTransformer is not in the launch list above, so this lookup goes by class name.
    const std::shared_ptr<const ValueTransformer> percent = registry.valueTransformer(u"MVPercentTransformer"_s);
    ASSERT_NE(percent, nullptr);
    EXPECT_TRUE(percent->allowsReverseTransformation());
    EXPECT_EQ(registry.valueTransformer(u"MVPercentTransformer"_s), percent); // kept from then on
    EXPECT_EQ(registry.valueTransformer(u"NoSuchTransformer"_s), nullptr);

    const std::shared_ptr<const ValueTransformer> tags = std::make_shared<VavStringTransformer>();
    registry.setValueTransformer(tags, u"MxTagsTransformer"_s);
    // One object may be registered under several names. A new name is appended, while an existing
    // one keeps its position, here the first.
    registry.setValueTransformer(tags, u"MVAmountTransformer"_s); // replaced in its place
    EXPECT_EQ(registry.valueTransformer(u"MVAmountTransformer"_s), tags);
    EXPECT_EQ(registry.valueTransformerNames().first(), u"MVAmountTransformer"_s);
    EXPECT_EQ(registry.valueTransformerNames().last(), u"MxTagsTransformer"_s);
}

} // namespace
} // namespace kelvara
