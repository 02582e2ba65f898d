#include "core/exporter/CsvJsonExport.h"

#include "core/documentrecord/DocumentJSONRecord.h"
#include "core/exporter/DecimalFieldText.h"
#include "core/exporter/ExportTable.h"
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

bool startsLikeFormula(const QString &text)
{
    static const QString starts = QStringLiteral("=+-@\t\r");
    return !text.isEmpty() && starts.contains(text.front());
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
    return startsLikeFormula(text);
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

namespace {

std::string csvFileText(const QList<DocumentSchema *> &documents, const ExportRows &rows)
{
    ExportTable table(rows);
    const DecimalFieldText amounts;
    std::string data("\xEF\xBB\xBF");
    const auto appendText = [&data](const QString &text) {
        data += '"';
        if (startsLikeFormula(text))
            data += '\'';
        const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
        qsizetype ascii = 0;
        for (; ascii < text.size() && units[ascii] < 0x80; ++ascii) {
            if (units[ascii] == u'"')
                data += '"';
            data += char(units[ascii]);
        }
        if (ascii < text.size()) {
            const QByteArray rest = QStringView(text).mid(ascii).toUtf8();
            for (const char byte : rest) {
                if (byte == '"')
                    data += '"';
                data += byte;
            }
        }
        data += '"';
    };
    const QList<ExportTable::Column> &columns = table.columns();
    for (qsizetype index = 0; index < columns.size(); ++index) {
        if (index > 0)
            data += ';';
        appendText(columns.at(index).title);
    }
    data += '\n';
    if (table.hasRows()) {
        std::vector<ExportCell> cells;
        for (DocumentSchema *document : documents) {
            table.readRow(*document, cells);
            for (size_t index = 0; index < cells.size(); ++index) {
                if (index > 0)
                    data += ';';
                const ExportCell &cell = cells[index];
                switch (cell.kind) {
                case ExportCell::Kind::none:
                    data += "\"\"";
                    break;
                case ExportCell::Kind::text:
                    appendText(cell.text);
                    break;
                case ExportCell::Kind::number:
                    data += '"';
                    amounts.append(cell.number, data);
                    data += '"';
                    break;
                }
            }
            data += '\n';
            // Room for the rest, judged by the first row.
            if (document == documents.first())
                data.reserve(data.size() * size_t(documents.size()) * 5 / 4);
        }
    }
    return data;
}

} // namespace

QByteArray csvFileData(const QList<DocumentSchema *> &documents, const ExportRows &rows)
{
    const std::string data = csvFileText(documents, rows);
    return QByteArray(data.data(), qsizetype(data.size()));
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
    // Written from the text as made, without a copy of the whole file.
    const std::string data = csvFileText(documents, rows);
    Result<void> written = writeFile(path, QByteArray::fromRawData(data.data(), qsizetype(data.size())));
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
