#pragma once

#include "core/exporter/ColumnConfig.h"

#include <QList>
#include <QLocale>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace kelvara {

class DocumentSchema;
class LocalSchema;
class SettingsSchema;

// What the rows of a table export are made from: the library's per-device
// and shared settings records and its default currency. A record may be
// null (the library lost its context).
struct ExportRowSource
{
    LocalSchema *local = nullptr;
    SettingsSchema *share = nullptr;
    QString currency;
};

// Turns documents into the rows of the CSV and XLSX files: the export column
// list of this device, the values of its visible columns and their headers.
//
// The column list is the stored list merged into the current defaults, the
// same list the export dialog shows, so a column the defaults gained since
// (a new tax rate) is exported as the dialog shows it.
//
// Runs on the records' context queue (the main thread for an export).
class ExportRows
{
public:
    explicit ExportRows(ExportRowSource source);

    // The columns as dictionaries (ColumnConfig::dictionary()), in order;
    // the defaults without a settings record.
    QVariantList exportColumns() const;
    // The values of the visible columns in order: dates as short date text,
    // null (QVariant::fromValue(nullptr)) where the document has no value.
    // Nothing without a settings record or without columns.
    std::optional<QVariantList> exportRowValues(DocumentSchema &document) const;
    // The titles of the visible columns.
    QStringList exportHeaderTitles() const;

    // The same three over a column list already taken, for writers that
    // walk many documents.
    static std::optional<QVariantList> rowValues(const QVariantList &columns, const QVariantMap &values);
    static QStringList headerTitles(const QVariantList &columns);
    QVariantMap valuesFor(DocumentSchema &document) const;

    // The visible columns of a column list, resolved once for the rows of a
    // whole file: their ids in order, and the values a row needs.
    struct VisibleColumns
    {
        QStringList ids;
        QSet<QString> keys;
        bool hasColumns = false; // the list was not empty
    };
    static VisibleColumns visibleColumns(const QVariantList &columns);
    // The row of `document` over them, as rowValues(columns, valuesFor(document))
    // gives it, making only the values the columns show.
    std::optional<QVariantList> rowValues(const VisibleColumns &columns, DocumentSchema &document) const;
    bool hasSettings() const { return m_source.local != nullptr; }
    // What the values depend on: amounts of expenses negated, the library's
    // rates and its reverse-charge tag.
    bool exportSign() const;
    const QList<Decimal> &taxRates() const;
    const std::optional<QString> &reverseChargeTag() const;

private:
    QVariantMap valuesFor(DocumentSchema &document, const QSet<QString> *keys) const;

    // What every row reads once: the library's rates and reverse-charge tag,
    // and the date formatter (made on first use).
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    ExportRowSource m_source;
};

} // namespace kelvara
