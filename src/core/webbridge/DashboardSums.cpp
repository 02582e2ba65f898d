/*
 * Adds up document amounts for the dashboard and encodes the sums as JSON. DashboardTotals::read()
 * selects the stored columns in batches, turns each row into a DocumentAmounts and passes it to
 * add(), which decides what counts and on which side. DashboardSums::answer() then puts two
 * finished totals into one object. The column list, the attribute kinds and the row indexes in
 * read() all depend on the order of amountKeys().
 */
#include "core/webbridge/DashboardSums.h"

#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/model/AttributeKind.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentSchema.h"
#include "core/model/Schema.h"
#include "core/model/StandardPredicates.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"

#include <QVariantMap>

namespace kelvara {

namespace {

// The stored attributes the amounts are made of, in the order read.
const QStringList &amountKeys()
{
    // Reordering or inserting a key shifts the v[0] to v[6] that read() uses, so both must change
    // together. Each key must also be an attribute of the document entity, as read() dereferences
    // its description.
    static const QStringList keys{QStringLiteral("doctype"),      QStringLiteral("credit"),
                                  QStringLiteral("currencyCode"), QStringLiteral("gross"),
                                  QStringLiteral("tax"),          QStringLiteral("amount"),
                                  QStringLiteral("exchangeRate")};
    return keys;
}

} // namespace

void DashboardTotals::add(const DocumentAmounts &amounts)
{
    // Counted before any check, so `count` also covers plain documents and those without a rate or
    // a net amount.
    ++count;
    if (!amounts.receipt)
        return;
    if (lacksExchangeRate(amounts)) {
        ++withoutExchangeRate;
        return;
    }
    // Without a net amount nothing is added, not even a known tax, and `withoutExchangeRate` does
    // not rise.
    const std::optional<Decimal> net = mxNetNormalized(amounts);
    if (!net)
        return;
    const Decimal tax = taxNormalized(amounts).value_or(Decimal());
    // With net 100, tax 19 and no normalised amount, gross is 119; a missing tax counts as zero.
    const Decimal gross = amountNormalized(amounts).value_or(*net + tax);
    if (amounts.credit) {
        income += *net;
        taxOut += tax;
        grossIncome += gross;
    } else {
        expenses += *net;
        taxIn += tax;
        grossExpenses += gross;
    }
}

// There are three outcomes: an error, an empty optional when `stop` ended the read, or the totals.
// Sums gathered before an error or a stop are dropped.
Result<std::optional<DashboardTotals>> DashboardTotals::read(LibraryReader &reader, const QStringList &uids,
                                                             const QString &defaultCurrency,
                                                             const std::function<bool()> &stop)
{
    // A statement binds each uid of its list: a few hundred at a time stay
    // far below SQLite's limit of bound values.
    constexpr qsizetype kBatch = 500;
    QStringList wanted = uids;
    // SQL's IN ignores repeats within one batch, but a uid that fell into two batches would be
    // summed twice.
    wanted.removeDuplicates();
    const EntityDescription &documents = DocumentSchema::entityDescription();
    // Worked out once, at the first call, and shared by later ones; the entity description does
    // not depend on the arguments.
    static const std::vector<AttributeKind> kinds = [&] {
        std::vector<AttributeKind> all;
        for (const QString &key : amountKeys())
            all.push_back(documents.attribute(key)->kind);
        return all;
    }();
    QString columns;
    for (const QString &key : amountKeys())
        columns += (columns.isEmpty() ? QStringLiteral("\"") : QStringLiteral(", \"")) + key + u'"';

    DashboardTotals totals;
    // 1200 uids make batches of 500, 500 and 200. An empty list runs no query and gives zero
    // totals.
    for (qsizetype start = 0; start < wanted.size(); start += kBatch) {
        if (stop && stop())
            return std::optional<DashboardTotals>();
        const Result<Predicate> predicate =
            mxActivePredicate(QStringLiteral("uid IN %@"), {QVariant(wanted.mid(start, kBatch))});
        if (!predicate)
            return predicate.error();
        const Result<SqlCondition> where = recordCondition(documents, predicate.value());
        if (!where)
            return where.error();
        const QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM \"record\" WHERE ") + where.value().sql;
        const Result<void> read = reader.query(sql, where.value().bindings, [&](const ReaderRow &row) {
            std::vector<QVariant> v(kinds.size());
            // kinds[i] and column i belong to the same key, because both were built by walking
            // amountKeys().
            for (size_t i = 0; i < kinds.size(); ++i)
                v[i] = storedValue(kinds[i], row.value(int(i)));
            DocumentAmounts amounts;
            // A row without a doctype is a receipt; any doctype makes it a plain document, which
            // add() counts without money.
            amounts.receipt = !v[0].isValid();
            amounts.credit = v[1].toBool();
            // With default currency "EUR", "EUR" sets defaultCurrency and "USD" sets
            // foreignCurrency. A row without a code sets neither.
            amounts.defaultCurrency = v[2].isValid() && v[2].toString() == defaultCurrency;
            amounts.foreignCurrency = v[2].isValid() && !amounts.defaultCurrency;
            amounts.gross = exactDecimalIn(v[3]);
            amounts.tax = exactDecimalIn(v[4]);
            amounts.amount = exactDecimalIn(v[5]);
            amounts.exchangeRate = exactDecimalIn(v[6]);
            totals.add(amounts);
        });
        if (!read)
            return read.error();
    }
    // Asked once more so that a stop during the last batch also gives no totals.
    if (stop && stop())
        return std::optional<DashboardTotals>();
    return std::optional<DashboardTotals>(totals);
}

namespace DashboardSums {

namespace {

// Amounts go out as text, since a page that reads JSON numbers as doubles could not hold every
// decimal exactly.
QVariantMap json(const DashboardTotals &totals)
{
    return {{QStringLiteral("count"), totals.count},
            {QStringLiteral("withoutExchangeRate"), totals.withoutExchangeRate},
            {QStringLiteral("income"), totals.income.toString()},
            {QStringLiteral("expenses"), totals.expenses.toString()},
            {QStringLiteral("taxOut"), totals.taxOut.toString()},
            {QStringLiteral("taxIn"), totals.taxIn.toString()},
            {QStringLiteral("grossIncome"), totals.grossIncome.toString()},
            {QStringLiteral("grossExpenses"), totals.grossExpenses.toString()}};
}

} // namespace

QByteArray answer(const QString &currency, const DashboardTotals &current, const DashboardTotals &previous,
                  bool amountsNet)
{
    const QVariantMap sums{{QStringLiteral("currency"), currency},
                           {QStringLiteral("current"), json(current)},
                           {QStringLiteral("previous"), json(previous)},
                           {QStringLiteral("amountsNet"), amountsNet}};
    return MxJSONEncoder().encodeToData(sums);
}

} // namespace DashboardSums

} // namespace kelvara
