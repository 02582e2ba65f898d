/*
 * Looks up the starting tax rates of a country in a fixed table. A locale is turned into a
 * territory code, the code into a table row, and the row into a map from rate key to rate. For a
 * German locale, "DE" becomes "de" and gives 19 and 7.
 */
#include "core/create/DefaultTaxRates.h"

#include <QHash>
#include <QList>

#include <initializer_list>

namespace kelvara {
namespace {

const QHash<QString, QList<double>> &taxRateTable()
{
    // Filled on first use: C++ lets one thread run the initialiser of a local static while others
    // wait, and afterwards the table is only read.
    static const QHash<QString, QList<double>> table = [] {
        const std::initializer_list<std::pair<const char *, QList<double>>> rows = {
            {"at", {20, 13, 10}},       {"au", {10}},
            {"ba", {17}},               {"be", {21, 12, 6}},
            {"bg", {20, 9}},            {"ca", {5, 15, 13, 9.975}},
            {"ch", {8.1, 3.8, 2.6}},    {"cn", {13, 9, 6, 3}},
            {"cy", {19, 9, 5, 3}},      {"cz", {21, 12}},
            {"de", {19, 7}},            {"dk", {25}},
            {"ee", {24, 13, 9}},        {"el", {24, 13, 6}},
            {"es", {21, 10, 4}},        {"fi", {25.5, 14, 10}},
            {"fr", {20, 10, 5.5, 2.1}}, {"gb", {20, 5}},
            {"gr", {24, 13, 6}},        {"hr", {25, 13, 5}},
            {"hu", {27, 18, 5}},        {"ie", {23, 13.5, 9, 4.8}},
            {"il", {18}},               {"is", {24, 11}},
            {"it", {22, 10, 5, 4}},     {"jp", {10, 8}},
            {"li", {8.1, 3.8, 2.6}},    {"lk", {18}},
            {"lt", {21, 12, 5}},        {"lu", {17, 14, 8, 3}},
            {"lv", {21, 12, 5}},        {"me", {21, 7}},
            {"mk", {18, 5}},            {"mt", {18, 7, 5}},
            {"nl", {21, 9}},            {"no", {25, 15, 12}},
            {"nz", {15}},               {"pl", {23, 8, 5}},
            {"pt", {23, 13, 6}},        {"ro", {21, 11}},
            {"rs", {20, 10}},           {"ru", {20, 10}},
            {"se", {25, 12, 6}},        {"sg", {9}},
            {"si", {22, 9.5, 5}},       {"sk", {23, 19, 5}},
            {"tr", {20, 10, 1}},        {"ua", {20, 7}},
            {"uk", {20, 5}},            {"xi", {20, 5}},
        };
        QHash<QString, QList<double>> built;
        built.reserve(int(rows.size()));
        for (const auto &[code, rates] : rows)
            built.insert(QString::fromLatin1(code), rates);
        return built;
    }();
    return table;
}

} // namespace

QMap<QString, TaxRate> defaultTaxRatesForRegion(const QString &regionCode)
{
    QMap<QString, TaxRate> rates;
    // Lower-cased because the table's codes are, and the lookup is exact.
    const auto row = taxRateTable().constFind(regionCode.toLower());
    if (row == taxRateTable().cend())
        return rates;
    for (const double rate : *row) {
        // A rate the formatter gives no text for is left out. The map sorts by key, so the order
        // of the row is not kept.
        if (const std::optional<QString> key = mxTaxRateKeyFormatter().string(rate))
            rates.insert(*key, TaxRate{rate});
    }
    return rates;
}

QMap<QString, TaxRate> defaultTaxRatesForLocale(const QLocale &locale)
{
    const QString region = locale.territory() == QLocale::AnyTerritory
        ? QStringLiteral("US")
        : QLocale::territoryToCode(locale.territory());
    // A territory without a code falls back to "US" too. The table has no such row, so both
    // fallbacks give an empty map.
    return defaultTaxRatesForRegion(region.isEmpty() ? QStringLiteral("US") : region);
}

QMap<QString, TaxRate> defaultTaxRatesForCurrentRegion()
{
    return defaultTaxRatesForLocale(QLocale());
}

} // namespace kelvara
