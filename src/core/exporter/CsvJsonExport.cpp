/*
 * Turns documents into CSV or JSON, either as bytes in memory or as a file at a path. CSV is made
 * in two ways: single fields and lines go from QVariant through the formatters, while whole files
 * take typed cells from ExportTable and append them straight to a byte buffer. Both ways share one
 * test for texts that look like formulas, so they mark the same ones. The whole-file writer hands
 * its buffer to a callback, which collects the pieces or writes them to an open file. JSON is
 * encoded completely before its file is opened.
 */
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

// Picks the text by the type held in the variant; quoting and the formula mark are left to
// quotedField.
QString fieldText(const QVariant &value, const FieldFormatters &formatters)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate) {
        const QVariant text = formatters.date.transformedValue(value);
        // A transformer result that is not a string gives an empty field rather than some other
        // conversion of it.
        return text.typeId() == QMetaType::QString ? text.toString() : QString();
    }
    // Decimal is registered at run time, so its type id cannot be a case label in the switch
    // below.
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
    // QVariant's own conversion would give "true" and "false".
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return value.toString();
    }
}

// Copies the message out of the file object, so the error stays usable after the file is closed
// and destroyed.
Error fileError(const QFile &file) { return Error{QStringLiteral("NSCocoaErrorDomain"), 0, file.errorString()}; }

Result<void> writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fileError(file);
    // A failed write gives -1 and a partial one a smaller count; the comparison catches both.
    if (file.write(data) != data.size())
        return fileError(file);
    // QFile may still hold bytes in its buffer here. Without the flush they would go out in the
    // destructor, where a failure could not be returned.
    if (!file.flush())
        return fileError(file);
    return {};
}

// Looks at the first character only. The empty check must come first, as front() needs at least
// one character.
bool startsLikeFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return true;
    default:
        return false;
    }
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

// The formula test sees the text before anything is added to it. With inner quotes doubled last,
// the text =A"1 becomes "'=A""1" including the outer quotes.
QByteArray quotedField(const QVariant &value, const FieldFormatters &formatters)
{
    QString text = fieldText(value, formatters);
    if (readsAsFormula(value, text))
        text.prepend(u'\'');
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return '"' + text.toUtf8() + '"';
}

// Separators go between fields only, so an empty list gives just the line break.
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

// The formatters are made anew for each call, here and in csvLine; writeCsvText makes its amount
// formatter once for the whole file.
QByteArray csvField(const QVariant &value) { return quotedField(value, FieldFormatters()); }

QByteArray csvLine(const QVariantList &values) { return lineOf(values, FieldFormatters()); }

namespace {

// The CSV text of the documents, handed to `write` in pieces of about
// kCsvPiece bytes (the last may be shorter), so that a file of any length
// is written through one small buffer. Stops at the first piece `write`
// does not take (answers false); false then.
constexpr size_t kCsvPiece = 256 * 1024;

// The size is checked after a complete row, so a piece ends at a line end and may exceed kCsvPiece
// by part of a row; the extra quarter reserved leaves room for that. The byte-order mark and the
// header are in the first piece handed over.
template<typename Write>
bool writeCsvText(const QList<DocumentSchema *> &documents, const ExportRows &rows, Write write)
{
    ExportTable table(rows);
    const DecimalFieldText amounts;
    std::string data("\xEF\xBB\xBF");
    data.reserve(kCsvPiece + kCsvPiece / 4);
    // Works like quotedField but without temporary strings for ASCII texts. In a"é the run "a" is
    // copied, the quote is doubled, and é stops the loop, so the rest goes through toUtf8.
    const auto appendText = [&data](const QString &text) {
        data += '"';
        if (startsLikeFormula(text))
            data += '\'';
        const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
        const qsizetype size = text.size();
        qsizetype ascii = 0;
        while (ascii < size) {
            // A run of ASCII without quotes in one step, then a quote.
            const size_t at = data.size();
            // Makes room for the longest possible run so it can be written through a plain
            // pointer; the second resize cuts off what the run did not use.
            data.resize(at + size_t(size - ascii));
            char *out = data.data() + at;
            qsizetype end = ascii;
            for (; end < size && units[end] < 0x80 && units[end] != u'"'; ++end)
                *out++ = char(units[end]);
            data.resize(at + size_t(end - ascii));
            ascii = end;
            if (ascii == size || units[ascii] != u'"')
                break;
            data += "\"\"";
            ++ascii;
        }
        // From the first non-ASCII character on, quotes are doubled byte by byte. That cannot
        // split a character, since the bytes of a multi-byte UTF-8 sequence are all 0x80 or above.
        if (ascii < size) {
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
        for (qsizetype row = 0; row < documents.size(); ++row) {
            // The next document is passed along; value() gives a null pointer after the last one,
            // where operator[] would be out of range.
            table.readRow(*documents[row], cells, documents.value(row + 1));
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
                    // No formula test here: a negative amount has to keep its leading minus
                    // without an apostrophe.
                    data += '"';
                    amounts.append(cell.number, data);
                    data += '"';
                    break;
                }
            }
            data += '\n';
            if (data.size() >= kCsvPiece) {
                if (!write(std::as_const(data)))
                    return false;
                data.clear();
            }
        }
    }
    // The buffer is empty when the last row has just completed a piece; then there is nothing left
    // to hand over.
    return data.empty() || write(std::as_const(data));
}

} // namespace

QByteArray csvFileData(const QList<DocumentSchema *> &documents, const ExportRows &rows)
{
    QByteArray data;
    // The callback accepts every piece, so the result can be ignored.
    writeCsvText(documents, rows, [&data](const std::string &piece) {
        data.append(piece.data(), qsizetype(piece.size()));
        return true;
    });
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
    // Written as made, through the text's own small buffer.
    QFile file(path);
    Result<void> written;
    // QFile's own buffer is switched off because the text already arrives in large pieces.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        written = fileError(file);
    } else {
        const bool wrote = writeCsvText(documents, rows, [&file](const std::string &piece) {
            return file.write(piece.data(), qint64(piece.size())) == qint64(piece.size());
        });
        // After a failed write the flush is not tried, so the error text read next is still that
        // of the write.
        if (!wrote || !file.flush())
            written = fileError(file);
    }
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
