#include "core/webbridge/DashboardSums.h"

#include "core/foundation/json/MxJSONEncoder.h"
#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentSchema.h"
#include "core/model/StandardPredicates.h"
#include "core/model/Store.h"

#include <QVariantMap>

namespace kelvara {

DashboardTotals DashboardTotals::of(Context &moc, const QStringList &uids)
{
    // A fetch binds each uid of its list: a few hundred at a time stay
    // far below the store's limit of bound values.
    constexpr qsizetype kBatch = 500;
    QStringList wanted = uids;
    wanted.removeDuplicates();
    DashboardTotals totals;
    for (qsizetype start = 0; start < wanted.size(); start += kBatch) {
        const Result<Predicate> predicate =
            mxActivePredicate(QStringLiteral("uid IN %@"), {QVariant(wanted.mid(start, kBatch))});
        if (!predicate)
            continue;
        moc.performAndWait([&] {
            for (const DocumentSchema *document : mxFetchRecords<DocumentSchema>(moc, predicate.value())) {
                ++totals.count;
                if (mxIsDocument(*document))
                    continue;
                const DocumentAmounts amounts = DocumentAmounts::read(*document);
                const std::optional<Decimal> net = mxNetNormalized(amounts);
                if (!net)
                    continue;
                const Decimal tax = taxNormalized(amounts).value_or(Decimal());
                if (document->credit()) {
                    totals.income += *net;
                    totals.taxOut += tax;
                } else {
                    totals.expenses += *net;
                    totals.taxIn += tax;
                }
            }
        });
        // Each batch's records go before the next batch is read: a list of
        // every document would otherwise hold them all at once.
        moc.reset();
    }
    // A long list read most documents' pages into the store's page cache,
    // which the library at rest does not need.
    if (wanted.size() > kBatch) {
        if (const std::shared_ptr<Store> store = moc.persistentStoreCoordinator())
            store->releaseMemory();
    }
    return totals;
}

namespace DashboardSums {

namespace {

QVariantMap json(const DashboardTotals &totals)
{
    return {{QStringLiteral("count"), totals.count},
            {QStringLiteral("income"), totals.income.toString()},
            {QStringLiteral("expenses"), totals.expenses.toString()},
            {QStringLiteral("taxOut"), totals.taxOut.toString()},
            {QStringLiteral("taxIn"), totals.taxIn.toString()}};
}

} // namespace

QString currency(const Context &moc)
{
    const std::shared_ptr<AppWorkspace> workspace = moc.workspace();
    return workspace ? workspace->defaultCurrency() : QStringLiteral("USD");
}

QByteArray answer(Context &moc, const QStringList &items, const QStringList &itemsPrevious)
{
    const QVariantMap sums{{QStringLiteral("currency"), currency(moc)},
                           {QStringLiteral("current"), json(DashboardTotals::of(moc, items))},
                           {QStringLiteral("previous"), json(DashboardTotals::of(moc, itemsPrevious))}};
    return MxJSONEncoder().encodeToData(sums);
}

} // namespace DashboardSums

} // namespace kelvara
