#pragma once

#include "core/foundation/decimal/TaxRate.h"

#include <QMap>
#include <QString>

#include <optional>

namespace kelvara {

// A tax rate as the user typed it into the creation form, read: every ","
// taken as ".", every "%" removed, then read as a plain number with "." as
// decimal mark (blanks around it allowed, no grouping, no exponent). Only a
// rate above 0 and at most 100 is one. The key is the rate as
// taxRateKeyFormatter writes it ("7,5 %" -> "7.5", rate 7.5).
struct TypedTaxRate
{
    QString key;
    TaxRate rate;
};

std::optional<TypedTaxRate> readTypedTaxRate(const QString &typed);

// `addTaxRate()` of the form: a rate that reads goes into `rates` under its
// key (an existing entry replaced) and `typed` is emptied; otherwise both
// stay as they are. True when the rate was added.
bool addTaxRate(QMap<QString, TaxRate> &rates, QString &typed);

// The keys of `rates` in the order the form shows them: by rate, smallest
// first (equal rates by key).
QStringList taxRateKeysByRate(const QMap<QString, TaxRate> &rates);

// The text of a rate's pill: the rate as taxRateKeyFormatter writes it (its
// plain number text when the formatter gives nothing), a thin space
// (U+2009) and "%".
QString taxRatePillText(const TaxRate &rate);

} // namespace kelvara
