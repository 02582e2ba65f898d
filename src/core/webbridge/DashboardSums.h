#pragma once

#include "core/foundation/decimal/Decimal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kelvara {

class Context;

// What the dashboard draws of a set of documents: how many there are, and
// their net and tax split into income and expenses, every amount in the
// library's default currency. A document in another currency adds its
// normalised net and tax (converted with its exchange rate); one without a
// usable exchange rate counts, but adds no money rather than a foreign
// amount. Plain documents count and carry no money; uids of other or
// soft-deleted records are passed over.
struct DashboardTotals
{
    int count = 0;
    Decimal income;   // net of income documents
    Decimal expenses; // net of expenses, as a positive amount
    Decimal taxOut;   // tax of income documents
    Decimal taxIn;    // tax of expenses, as a positive amount

    // Reads inside the context's perform, a few hundred documents at a time,
    // and resets the context after each batch: give it a context of its own
    // without unsaved changes. Any thread.
    static DashboardTotals of(Context &moc, const QStringList &uids);

    friend bool operator==(const DashboardTotals &, const DashboardTotals &) = default;
};

// The dashboard's sums of the documents it shows and of the previous
// period's, for the page that draws them.
namespace DashboardSums {

// The library's default currency ("USD" without workspace).
QString currency(const Context &moc);

// {"currency": code, "current": totals, "previous": totals}; a totals
// object is {"count": n, "income", "expenses", "taxOut", "taxIn"} with the
// amounts as decimal text ("12.5").
// `moc` is reset as DashboardTotals::of() does.
QByteArray answer(Context &moc, const QStringList &items, const QStringList &itemsPrevious);

} // namespace DashboardSums

} // namespace kelvara
