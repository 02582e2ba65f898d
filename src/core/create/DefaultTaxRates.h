#pragma once

#include "core/foundation/decimal/TaxRate.h"

#include <QLocale>
#include <QMap>
#include <QString>

namespace kelvara {

// The tax rates a new library starts with, by country: a fixed table of 50
// rows (two-letter codes, lower case, "el", "uk" and "xi" among them; none
// for "us"). Each rate is keyed by its rate key (mxTaxRateKeyFormatter()).
// Built once; any thread.

// The rates of `regionCode` (any letter case); empty for a code without a
// row.
QMap<QString, TaxRate> defaultTaxRatesForRegion(const QString &regionCode);

// The rates of the region of `locale`, "US" when it names none.
QMap<QString, TaxRate> defaultTaxRatesForLocale(const QLocale &locale);

// The rates of the region of the user's current locale.
QMap<QString, TaxRate> defaultTaxRatesForCurrentRegion();

} // namespace kelvara
