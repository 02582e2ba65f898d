/*
 * Builds an .xlsx workbook from documents with libxlsxwriter. exportXLS divides the documents
 * among sheets and, for one sheet after another, calls addWorksheet and then writeDocuments, with
 * a single ExportTable supplying the columns and cells. The writer carries the current sheet, the
 * next free row and the sheet names in use from call to call; without a sheet writeDocuments does
 * nothing. Amounts are added up while the rows are written, so the sum rows below them can be
 * stored with their values. The file itself is written by close(), which has to come last.
 */
#include "core/exporter/XlsxExport.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/library/ErrorPresentation.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentAmounts.h"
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

// Excel's limit for the text of a cell. libxlsxwriter refuses a longer string and leaves the cell
// unwritten, so cellText cuts first.
constexpr qsizetype kMaxCellCharacters = 32767;
constexpr qsizetype kMaxSheetNameCharacters = 31;

// The first `count` characters (Unicode scalars) of `text`.
QString firstCharacters(const QString &text, qsizetype count)
{
    // Counting in UCS-4 keeps a character above U+FFFF whole; cutting the UTF-16 string could
    // leave half a surrogate pair at its end.
    const QList<uint> scalars = text.toUcs4();
    if (scalars.size() <= count)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData()), count);
}

// Differs from size() for characters above U+FFFF: an emoji of one scalar counts 1 here and 2
// there.
qsizetype characterCount(const QString &text) { return text.toUcs4().size(); }

QByteArray cellText(const QString &text)
{
    // No more UTF-16 units than the limit: no more characters either.
    if (text.size() <= kMaxCellCharacters)
        return text.toUtf8();
    return firstCharacters(text, kMaxCellCharacters).toUtf8();
}

// "#,##0.00" followed by the currency's code; only its letters and digits
// are taken, so that nothing in it is read as part of the format.
QByteArray currencyNumberFormat(const QString &currency)
{
    QString code;
    for (const QChar character : currency) {
        // A quote would end the literal in the format, so it is dropped along with other
        // punctuation: EUR" gives #,##0.00 "EUR". A currency given as "€" keeps nothing and shows
        // as "?".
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
        // The letters have no zero digit, hence the minus 1. Index 28 gives C (28 % 26 = 2), then
        // 28 / 26 - 1 = 0 puts A in front: AC.
        i = i / 26 - 1;
    }
    return letters;
}

std::unique_ptr<XLSWriter> XLSWriter::create(const QString &path)
{
    lxw_workbook *workbook = workbook_new(path.toUtf8().constData());
    if (!workbook)
        return nullptr;
    // The constructor is private, which rules out std::make_unique.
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
    // workbook_close frees the workbook even when writing fails. Clearing the pointer at once
    // keeps the destructor from freeing it again and makes a second close() return false.
    // Worksheets and formats go with the workbook, so nothing may be written after this.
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
        // A QChar holds one UTF-16 unit, so a scalar from 0x10000 up is looked up as a blank,
        // which is not in the list, and passes this test.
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
    // Checked after trimming: a title such as "///" has turned into blanks above and is empty by
    // now.
    if (cleaned.isEmpty())
        cleaned = QStringLiteral("Sheet");
    cleaned = firstCharacters(cleaned, kMaxSheetNameCharacters);
    QString result = cleaned;
    for (int n = 2; m_usedWorksheetNames.contains(result.toLower()); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        // Shortened from `cleaned` on each round, so suffixes do not pile up. " (2)" takes 4
        // characters and leaves 27 of the 31, " (10)" takes 5 and leaves 26.
        result = firstCharacters(cleaned, std::max<qsizetype>(kMaxSheetNameCharacters - characterCount(suffix), 0))
                 + suffix;
    }
    // Stored in lower case because Excel treats names that differ in case alone as the same. The
    // name is reserved here, so asking twice for "Tax" gives "Tax" and then "Tax (2)".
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
    // Still null when the default name fails too; writeDocuments then returns without writing.
    m_worksheet = worksheet;
    m_row = 0;
}

void XLSWriter::writeDocuments(const QList<DocumentSchema *> &documents, ExportTable &table)
{
    if (!m_worksheet)
        return;
    // Formats belong to the workbook, which frees them. Each call adds its own set, so sheets do
    // not share them.
    lxw_format *header = workbook_add_format(m_workbook);
    format_set_bold(header);
    lxw_format *number = workbook_add_format(m_workbook);
    format_set_num_format(number, "#,##0.00");
    lxw_format *sum = workbook_add_format(m_workbook);
    format_set_num_format(sum, "#,##0.00");
    format_set_bold(sum);
    QHash<QString, lxw_format *> currencyFormats;
    const auto currencySumFormat = [&](const QString &currency) {
        // A currency seen for the first time gets a null entry here, which is then filled through
        // the reference, so a currency has one format per call.
        lxw_format *&format = currencyFormats[currency];
        if (!format) {
            format = workbook_add_format(m_workbook);
            format_set_num_format(format, currencyNumberFormat(currency).constData());
            format_set_bold(format);
        }
        return format;
    };

    const QList<ExportTable::Column> &columns = table.columns();
    // lxw_col_t has 16 bits: column 65536 would wrap round to column 0 and overwrite it.
    for (qsizetype c = 0; c < columns.size() && c < 65536; ++c)
        worksheet_write_string(m_worksheet, m_row, lxw_col_t(c), cellText(columns.at(c).title).constData(), header);
    ++m_row;

    // The sums the formulas give, so that the file carries them as values;
    // and for the columns in the documents' own currencies, the sum of each
    // currency.
    const size_t written = size_t(std::min<qsizetype>(columns.size(), 65536));
    std::vector<Decimal> sums(written, Decimal(0));
    std::vector<QMap<QString, Decimal>> currencySums(written);
    std::vector<ExportCell> cells;
    QByteArray utf8;
    qsizetype withoutExchangeRate = 0; // documents the sums in the library's currency leave out
    for (qsizetype row = 0; row < documents.size(); ++row) {
        if (!table.hasRows())
            break;
        DocumentSchema *document = documents[row];
        // value() answers null after the last document, where indexing would run out of range.
        table.readRow(*document, cells, documents.value(row + 1));
        if (lacksExchangeRate(*document))
            ++withoutExchangeRate;
        // Looked up at most once per document, and not at all when no number falls in a
        // documentCurrency column.
        std::optional<QString> currency;
        for (size_t c = 0; c < cells.size() && c < written; ++c) {
            const ExportCell &cell = cells[c];
            const lxw_col_t column = lxw_col_t(c);
            switch (cell.kind) {
            case ExportCell::Kind::none:
                // An empty string without a format makes libxlsxwriter store no cell.
                worksheet_write_string(m_worksheet, m_row, column, "", nullptr);
                break;
            case ExportCell::Kind::text:
                utf8 = cellText(cell.text);
                worksheet_write_string(m_worksheet, m_row, column, utf8.constData(), nullptr);
                break;
            case ExportCell::Kind::number:
                worksheet_write_number(m_worksheet, m_row, column, cell.number.toDouble(), number);
                // Added from the Decimal and not from the double put in the cell, so the sum does
                // not gather conversion errors.
                sums[c] = sums[c] + cell.number;
                if (columns.at(qsizetype(c)).documentCurrency) {
                    if (!currency)
                        currency = documentCurrency(*document);
                    // A zero amount creates an entry too, so its currency counts when the column
                    // is checked for several currencies.
                    Decimal &total = currencySums[c][*currency];
                    total = total + cell.number;
                }
                break;
            }
        }
        ++m_row;
    }

    // Amounts of different currencies do not add up: a summed column in the
    // documents' own currencies that holds several gets one total per
    // currency, one below the other in the rows of all such columns'
    // currencies (in code order), each row labelled with its code in the
    // first column without a sum. They are values, as the sheet may not
    // show the currency column a formula would have to read.
    QStringList currencies;
    std::optional<size_t> labelColumn;
    for (size_t visible = 0; visible < written; ++visible) {
        const ExportTable::Column &column = columns.at(qsizetype(visible));
        if (column.sum && currencySums[visible].size() > 1)
            currencies += currencySums[visible].keys();
        if (!column.sum && !labelColumn)
            labelColumn = visible;
    }
    // The position in this list is the row offset below the data, shared by the columns. With CHF
    // and EUR in one column and EUR and USD in another the list is CHF, EUR, USD: the first column
    // fills offsets 0 and 1, the second 1 and 2.
    currencies.sort();
    currencies.removeDuplicates();
    bool sumsInLibraryCurrency = false;
    for (size_t visible = 0; visible < written; ++visible) {
        const ExportTable::Column &column = columns.at(qsizetype(visible));
        const QMap<QString, Decimal> &perCurrency = currencySums[visible];
        if (column.sum && perCurrency.size() > 1) {
            for (auto it = perCurrency.cbegin(); it != perCurrency.cend(); ++it)
                worksheet_write_number(m_worksheet, m_row + quint32(currencies.indexOf(it.key())),
                                       lxw_col_t(visible), it.value().toDouble(), currencySumFormat(it.key()));
        } else if (column.sum) {
            // A column of one currency sums in that currency's row.
            const qsizetype currencyRow = perCurrency.size() == 1 ? currencies.indexOf(perCurrency.firstKey()) : -1;
            const QString letters = xlsColumnLetter(int(visible));
            // m_row is the zero-based row after the data and thus also the one-based number of the
            // last data row. Three documents leave it at 4: the formula for column C reads
            // =SUM(C2:C4) and, without an offset, stands in row 5 of the sheet.
            const QString formula = QStringLiteral("=SUM(") + letters + QStringLiteral("2:") + letters
                                    + QString::number(m_row) + u')';
            // The offset is -1 when the column's currency is not in the list or the column has no
            // per-currency sums; both cases land in the first sum row.
            worksheet_write_formula_num(m_worksheet, m_row + quint32(std::max<qsizetype>(0, currencyRow)),
                                        lxw_col_t(visible), formula.toUtf8().constData(), sum,
                                        sums[visible].toDouble());
        }
        sumsInLibraryCurrency = sumsInLibraryCurrency || (column.sum && !column.documentCurrency);
        // The width is a factor on 12 character widths: 1.5 gives 18, no width gives 12.
        worksheet_set_column(m_worksheet, lxw_col_t(visible), lxw_col_t(visible),
                             column.width ? *column.width * 12.0 : 12.0, nullptr);
    }
    if (labelColumn) {
        for (qsizetype i = 0; i < currencies.size(); ++i) {
            utf8 = cellText(currencies.at(i));
            worksheet_write_string(m_worksheet, m_row + quint32(i), lxw_col_t(*labelColumn), utf8.constData(), header);
        }
    }
    // The sums in the library's currency leave out the documents without an
    // exchange rate: a line below them says how many.
    if (sumsInLibraryCurrency && withoutExchangeRate > 0) {
        utf8 = cellText(sumsLeaveOutText(withoutExchangeRate));
        // Without currency rows there is still one sum row, hence the 1; three currencies put the
        // text at offset 3. When no column is free of a sum, it goes in the first one.
        worksheet_write_string(m_worksheet, m_row + quint32(std::max<qsizetype>(1, currencies.size())),
                               lxw_col_t(labelColumn.value_or(0)), utf8.constData(), nullptr);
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
    ExportTable table(rows);
    if (groupBy == XLSGroupBy::none) {
        writer->addWorksheet(std::nullopt);
        writer->writeDocuments(documents, table);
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
    // Groups are told apart by record pointer, not by title, so two categories with the same title
    // stay separate sheets.
    for (DocumentSchema *document : documents) {
        BaseSchema *group = groupOf(*document);
        if (!group) {
            unassigned.append(document);
            continue;
        }
        // Must come before members[group], which inserts the key; otherwise no group would be
        // listed and its documents would be missing from the workbook.
        if (!members.contains(group))
            groups.append(group);
        members[group].append(document);
    }
    // Written before the groups, so this sheet gets its name unchanged and a category of the same
    // title receives the " (2)".
    if (!unassigned.isEmpty()) {
        writer->addWorksheet(lc(QStringLiteral("Unassigned")));
        writer->writeDocuments(unassigned, table);
    }
    // The file browser's order: case-insensitive, digits by value.
    std::stable_sort(groups.begin(), groups.end(), [](BaseSchema *a, BaseSchema *b) {
        // Groups whose titles compare equal keep the order in which their first documents came.
        return localizedStandardCompare(a->title().value_or(QString()), b->title().value_or(QString())) < 0;
    });
    for (BaseSchema *group : groups) {
        // An untitled group passes an empty name, not a missing one, and so becomes "Sheet"
        // instead of getting the library's default name.
        writer->addWorksheet(group->title().value_or(QString()));
        writer->writeDocuments(members.value(group), table);
    }
    // With no documents no sheet has been added by now; libxlsxwriter then adds an empty one on
    // closing.
    writer->close();
    return {};
}

} // namespace kelvara
