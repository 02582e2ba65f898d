/*
 * Checks the default tax rates from two sides, by locale and by region code; both give a map from
 * the rate's text to the rate, empty where no defaults exist.
 */
#include "core/create/DefaultTaxRates.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(DefaultTaxRates, RegionsGiveTheirRatesUnderTheirKeys)
{
    // An empty result has two causes here: a region without rates, and a locale without a region,
    // which is treated like the first.
    const struct {
        const char *name;
        QLocale locale;
        QMap<QString, TaxRate> expected;
    } cases[] = {
        {"Germany", QLocale(QLocale::German, QLocale::Germany),
         {{QStringLiteral("19"), {19}}, {QStringLiteral("7"), {7}}}},
        {"Canada, with three decimals", QLocale(QLocale::English, QLocale::Canada),
         {{QStringLiteral("5"), {5}}, {QStringLiteral("15"), {15}}, {QStringLiteral("13"), {13}},
          {QStringLiteral("9.975"), {9.975}}}},
        {"Ireland", QLocale(QLocale::English, QLocale::Ireland),
         {{QStringLiteral("23"), {23}}, {QStringLiteral("13.5"), {13.5}}, {QStringLiteral("9"), {9}},
          {QStringLiteral("4.8"), {4.8}}}},
        {"United States: no row", QLocale(QLocale::English, QLocale::UnitedStates), {}},
        {"no region: taken as the United States", QLocale::c(), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(defaultTaxRatesForLocale(c.locale), c.expected);
    }
}

TEST(DefaultTaxRates, CodesOfTheTableAreFoundInAnyCase)
{
    // keys() follows the text order of QMap, so "6" comes after "24".
    EXPECT_EQ(defaultTaxRatesForRegion(QStringLiteral("EL")).keys(),
              (QStringList{QStringLiteral("13"), QStringLiteral("24"), QStringLiteral("6")}));
    // Two codes, one in lower case, must lead to equal rates.
    EXPECT_EQ(defaultTaxRatesForRegion(QStringLiteral("xi")), defaultTaxRatesForRegion(QStringLiteral("UK")));
    EXPECT_EQ(defaultTaxRatesForRegion(QStringLiteral("li")).keys(),
              (QStringList{QStringLiteral("2.6"), QStringLiteral("3.8"), QStringLiteral("8.1")}));
    // An unknown code gives an empty map, not a fallback region's rates.
    EXPECT_TRUE(defaultTaxRatesForRegion(QStringLiteral("zz")).isEmpty());
}

} // namespace
} // namespace kelvara
