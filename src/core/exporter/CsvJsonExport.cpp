#include "core/exporter/CsvJsonExport.h"

#include "core/documentrecord/DocumentJSONRecord.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/MVDateTransformers.h"
#include "core/foundation/types/MVValueTransformers.h"
#include "core/library/ErrorPresentation.h"

#include <QDateTime>
#include <QFile>
#include <QUrl>

namespace kelvara {
namespace {

// The formatters of one file, made once: the user's locale at its start.
struct FieldFormatters
{
    MVShortDateTransformer date;
    MVDecimalTransformer decimal;
};

QString fieldText(const QVariant &value, const FieldFormatters &formatters)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate) {
        const QVariant text = formatters.date.transformedValue(value);
        return text.typeId() == QMetaType::QString ? text.toString() : QString();
    }
    if (value.typeId() == qMetaTypeId<Decimal>()) {
        const QVariant text = formatters.decimal.transformedValue(value);
        return text.typeId() == QMetaType::QString ? text.toString() : QString();
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::QUrl:
        return value.toUrl().toString(QUrl::FullyEncoded);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return value.toString();
    }
}

Result<void> writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Error{QStringLiteral("NSCocoaErrorDomain"), 0, file.errorString()};
    if (file.write(data) != data.size())
        return Error{QStringLiteral("NSCocoaErrorDomain"), 0, file.errorString()};
    if (!file.flush())
        return Error{QStringLiteral("NSCocoaErrorDomain"), 0, file.errorString()};
    return {};
}

// A text a spreadsheet would read as a formula (a title from a supplier's
// e-invoice reading "=HYPERLINK(...)") gets a leading "'", so it is shown as
// the text it is. Numbers, dates and Booleans are never texts here, so a
// negative amount stays a number.
bool readsAsFormula(const QVariant &value, const QString &text)
{
    const int type = value.typeId();
    if (type != QMetaType::QString && type != QMetaType::QByteArray && type != QMetaType::QUrl)
        return false;
    static const QString starts = QStringLiteral("=+-@\t\r");
    return !text.isEmpty() && starts.contains(text.front());
}

QByteArray quotedField(const QVariant &value, const FieldFormatters &formatters)
{
    QString text = fieldText(value, formatters);
    if (readsAsFormula(value, text))
        text.prepend(u'\'');
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return '"' + text.toUtf8() + '"';
}

QByteArray lineOf(const QVariantList &values, const FieldFormatters &formatters)
{
    QByteArray line;
    for (qsizetype index = 0; index < values.size(); ++index) {
        if (index > 0)
            line += ';';
        line += quotedField(values.at(index), formatters);
    }
    line += '\n';
    return line;
}

} // namespace

QByteArray csvField(const QVariant &value) { return quotedField(value, FieldFormatters()); }

QByteArray csvLine(const QVariantList &values) { return lineOf(values, FieldFormatters()); }

QByteArray csvFileData(const QList<DocumentSchema *> &documents, const ExportRows &rows)
{
    const FieldFormatters formatters;
    QByteArray data("\xEF\xBB\xBF");
    const QVariantList columns = rows.exportColumns();
    QVariantList header;
    for (const QString &title : ExportRows::headerTitles(columns))
        header.append(title);
    data += lineOf(header, formatters);
    if (!rows.hasSettings())
        return data;
    const ExportRows::VisibleColumns visible = ExportRows::visibleColumns(columns);
    for (DocumentSchema *document : documents) {
        if (const std::optional<QVariantList> values = rows.rowValues(visible, *document))
            data += lineOf(*values, formatters);
    }
    return data;
}

QByteArray jsonFileData(const QList<DocumentSchema *> &documents)
{
    QVariantList records;
    for (DocumentSchema *document : documents)
        records.append(toJSONObject(*document));
    return MxJSONEncoder{}.encodeToData(records);
}

Result<void> exportCSV(const QList<DocumentSchema *> &documents, const ExportRows &rows, const QString &path)
{
    Result<void> written = writeFile(path, csvFileData(documents, rows));
    if (!written) {
        log.userWarning(QStringLiteral("Export: Failed to write CSV file: ") + written.error().message);
        mxPresentError(written.error());
    }
    return written;
}

Result<void> exportJSON(const QList<DocumentSchema *> &documents, const QString &path)
{
    Result<void> written = writeFile(path, jsonFileData(documents));
    if (!written) {
        log.userWarning(QStringLiteral("Export: Error exporting JSON: ") + written.error().message);
        mxPresentError(written.error());
    }
    return written;
}

} // namespace kelvara
