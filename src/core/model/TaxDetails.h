#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/model/DocumentSchema.h"

#include <QList>
#include <QMap>
#include <QVariantMap>
#include <QString>

#include <optional>

namespace kelvara {

// A document's tax per rate, kept in `taxDetailsJson` as a JSON object
// {"<rate key>":<amount>,...}: the key is the rate in percent as
// mxTaxRateKeyFormatter() writes it ("19", "7.25", "2.1235"), the amount an
// exact decimal in the document's currency. MxJSONEncoder writes it (members
// sorted by their whole text, so "19" before "7"; "{}" when empty); the
// strict shared decoder mxJSONDecoder() reads it, and every member must be
// a number. The document's `tax` is the sum of the amounts, each rounded to
// cents halves to even (mxTaxUpdateSum()).
//
// Keys are compared as numbers where it matters: a rate is found, replaced
// or removed also under a key another writer spelt differently (".5" for
// "0.5", "19.0" for "19").
//
// Threading: run where the document may be used (the record locks its
// context for each read and write).

// One rate of a document's tax details, as lists and exports see it.
// A plain value.
class TaxDetail
{
public:
    // `percent` the rate, `amount` the stored amount, kept rounded to 2
    // places halves to even (3.805 -> 3.8, 0.705 -> 0.7).
    TaxDetail(double percent, const Decimal &amount);

    double percent() const { return m_percent; }
    const Decimal &amount() const { return m_amount; }

    // {"percent": percent, "amount": amount}
    QVariantMap toVariantMap() const;

    friend bool operator==(const TaxDetail &, const TaxDetail &) = default;

private:
    double m_percent;
    Decimal m_amount;
};

// `mxTaxDetailsObject`: the map rate key -> amount; empty when absent, and
// after the warning "Error decoding tax details: <error>" when unreadable.
QMap<QString, Decimal> mxTaxDetailsObject(const DocumentSchema &document);
// `setMxTaxDetailsObject:`: stores the map ("{}" when empty); `tax` is not
// touched. NaN amounts, which JSON cannot hold, are left out.
void setMxTaxDetailsObject(DocumentSchema &document, const QMap<QString, Decimal> &details);

// `mxTaxDetailsList`: one TaxDetail per member, in key order; the percent is
// the key read as a floating-point number (0 when it is none).
QList<TaxDetail> mxTaxDetailsList(const DocumentSchema &document);

// `mxSetTaxDetailWithPercent:amount:`: sets the amount of the rate under its
// rate key (replacing the amount of a key of the same rate), or removes the
// rate when the amount is absent or NaN. `tax` is not touched: callers follow
// with mxTaxUpdateSum().
void mxSetTaxDetailWithPercent(DocumentSchema &document, double percent, const std::optional<Decimal> &amount);
void mxSetTaxDetailWithPercent(DocumentSchema &document, const Decimal &percent, const std::optional<Decimal> &amount);

// `mxTaxUpdateSum`: `tax` := the sum of the amounts of mxTaxDetailsList()
// (each rounded to cents halves to even); 0 without rates.
void mxTaxUpdateSum(DocumentSchema &document);
// `removeAllTaxValues`: the map becomes "{}"; `tax` is left as it is.
void removeAllTaxValues(DocumentSchema &document);
// `setTax:forRate:`: the map becomes this one rate and `tax` its rounded sum.
void setTaxForRate(DocumentSchema &document, const Decimal &amount, double percent);

// `taxForRate:signed:` / `taxForRate:`: the stored (unrounded) amount of the
// rate, looked up by the rate's plain text ("19", "7.5") or, failing that, by
// a key of the same number; nothing when the rate has no member. With
// `isSigned` the amount of an expense (mxIsCredit() false) is negated.
std::optional<Decimal> taxForRate(const DocumentSchema &document, double percent, bool isSigned = false);
// The same from the document's tax details read before (mxTaxDetailsObject).
std::optional<Decimal> taxForRate(const DocumentSchema &document, const QMap<QString, Decimal> &details, double percent,
                                  bool isSigned = false);

// A rate as taxForRate() looks it up: its plain text and its number, made
// once for a rate looked up in many documents. A plain value.
class TaxRateLookup
{
public:
    explicit TaxRateLookup(double percent);

    const QString &key() const { return m_key; }
    const Decimal &rate() const { return m_rate; }

private:
    QString m_key;
    Decimal m_rate;
};
std::optional<Decimal> taxForRate(const DocumentSchema &document, const QMap<QString, Decimal> &details,
                                  const TaxRateLookup &rate, bool isSigned = false);
// The amount the rate has in tax details read before, unsigned: what the
// calls above answer before the sign.
std::optional<Decimal> taxForRate(const QMap<QString, Decimal> &details, const TaxRateLookup &rate);

// `mxValue`: the value, or nothing when it is NaN.
std::optional<Decimal> mxValue(const Decimal &value);
// `mxNegative`: the value times -1, or nothing when it is NaN.
std::optional<Decimal> mxNegative(const Decimal &value);

// Registers "mxTaxDetailsObject" (a QVariantMap of Decimal) and
// "mxTaxDetailsList" of DocumentSchema, each depending on "taxDetailsJson".
// By name a TaxDetail is a QVariantMap {"percent": double, "amount":
// Decimal}, so views and exports read its fields by name.
void registerTaxDetailsComputedKeys();

} // namespace kelvara
