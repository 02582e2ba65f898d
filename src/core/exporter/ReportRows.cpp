/*
 * Turns documents into rows of display texts, a slice per call, and adds up signed totals on the
 * way. appendRows() keeps its place in m_next between calls, so the caller passes the same list
 * until it returns true. The totals are complete after the last document, which is why the summary
 * rows are made in that final call.
 */
#include "core/exporter/ReportRows.h"

#include "core/exporter/ColumnConfig.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentDisplay.h"
#include "core/model/DocumentSchema.h"

namespace kelvara {
namespace {

// Kept out of the general column values and filled in by dateText(), which caches by day.
const QString kDateColumn = QStringLiteral("date");
// The columns in the library's currency.
const QStringList kNormalizedColumns{QString::fromLatin1(kTaxNormalizedColumnId), QStringLiteral("netNorm"),
                                     QStringLiteral("amount")};

// A result that is not a string becomes an empty cell.
QString sumText(const MVAmountTransformer &amounts, const Decimal &value)
{
    const QVariant text = amounts.transformedValue(QVariant::fromValue(value));
    return text.typeId() == QMetaType::QString ? text.toString() : QString();
}

} // namespace

// m_showDate takes the result of removing "date" from m_columns, so m_columns must stay declared
// before it in the class.
ReportRows::ReportRows(QList<DocumentSchema *> documents, QSet<QString> columns, bool showSign, bool showSum,
                       QList<Decimal> taxRates, std::optional<QString> reverseChargeTag)
    : m_documents(std::move(documents)), m_columns(std::move(columns)), m_showDate(m_columns.remove(kDateColumn)),
      m_showSign(showSign), m_showSum(showSum), m_taxRates(std::move(taxRates)),
      m_reverseChargeTag(std::move(reverseChargeTag))
{
}

// With three documents and a deadline already passed, the first two calls add one row each and
// return false; the third adds the last row and any summary rows and returns true.
bool ReportRows::appendRows(QList<QVariantMap> &rows, const QDeadlineTimer &deadline)
{
    // Keeps a further call from adding the summary rows twice.
    if (m_complete)
        return true;
    if (rows.isEmpty())
        rows.reserve(m_documents.size() + 1);
    while (m_next < m_documents.size()) {
        // Advances before the null test, so a null entry is passed over without a row and not met
        // again.
        DocumentSchema *document = m_documents.at(m_next++);
        if (!document)
            continue;
        const DocumentAmounts amounts = DocumentAmounts::read(*document);
        const bool withoutRate = lacksExchangeRate(amounts);
        rows.append(documentRow(*document, withoutRate));
        if (m_showSum) {
            if (withoutRate)
                ++m_withoutExchangeRate;
            // A figure that is not available adds zero.
            m_taxSum += signedTaxNormalized(amounts).value_or(Decimal());
            m_netSum += signedNetNormalized(amounts).value_or(Decimal());
            m_amountSum += signedAmountNormalized(amounts).value_or(Decimal());
        }
        // Tested after a row is added, so each slice makes progress. After the last document it no
        // longer stops, and the summary rows follow in the same call.
        if (deadline.hasExpired() && m_next < m_documents.size())
            return false;
    }
    if (m_showSum)
        rows.append(sumRow());
    if (m_showSum && m_withoutExchangeRate > 0)
        rows.append(leftOutRow());
    m_complete = true;
    return true;
}

QVariantMap ReportRows::documentRow(DocumentSchema &document, bool withoutRate)
{
    QVariantMap values = columnValues(document, m_showSign, m_taxRates, m_reverseChargeTag, &m_columns);
    if (m_showDate)
        values.insert(kDateColumn, dateText(document));
    // Decimals and dates get a text here, exchange rates through their own transformer; for other
    // types the callback returns nothing.
    replaceWithTexts(values, [&](const QString &key, const QVariant &value) -> std::optional<QVariant> {
        if (value.typeId() == qMetaTypeId<Decimal>())
            return key == u"exchangeRate" ? m_exchange.transformedValue(value) : m_amounts.transformedValue(value);
        if (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate)
            return m_shortDate.transformedValue(value);
        return std::nullopt;
    });
    // Missing, and shown so: a foreign figure has no place in these columns.
    if (withoutRate) {
        // Done after the texts are made, so the dash replaces whatever the column held. Columns
        // that are not shown get no entry.
        for (const QString &column : kNormalizedColumns) {
            if (m_columns.contains(column))
                values.insert(column, QStringLiteral("\u2014"));
        }
    }
    return values;
}

QString ReportRows::dateText(const DocumentSchema &document)
{
    const std::optional<qint64> day = document.date();
    // Without a day there is no key to cache under, so the text is made afresh.
    if (!day)
        return dateString(document);
    auto known = m_dateTexts.constFind(*day);
    if (known == m_dateTexts.cend())
        known = m_dateTexts.insert(*day, dateString(document));
    return *known;
}

// Carries the three totals whether or not their columns are shown; "summary" sets the row apart
// from document rows.
QVariantMap ReportRows::sumRow() const
{
    return QVariantMap{{QStringLiteral("summary"), true},
                       {QString::fromLatin1(kTaxNormalizedColumnId), sumText(m_amounts, m_taxSum)},
                       {QStringLiteral("netNorm"), sumText(m_amounts, m_netSum)},
                       {QStringLiteral("amount"), sumText(m_amounts, m_amountSum)}};
}

QVariantMap ReportRows::leftOutRow() const
{
    return QVariantMap{{QStringLiteral("summary"), true},
                       {QString::fromLatin1(kLeftOutNoteKey), sumsLeaveOutText(m_withoutExchangeRate)}};
}

} // namespace kelvara
