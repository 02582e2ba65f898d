#pragma once

#include "core/desktopsearch/SpotlightDocumentEntity.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Result.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace kelvara {

// What the find and sum commands filter by.
struct SpotlightDocumentFilter
{
    std::optional<QString> contact;  // part of the contact's name
    std::optional<QString> category; // part of the category's name
    std::optional<QDateTime> from;   // earliest document date, inclusive
    std::optional<QDateTime> to;     // latest document date, inclusive
    std::optional<bool> isPaid;      // absent: either

    bool matches(const SpotlightRecord &record) const;
};

// The one failure of the commands: no library is open with desktop search
// on (the text of "desktopsearch.noLibrary").
struct SpotlightIntentError
{
    static const QString kDomain;
    enum Code { noLibrary = 1 };
    static Error noLibraryError();
};

struct FindReceiptsResult
{
    QList<SpotlightDocumentEntity> documents; // the newest first, at most kMaxFound
    QString dialog;
};

struct SumReceiptsResult
{
    Decimal amount;   // the largest total
    QString currency; // its currency
    QList<std::pair<QString, Decimal>> totals; // every currency's total, the largest first
    qsizetype count = 0;   // the documents summed
    qsizetype leftOut = 0; // documents that match but have no gross amount: not summed
    QString dialog;
};

// The commands over the libraries registered in SpotlightEntityRegistry.
// Main thread (they walk every record of every registered library).
namespace SpotlightIntents {
inline constexpr qsizetype kMaxFound = 50;

// The matching documents, the newest first; "No receipts match.", "<n>
// receipts." or "<n> receipts, showing 50.".
Result<FindReceiptsResult> findReceipts(const SpotlightDocumentFilter &filter);
// The matching documents' amounts totalled per currency (a document without
// currency in the locale's, else in euro); "No receipts match." or "<n>
// receipts, <totals>.". Matching documents without a gross amount are left
// out of the totals and the count, and the dialog says how many: "<n>
// receipts, <totals>. <m> matching receipts without a gross amount were left
// out." (with none summed: "No receipts with a gross amount match. <m> ...").
Result<SumReceiptsResult> sumReceipts(SpotlightDocumentFilter filter);
} // namespace SpotlightIntents

} // namespace kelvara
