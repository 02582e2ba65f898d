/*
 * Builds table rows and header titles from documents and the export settings. A column list comes
 * from exportColumns; rows then follow either from that list and a map of values, or from a
 * VisibleColumns resolved once and used for many documents. Both ways take their values from the
 * private valuesFor, which turns dates into short text. Rates and the reverse-charge tag are read
 * once at construction and shared by copies of the object, while the column list and the sign
 * setting are read anew on each call.
 */
#include "core/exporter/ExportRows.h"

#include "core/foundation/types/MVDateTransformers.h"
#include "core/model/LocalSchema.h"
#include "core/model/LocalSettings.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"

#include <QDateTime>

namespace kelvara {
namespace {

// Only a real bool hides a column; a missing entry or one of another type leaves it visible.
bool isHidden(const QVariantMap &column)
{
    const QVariant hidden = column.value(QStringLiteral("hidden"));
    return hidden.typeId() == QMetaType::Bool && hidden.toBool();
}

} // namespace

struct ExportRows::Shared
{
    QList<Decimal> rates;
    std::optional<QString> reverseCharge;
    MVShortDateTransformer shortDate;
};

ExportRows::ExportRows(ExportRowSource source) : m_shared(std::make_shared<Shared>()), m_source(std::move(source))
{
    // Reads m_source, since the parameter has been moved from by now.
    if (m_source.share) {
        m_shared->rates = mxTaxRatesList(*m_source.share);
        m_shared->reverseCharge = m_source.share->sReverseCharge();
    }
}

QVariantList ExportRows::exportColumns() const
{
    // Stays unset without a shared record, which defaultColumns can tell apart from an empty list
    // of rates.
    std::optional<QList<Decimal>> rates;
    if (m_source.share)
        rates = mxTaxRatesList(*m_source.share);
    const QList<ColumnConfig> defaults = defaultColumns(m_source.currency, rates);
    const QVariant stored = m_source.local ? mxExportColumns(*m_source.local) : QVariant();
    QVariantList result;
    for (const ColumnConfig &column : mergeColumns(stored, defaults))
        result.append(column.dictionary());
    return result;
}

bool ExportRows::exportSign() const { return m_source.local && m_source.local->lExportSign(); }

const QList<Decimal> &ExportRows::taxRates() const { return m_shared->rates; }

const std::optional<QString> &ExportRows::reverseChargeTag() const { return m_shared->reverseCharge; }

QVariantMap ExportRows::valuesFor(DocumentSchema &document) const { return valuesFor(document, nullptr); }

QVariantMap ExportRows::valuesFor(DocumentSchema &document, const QSet<QString> *keys) const
{
    const bool sign = m_source.local && m_source.local->lExportSign();
    QVariantMap values = columnValues(document, sign, m_shared->rates, m_shared->reverseCharge, keys);
    const MVShortDateTransformer &shortDate = m_shared->shortDate;
    replaceWithTexts(values, [&](const QString &, const QVariant &value) -> std::optional<QVariant> {
        // Only QDateTime values are given a text here.
        if (value.typeId() != QMetaType::QDateTime)
            return std::nullopt;
        return shortDate.transformedValue(value);
    });
    return values;
}

std::optional<QVariantList> ExportRows::rowValues(const QVariantList &columns, const QVariantMap &values)
{
    // An empty list gives no row at all, while a list with only hidden columns gives an empty row.
    if (columns.isEmpty())
        return std::nullopt;
    QVariantList row;
    for (const QVariant &element : columns) {
        const QVariantMap column = element.toMap();
        if (isHidden(column))
            continue;
        const QVariant id = column.value(QStringLiteral("id"));
        if (id.typeId() != QMetaType::QString)
            continue;
        // A missing value still takes its cell as a null, otherwise the later values would move
        // one column to the left.
        row.append(values.contains(id.toString()) ? values.value(id.toString()) : QVariant::fromValue(nullptr));
    }
    return row;
}

// The ids keep the column order for the row, and the set holds the same ids to limit which values
// are made. hasColumns keeps an empty list apart from one whose columns are all hidden.
ExportRows::VisibleColumns ExportRows::visibleColumns(const QVariantList &columns)
{
    VisibleColumns visible;
    visible.hasColumns = !columns.isEmpty();
    for (const QVariant &element : columns) {
        const QVariantMap column = element.toMap();
        const QVariant id = column.value(QStringLiteral("id"));
        if (isHidden(column) || id.typeId() != QMetaType::QString)
            continue;
        visible.ids.append(id.toString());
        visible.keys.insert(id.toString());
    }
    return visible;
}

std::optional<QVariantList> ExportRows::rowValues(const VisibleColumns &columns, DocumentSchema &document) const
{
    if (!columns.hasColumns)
        return std::nullopt;
    const QVariantMap values = valuesFor(document, &columns.keys);
    QVariantList row;
    row.reserve(columns.ids.size());
    for (const QString &id : columns.ids) {
        const auto found = values.constFind(id);
        row.append(found != values.cend() ? found.value() : QVariant::fromValue(nullptr));
    }
    return row;
}

// Tests the title where the rows test the id, so headers and cells line up as long as visible
// columns carry both as strings.
QStringList ExportRows::headerTitles(const QVariantList &columns)
{
    QStringList titles;
    for (const QVariant &element : columns) {
        const QVariantMap column = element.toMap();
        const QVariant title = column.value(QStringLiteral("title"));
        if (!isHidden(column) && title.typeId() == QMetaType::QString)
            titles.append(title.toString());
    }
    return titles;
}

// Builds the column list again on each call; for many documents, visibleColumns with the matching
// rowValues does that work once.
std::optional<QVariantList> ExportRows::exportRowValues(DocumentSchema &document) const
{
    if (!m_source.local)
        return std::nullopt;
    return rowValues(exportColumns(), valuesFor(document));
}

QStringList ExportRows::exportHeaderTitles() const { return headerTitles(exportColumns()); }

} // namespace kelvara
