#pragma once

// One tax rate of the library settings, and the keys under which tax
// amounts are stored per rate.

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Result.h"

#include <QByteArrayView>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

namespace kelvara {

// One tax rate (percent, 19 means 19 %) of the library's list of rates.
// MxJSONEncoder writes it as {"rate":<rate>}, the one member it has.
//
// A plain value.
struct TaxRate
{
    double rate = 0;

    // {"rate": rate}
    QVariantMap toJsonObject() const;

    // Decodes a parsed JSON value: an object with a member "rate" that is a
    // number; further members are ignored. Anything else is an error
    // (JsonError::keyNotFound or typeMismatch).
    static Result<TaxRate> fromJson(const QVariant &value);

    // Decodes a JSON text that holds an object of rates under their names
    // ({"normal":{"rate":19},"reduced":{"rate":7}}) as the shared decoder
    // reads it (mxJSONDecoder()). Any unreadable part fails the whole map.
    static Result<QMap<QString, TaxRate>> decodeMap(QByteArrayView utf8);

    friend bool operator==(const TaxRate &, const TaxRate &) = default;
};

// The shared formatter of tax-rate keys: the rate rounded to at most four
// decimals, halves to the even digit, written with "." as decimal mark, no
// grouping, no trailing zeros and a leading zero ("19", "7.5", "0.5",
// "2.5679" for 2.56789, "-7" for -7). The key of a document's tax-details
// map; the sync engine's tax values and the tax-rate settings use it too.
// Computed on Decimal, never on binary floating point: a double rate is
// first taken as the decimal of its shortest digits (Decimal::fromDouble).
//
// Nothing for NaN and the infinities: callers then use the number's own
// text. Stateless; any thread may use it.
class TaxRateKeyFormatter
{
public:
    std::optional<QString> string(const Decimal &rate) const;
    std::optional<QString> string(double rate) const;
};

// The one formatter of the process.
const TaxRateKeyFormatter &mxTaxRateKeyFormatter();

} // namespace kelvara

Q_DECLARE_METATYPE(kelvara::TaxRate)
