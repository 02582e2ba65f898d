/*
 * Answers the find and sum commands by walking the records of every registered library and
 * composing a result with its dialog text. Both commands first fail with the one error if no
 * source is registered, so an empty result always means that nothing matched. They then pass each
 * record through the same filter and order what they collected before writing the dialog. Nothing
 * is kept between calls.
 */
#include "core/desktopsearch/SpotlightIntents.h"

#include "core/desktopsearch/DocumentRecordAssembly.h"
#include "core/desktopsearch/SpotlightEntityRegistry.h"
#include "core/foundation/text/Localization.h"

#include <QLocale>

#include <algorithm>

namespace kelvara {

const QString SpotlightIntentError::kDomain = QStringLiteral("SpotlightIntentError");

Error SpotlightIntentError::noLibraryError()
{
    return Error::make(kDomain, noLibrary, lc(QStringLiteral("desktopsearch.noLibrary")));
}

// The criteria are combined with "and". An absent or empty text restricts nothing, while a record
// that lacks the field asked for fails.
bool SpotlightDocumentFilter::matches(const SpotlightRecord &record) const
{
    if (contact && !contact->isEmpty() && !(record.contact && spotlightTextContains(*record.contact, *contact)))
        return false;
    if (category && !category->isEmpty() && !(record.category && spotlightTextContains(*record.category, *category)))
        return false;
    // One bound is enough to exclude records without a date; with neither bound set they pass.
    if (from || to) {
        if (!record.date)
            return false;
        if (from && *record.date < *from)
            return false;
        if (to && *record.date > *to)
            return false;
    }
    // A record counts as paid when it has a completion date: with isPaid false, only records
    // without one pass.
    return !isPaid || record.completionDate.has_value() == *isPaid;
}

namespace SpotlightIntents {

namespace {

QString localeCurrency()
{
    // A locale without a territory, such as the C locale, has no currency code.
    const QString code = QLocale().currencySymbol(QLocale::CurrencyIsoCode);
    return code.isEmpty() ? QStringLiteral("EUR") : code;
}

// The sentence on the matching documents the sum left out; empty for none.
QString leftOutSentence(qsizetype leftOut)
{
    if (leftOut == 0)
        return {};
    if (leftOut == 1)
        return lc(QStringLiteral("1 matching receipt without a gross amount was left out."));
    return lcc(QStringLiteral("%lld matching receipts without a gross amount were left out."), {leftOut});
}

} // namespace

Result<FindReceiptsResult> findReceipts(const SpotlightDocumentFilter &filter)
{
    if (SpotlightEntityRegistry::shared().liveSources().isEmpty())
        return SpotlightIntentError::noLibraryError();
    FindReceiptsResult result;
    for (const SpotlightEntityRegistry::Entry &entry : SpotlightEntityRegistry::shared().liveSources()) {
        entry.source->enumerateRecords([&](const SpotlightRecord &record) {
            if (filter.matches(record))
                result.documents.append(SpotlightDocumentEntity(record, entry.workspaceId));
        });
    }
    // Sorted across all libraries at once; being stable, the sort leaves documents of the same
    // instant in the order they were enumerated.
    std::stable_sort(result.documents.begin(), result.documents.end(),
                     [](const SpotlightDocumentEntity &a, const SpotlightDocumentEntity &b) {
                         // An undated document gets the smallest possible time and so comes last.
                         const qint64 x = a.date ? a.date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
                         const qint64 y = b.date ? b.date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
                         return x > y;
                     });
    const qsizetype count = result.documents.size();
    if (count == 0)
        result.dialog = QStringLiteral("No receipts match.");
    else if (count <= kMaxFound)
        result.dialog = lcc(QStringLiteral("%lld receipts."), {count});
    else {
        // Cut only after sorting, so the newest stay. The count was taken before: 73 matches give
        // "73 receipts, showing 50.".
        result.documents.resize(kMaxFound);
        result.dialog = lcc(QStringLiteral("%lld receipts, showing %lld."), {count, kMaxFound});
    }
    return result;
}

Result<SumReceiptsResult> sumReceipts(SpotlightDocumentFilter filter)
{
    if (SpotlightEntityRegistry::shared().liveSources().isEmpty())
        return SpotlightIntentError::noLibraryError();
    // Paid and unpaid documents are summed alike; the filter is taken by value, so the caller's
    // keeps its setting.
    filter.isPaid.reset();
    QMap<QString, Decimal> totals;
    QStringList order; // currencies in the order met, for ties
    SumReceiptsResult result;
    for (const SpotlightEntityRegistry::Entry &entry : SpotlightEntityRegistry::shared().liveSources()) {
        entry.source->enumerateRecords([&](const SpotlightRecord &record) {
            if (!filter.matches(record))
                return;
            // The record of a document without a gross has no amount.
            if (!record.amount) {
                ++result.leftOut;
                return;
            }
            // Records without a currency share one total with those that name the fallback
            // currency.
            const QString currency =
                record.currency && !record.currency->isEmpty() ? *record.currency : localeCurrency();
            if (!totals.contains(currency)) {
                totals.insert(currency, Decimal());
                order.append(currency);
            }
            totals[currency] += Decimal::fromDouble(*record.amount);
            ++result.count;
        });
    }
    // An amount of zero still creates an entry, so this is reached only when no matching record
    // had an amount.
    if (totals.isEmpty()) {
        result.currency = localeCurrency();
        result.dialog = result.leftOut == 0 ? QStringLiteral("No receipts match.")
                                            : lc(QStringLiteral("No receipts with a gross amount match.")) + u' '
                                                  + leftOutSentence(result.leftOut);
        return result;
    }
    // The map iterates by currency code, so the list is built in the order met for the stable sort
    // to keep on ties: USD 40, EUR 40, CHF 90 become CHF, USD, EUR.
    for (const QString &currency : order)
        result.totals.append({currency, totals.value(currency)});
    std::stable_sort(result.totals.begin(), result.totals.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    // The totals are compared as bare numbers, without conversion between currencies.
    result.amount = result.totals.front().second;
    result.currency = result.totals.front().first;
    QStringList texts;
    // When no formatted text is available, the plain number followed by the currency code stands
    // in.
    for (const auto &[currency, total] : result.totals)
        texts.append(spotlightAmountText(total.toDouble(), currency).value_or(total.toString() + u' ' + currency));
    result.dialog = lcc(QStringLiteral("%lld receipts, %@."), {result.count, texts.join(QStringLiteral(", "))});
    if (result.leftOut > 0)
        result.dialog += u' ' + leftOutSentence(result.leftOut);
    return result;
}

} // namespace SpotlightIntents

} // namespace kelvara
