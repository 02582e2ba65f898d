#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/decimal/DecimalSum.h"
#include "core/mcp/McpRecords.h"
#include "core/model/Predicate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

class LibraryReader;
class ReaderRow;

// The sums of documentTotals() over rows that a query reads, each holding
// the columns() from a given column on; the caller adds only documents
// without a document type.
class DocumentTotalsSum
{
public:
    DocumentTotalsSum(QString currency, QString defaultCurrency);

    // The amount columns a row holds, in order.
    static const QStringList &columns();

    void add(const ReaderRow &row, int first);
    ReceiptTotalsDTO totals() const;

private:
    struct Group
    {
        qint64 count = 0;
        qint64 withoutExchangeRate = 0; // of count: left out of the sums
        DecimalSum net;
        DecimalSum gross;
        DecimalSum tax;

        ReceiptAmountSumDTO record() const;
    };

    QString m_currency;
    QByteArray m_defaultCurrency; // UTF-8
    Group m_expenses;
    Group m_income;
};

// The expense and income sums of the documents matching `filter`, read as
// SQL: only the amount columns of the matching rows are read, never the
// records. Documents with a document type are left out. Each group sums the
// normalised net, gross and tax (in the library's default currency, as
// DocumentAmounts.h computes them for one document) without rounding the
// sums; a group without documents has count 0 and no sums, a sum that is no
// number is left out. A document in another currency without an exchange
// rate counts but adds nothing, and the group's "leftOut" says how many and
// why. A failing query counts as no documents.
//
// Runs on the reader's thread.
ReceiptTotalsDTO documentTotals(LibraryReader &reader, const Predicate &filter, const QString &currency,
                                const QString &defaultCurrency);

} // namespace kelvara
