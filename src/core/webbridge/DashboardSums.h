#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvara {

class LibraryReader;
struct DocumentAmounts;

// What the dashboard draws of a set of documents: how many there are, and
// their net, gross and tax split into income and expenses, every amount in
// the library's default currency. A document in another currency adds its
// normalised net and tax (converted with its exchange rate) and its
// normalised amount as gross (net plus tax while the exchange service has
// not written one); one without a usable exchange rate counts, but adds no
// money rather than a foreign amount, and is counted in
// `withoutExchangeRate` so the page can say that the sums leave it out.
// Plain documents count and carry no money; uids of other or soft-deleted
// records are passed over.
struct DashboardTotals
{
    int count = 0;
    int withoutExchangeRate = 0; // of count: left out of the sums (lacksExchangeRate())
    Decimal income;        // net of income documents
    Decimal expenses;      // net of expenses, as a positive amount
    Decimal taxOut;        // tax of income documents
    Decimal taxIn;         // tax of expenses, as a positive amount
    Decimal grossIncome;   // gross of income documents
    Decimal grossExpenses; // gross of expenses, as a positive amount

    void add(const DocumentAmounts &amounts);

    // The documents as last saved, read with `reader` (any thread, the
    // reader's). `stop`, asked between steps, ends the read early with no
    // totals.
    static Result<std::optional<DashboardTotals>> read(LibraryReader &reader, const QStringList &uids,
                                                       const QString &defaultCurrency,
                                                       const std::function<bool()> &stop = {});

    friend bool operator==(const DashboardTotals &, const DashboardTotals &) = default;
};

// The dashboard's sums of the documents it shows and of the previous
// period's, for the page that draws them.
namespace DashboardSums {

// {"currency": code, "current": totals, "previous": totals, "amountsNet":
// flag}; a totals object is {"count": n, "withoutExchangeRate": n, "income",
// "expenses", "taxOut", "taxIn", "grossIncome", "grossExpenses"} with the
// amounts as decimal text ("12.5"). `amountsNet`: this device's choice of
// net over gross amounts (DashboardAmounts::net() of core/documents).
QByteArray answer(const QString &currency, const DashboardTotals &current, const DashboardTotals &previous,
                  bool amountsNet);

} // namespace DashboardSums

} // namespace kelvara
