#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/MVDateTransformers.h"
#include "core/foundation/types/MVValueTransformers.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kelvara {

class DocumentSchema;

// The rows of the report table: per document the values of the columns it
// shows (`columns`, by identifier), with amounts, exchange rates and dates as
// the texts shown, and with `showSum` a sum row of the signed normalised
// amounts after the last document. A document in another currency without
// an exchange rate shows a dash in the columns of the library's currency;
// the sums leave it out, and a row after the sum row (the text under
// kLeftOutNoteKey, "summary" true) says how many documents they leave out
// and why.
//
// A long list takes long, so the rows are made a slice at a time between
// events. Main thread only (the documents' context queue).
class ReportRows
{
public:
    static constexpr char kLeftOutNoteKey[] = "leftOutNote";

    ReportRows(QList<DocumentSchema *> documents, QSet<QString> columns, bool showSign, bool showSum,
               QList<Decimal> taxRates, std::optional<QString> reverseChargeTag);

    // Appends rows to `rows` until `deadline` has passed (always at least
    // one); true once every row is there.
    bool appendRows(QList<QVariantMap> &rows, const QDeadlineTimer &deadline);
    bool isComplete() const { return m_complete; }

private:
    // `withoutRate`: the document lacksExchangeRate().
    QVariantMap documentRow(DocumentSchema &document, bool withoutRate);
    QVariantMap sumRow() const;
    QVariantMap leftOutRow() const;
    QString dateText(const DocumentSchema &document);

    QList<DocumentSchema *> m_documents;
    QSet<QString> m_columns; // but the date, made here
    bool m_showDate;
    // A date's text depends on its day alone, and many documents share a
    // day: each day is formatted once.
    QHash<qint64, QString> m_dateTexts;
    bool m_showSign;
    bool m_showSum;
    QList<Decimal> m_taxRates;
    std::optional<QString> m_reverseChargeTag;
    MVAmountTransformer m_amounts;
    MVExchangeTransformer m_exchange;
    MVShortDateTransformer m_shortDate;
    qsizetype m_next = 0;
    bool m_complete = false;
    Decimal m_taxSum;
    Decimal m_netSum;
    Decimal m_amountSum;
    qsizetype m_withoutExchangeRate = 0; // documents the sums leave out
};

} // namespace kelvara
