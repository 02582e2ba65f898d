#include "core/exporter/XlsxExport.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/library/ErrorPresentation.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SortDescriptor.h"

#include <QDateTime>
#include <QHash>
#include <QMap>

#include <xlsxwriter.h>

#include <algorithm>

namespace kelvara {
namespace {

constexpr qsizetype kMaxCellCharacters = 32767;
constexpr qsizetype kMaxSheetNameCharacters = 31;

// The first `count` characters (Unicode scalars) of `text`.
QString firstCharacters(const QString &text, qsizetype count)
{
    const QList<uint> scalars = text.toUcs4();
    if (scalars.size() <= count)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData()), count);
}

qsizetype characterCount(const QString &text) { return text.toUcs4().size(); }

QByteArray cellText(const QString &text) { return firstCharacters(text, kMaxCellCharacters).toUtf8(); }

bool isVisible(const QVariantMap &column)
{
    const QVariant hidden = column.value(QStringLiteral("hidden"));
    return !(hidden.typeId() == QMetaType::Bool && hidden.toBool());
}

std::optional<double> numberValue(const QVariant &value)
{
    if (value.typeId() == qMetaTypeId<Decimal>())
        return value.value<Decimal>().toDouble();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

// "#,##0.00" followed by the currency's code; only its letters and digits
// are taken, so that nothing in it is read as part of the format.
QByteArray currencyNumberFormat(const QString &currency)
{
    QString code;
    for (const QChar character : currency) {
        if (character.isLetterOrNumber() && character.unicode() < 0x80 && code.size() < 8)
            code += character;
    }
    return QStringLiteral("#,##0.00 \"%1\"").arg(code.isEmpty() ? QStringLiteral("?") : code).toUtf8();
}

} // namespace

QString xlsColumnLetter(int index)
{
    QString letters;
    int i = index;
    while (true) {
        letters.prepend(QChar(u'A' + i % 26));
        if (i <= 25)
            break;
        i = i / 26 - 1;
    }
    return letters;
}

std::unique_ptr<XLSWriter> XLSWriter::create(const QString &path)
{
    lxw_workbook *workbook = workbook_new(path.toUtf8().constData());
    if (!workbook)
        return nullptr;
    return std::unique_ptr<XLSWriter>(new XLSWriter(workbook));
}

XLSWriter::~XLSWriter()
{
    // A workbook never closed is freed without writing the file.
    if (m_workbook)
        lxw_workbook_free(m_workbook);
}

bool XLSWriter::close()
{
    if (!m_workbook)
        return false;
    const lxw_error result = workbook_close(m_workbook);
    m_workbook = nullptr;
    return result == LXW_NO_ERROR;
}

std::optional<QString> XLSWriter::sanitizedSheetName(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    QString cleaned;
    for (const char32_t scalar : name->toUcs4()) {
        const bool forbidden = QStringView(u"[]:*?/\\").contains(QChar(scalar < 0x10000 ? char16_t(scalar) : u' '))
                               && scalar < 0x10000;
        const QChar::Category category = QChar::category(scalar);
        const bool control = category == QChar::Other_Control || category == QChar::Separator_Line
                             || category == QChar::Separator_Paragraph;
        if (forbidden || control)
            cleaned += u' ';
        else
            cleaned += QString::fromUcs4(&scalar, 1);
    }
    cleaned = cleaned.trimmed();
    while (cleaned.startsWith(u'\''))
        cleaned.remove(0, 1);
    while (cleaned.endsWith(u'\''))
        cleaned.chop(1);
    if (cleaned.isEmpty())
        cleaned = QStringLiteral("Sheet");
    cleaned = firstCharacters(cleaned, kMaxSheetNameCharacters);
    QString result = cleaned;
    for (int n = 2; m_usedWorksheetNames.contains(result.toLower()); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        result = firstCharacters(cleaned, std::max<qsizetype>(kMaxSheetNameCharacters - characterCount(suffix), 0))
                 + suffix;
    }
    m_usedWorksheetNames.insert(result.toLower());
    return result;
}

void XLSWriter::addWorksheet(const std::optional<QString> &name)
{
    const std::optional<QString> sheetName = sanitizedSheetName(name);
    const QByteArray utf8 = sheetName ? sheetName->toUtf8() : QByteArray();
    lxw_worksheet *worksheet = workbook_add_worksheet(m_workbook, sheetName ? utf8.constData() : nullptr);
    if (!worksheet) {
        log.warning(QStringLiteral("Failed to add worksheet '") + sheetName.value_or(QStringLiteral("nil"))
                    + QStringLiteral("', falling back to default name"));
        worksheet = workbook_add_worksheet(m_workbook, nullptr);
    }
    m_worksheet = worksheet;
    m_row = 0;
}

void XLSWriter::writeDocuments(const QList<DocumentSchema *> &documents, const QVariantList &columns,
                               const ExportRows &rows)
{
    if (!m_worksheet)
        return;
    lxw_format *header = workbook_add_format(m_workbook);
    format_set_bold(header);
    lxw_format *number = workbook_add_format(m_workbook);
    format_set_num_format(number, "#,##0.00");
    lxw_format *sum = workbook_add_format(m_workbook);
    format_set_num_format(sum, "#,##0.00");
    format_set_bold(sum);
    QHash<QString, lxw_format *> currencyFormats;
    const auto currencySumFormat = [&](const QString &currency) {
        lxw_format *&format = currencyFormats[currency];
        if (!format) {
            format = workbook_add_format(m_workbook);
            format_set_num_format(format, currencyNumberFormat(currency).constData());
            format_set_bold(format);
        }
        return format;
    };

    const QStringList titles = ExportRows::headerTitles(columns);
    for (qsizetype c = 0; c < titles.size() && c < 65536; ++c)
        worksheet_write_string(m_worksheet, m_row, lxw_col_t(c), cellText(titles.at(c)).constData(), header);
    ++m_row;

    // The sums the formulas give, so that the file carries them as values;
    // and for the columns in the documents' own currencies, the sum of each
    // currency.
    QHash<qsizetype, Decimal> sums;
    QHash<qsizetype, QMap<QString, Decimal>> currencySums;
    QList<bool> ownCurrency;
    for (const QVariant &element : columns) {
        const QVariantMap column = element.toMap();
        if (isVisible(column))
            ownCurrency.append(isDocumentCurrencyColumn(column.value(QStringLiteral("id")).toString()));
    }
    const ExportRows::VisibleColumns shown = ExportRows::visibleColumns(columns);
    for (DocumentSchema *document : documents) {
        if (!rows.hasSettings())
            break;
        const std::optional<QVariantList> values = rows.rowValues(shown, *document);
        if (!values)
            continue;
        for (qsizetype c = 0; c < values->size() && c < 65536; ++c) {
            const QVariant &value = values->at(c);
            const lxw_col_t column = lxw_col_t(c);
            if (value.typeId() == QMetaType::QString) {
                worksheet_write_string(m_worksheet, m_row, column, cellText(value.toString()).constData(), nullptr);
            } else if (const std::optional<double> numeric = numberValue(value)) {
                worksheet_write_number(m_worksheet, m_row, column, *numeric, number);
                const Decimal amount = value.typeId() == qMetaTypeId<Decimal>() ? value.value<Decimal>()
                                                                                 : Decimal::fromDouble(*numeric);
                sums[c] = sums.value(c) + amount;
                if (ownCurrency.value(c)) {
                    Decimal &total = currencySums[c][documentCurrency(*document)];
                    total = total + amount;
                }
            } else if (value.typeId() == QMetaType::QDateTime) {
                const QString text = value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                     + QStringLiteral(" +0000");
                worksheet_write_string(m_worksheet, m_row, column, cellText(text).constData(), nullptr);
            } else if (!value.isValid() || value.isNull()) {
                worksheet_write_string(m_worksheet, m_row, column, "", nullptr);
            } else {
                worksheet_write_string(m_worksheet, m_row, column, cellText(value.toString()).constData(), nullptr);
            }
        }
        ++m_row;
    }

    quint16 visible = 0;
    for (const QVariant &element : columns) {
        const QVariantMap column = element.toMap();
        if (!isVisible(column))
            continue;
        const QVariant summed = column.value(QStringLiteral("sum"));
        const QMap<QString, Decimal> perCurrency = currencySums.value(visible);
        if (summed.typeId() == QMetaType::Bool && summed.toBool() && perCurrency.size() > 1) {
            // Amounts of different currencies do not add up: one total per
            // currency, one below the other, each naming its currency. They
            // are values, as the sheet may not show the currency column a
            // formula would have to read.
            quint32 row = m_row;
            for (auto it = perCurrency.cbegin(); it != perCurrency.cend(); ++it, ++row)
                worksheet_write_number(m_worksheet, row, visible, it.value().toDouble(),
                                       currencySumFormat(it.key()));
        } else if (summed.typeId() == QMetaType::Bool && summed.toBool()) {
            const QString letters = xlsColumnLetter(visible);
            const QString formula = QStringLiteral("=SUM(") + letters + QStringLiteral("2:") + letters
                                    + QString::number(m_row) + u')';
            worksheet_write_formula_num(m_worksheet, m_row, visible, formula.toUtf8().constData(), sum,
                                        sums.value(visible).toDouble());
        }
        const QVariant col = column.value(QStringLiteral("col"));
        const bool hasFactor = col.typeId() == QMetaType::Int || col.typeId() == QMetaType::LongLong;
        worksheet_set_column(m_worksheet, visible, visible, hasFactor ? col.toInt() * 12.0 : 12.0, nullptr);
        ++visible;
    }
}

Result<void> exportXLS(const QList<DocumentSchema *> &documents, const ExportRows &rows, const QString &path,
                       XLSGroupBy groupBy)
{
    std::unique_ptr<XLSWriter> writer = XLSWriter::create(path);
    if (!writer) {
        log.warning(QStringLiteral("Failed to create XLS file at ") + path);
        const Error error{QStringLiteral("MVExport"), 1, lc(QStringLiteral("export.error.xlsWrite"))};
        mxPresentError(error);
        return error;
    }
    const QVariantList columns = rows.exportColumns();
    if (groupBy == XLSGroupBy::none) {
        writer->addWorksheet(std::nullopt);
        writer->writeDocuments(documents, columns, rows);
        writer->close();
        return {};
    }

    // The group record of a document; a uid without record counts as none.
    const bool byCategory = groupBy == XLSGroupBy::category;
    const auto groupOf = [byCategory](DocumentSchema &document) -> BaseSchema * {
        if (byCategory)
            return document.category().value_or(QString()).isEmpty() ? nullptr : mxCategory(document);
        return document.contact().value_or(QString()).isEmpty() ? nullptr : mxContact(document);
    };
    QList<DocumentSchema *> unassigned;
    QList<BaseSchema *> groups;
    QHash<BaseSchema *, QList<DocumentSchema *>> members;
    for (DocumentSchema *document : documents) {
        BaseSchema *group = groupOf(*document);
        if (!group) {
            unassigned.append(document);
            continue;
        }
        if (!members.contains(group))
            groups.append(group);
        members[group].append(document);
    }
    if (!unassigned.isEmpty()) {
        writer->addWorksheet(lc(QStringLiteral("Unassigned")));
        writer->writeDocuments(unassigned, columns, rows);
    }
    // The file browser's order: case-insensitive, digits by value.
    std::stable_sort(groups.begin(), groups.end(), [](BaseSchema *a, BaseSchema *b) {
        return localizedStandardCompare(a->title().value_or(QString()), b->title().value_or(QString())) < 0;
    });
    for (BaseSchema *group : groups) {
        writer->addWorksheet(group->title().value_or(QString()));
        writer->writeDocuments(members.value(group), columns, rows);
    }
    writer->close();
    return {};
}

} // namespace kelvara
