/*
 * Supplies the rows, column widths, fonts and decoration of a printed report table to the print
 * layout. prepareValues() has to finish first: in resumable steps it appends the pending rows,
 * measures their words and fixes the column widths. The per-page and per-row hooks then choose
 * margins, headers, columns and heights and add the title, page number, backgrounds and rules.
 * Measuring and drawing must use the same fonts, or the widths no longer fit the words.
 */
#include "core/exporter/MVPrintDocumentSectionDefault.h"

#include "core/exporter/print/PrintPage.h"
#include "core/foundation/text/Localization.h"

#include <QFontDatabase>

#include <algorithm>
#include <utility>

namespace kelvara {
namespace {

QFont boldFont(QFont font)
{
    font.setBold(true);
    return font;
}

} // namespace

MVPrintDocumentSectionDefault::MVPrintDocumentSectionDefault()
    : baseFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont))
{
    baseFont.setPointSizeF(8);
}

// A false return means the deadline passed and the call has to be repeated. Progress lives in
// members, so the next call goes on where this one stopped; pendingRows is dropped once it is used
// up, which lets later calls go straight to measuring.
bool MVPrintDocumentSectionDefault::prepareValues(SFPrintDocument *, const QDeadlineTimer &deadline)
{
    if (pendingRows) {
        if (!pendingRows->appendRows(values, deadline))
            return false;
        pendingRows.reset();
    }
    if (!measureWords(deadline))
        return false;
    keepWordsWhole();
    return true;
}

WidestWords &MVPrintDocumentSectionDefault::widestWordsIn(const QFont &font)
{
    for (const std::unique_ptr<WidestWords> &kept : m_widestWords) {
        if (kept->font() == font)
            return *kept;
    }
    // The entries are held by pointer, so a reference returned earlier stays valid when the vector
    // grows.
    return *m_widestWords.emplace_back(std::make_unique<WidestWords>(font));
}

bool MVPrintDocumentSectionDefault::measureWords(const QDeadlineTimer &deadline)
{
    const QList<SFPrintColumn> &shown = columns();
    const auto measure = [&](qsizetype column, const QVariant &stored, bool isHeader, const QFont &font) {
        const QVariant value = printCellValue(shown.at(column), stored, isHeader);
        if (!value.isValid() || value.typeId() == QMetaType::QImage)
            return;
        const SFPrintMargins margins = shown.at(column).margins.value_or(SFPrintMargins());
        const double sides = margins.left + margins.right;
        double &need = m_wordNeeds[size_t(column)];
        // The stored need includes the cell's side margins, so they are taken off for the
        // comparison and added back. With margins of 5 and 5 and a need of 50, words are measured
        // against 40; a result of 46 is stored as 56.
        need = widestWordsIn(font).widerThan(need - sides, value.toString()) + sides;
    };
    // The header is measured once, on the first call, which also sizes m_wordNeeds to one entry
    // per column. The columns must not change in number between calls.
    if (m_measuredRows < 0) {
        m_wordNeeds.assign(size_t(shown.size()), 0);
        for (qsizetype i = 0; i < shown.size(); ++i)
            measure(i, headers.value(shown.at(i).identifier), true, boldFont(shown.at(i).font.value_or(baseFont)));
        m_measuredRows = 0;
    }
    // The rows as columnsForValues() draws them: a sum row in bold.
    const QFont bold = boldFont(baseFont);
    while (m_measuredRows < values.size()) {
        const QVariantMap &row = values.at(m_measuredRows);
        const bool summary = isSummary(row);
        for (qsizetype i = 0; i < shown.size(); ++i)
            measure(i, row.value(shown.at(i).identifier), false, summary ? bold : shown.at(i).font.value_or(baseFont));
        ++m_measuredRows;
        // The clock is read after every 64th row, so each call makes progress even if its deadline
        // has already passed. With 128 rows an expired deadline stops at 64, and the next call
        // reaches 128 and returns true, as no row is left.
        if (m_measuredRows % 64 == 0 && deadline.hasExpired() && m_measuredRows < values.size())
            return false;
    }
    return true;
}

void MVPrintDocumentSectionDefault::keepWordsWhole()
{
    // The flag is set even when there is no page size, so this gets a single chance: page size,
    // margins and columns have to be in place before prepareValues() completes.
    if (std::exchange(m_wordsKeptWhole, true) || pageSize.isEmpty())
        return;
    // The widths the pages would give the columns.
    PrintPage probe(*this, QRectF(QPointF(0, 0), pageSize), 0, baseFont);
    // The plain page margins are enough here, because the title on the first page adds to the top
    // margin and leaves the width alone.
    probe.setMargins(pageMargins);
    const QList<SFPrintColumn> shared = probe.setupColumns(columns());
    std::vector<double> widths;
    for (const SFPrintColumn &column : shared)
        widths.push_back(column.width);
    const std::vector<double> fitted = widthsKeepingWordsWhole(widths, m_wordNeeds);
    // Equal widths mean no column would cut a word, and the columns keep their own settings
    // instead of fixed widths.
    if (fitted == widths)
        return;
    QList<SFPrintColumn> fixed = columns();
    for (qsizetype i = 0; i < fixed.size(); ++i)
        fixed[i].width = fitted.at(size_t(i));
    setColumns(std::move(fixed));
}

bool MVPrintDocumentSectionDefault::isSummary(const QVariantMap &rowValues)
{
    // A row without this key gives an invalid variant, which reads as false.
    return rowValues.value(QStringLiteral("summary")).toBool();
}

std::optional<SFPrintMargins> MVPrintDocumentSectionDefault::pageMarginsForPageIndex(SFPrintDocument *, qsizetype index)
{
    SFPrintMargins margins = pageMargins;
    // Reserves the strip above the table on the first page in which didAddPage() places the title;
    // both test for an empty title in the same way.
    if (index == 0 && !titleString.isEmpty())
        margins.top += titleHeight;
    return margins;
}

std::optional<QVariantMap> MVPrintDocumentSectionDefault::headersForPageIndex(SFPrintDocument *, qsizetype)
{
    return headers;
}

std::optional<QList<SFPrintColumn>> MVPrintDocumentSectionDefault::headerColumnsForPageIndex(SFPrintDocument *,
                                                                                             qsizetype)
{
    QList<SFPrintColumn> result = columns();
    for (SFPrintColumn &column : result) {
        if (column.font)
            column.font = boldFont(*column.font);
    }
    return result;
}

std::optional<QList<SFPrintColumn>> MVPrintDocumentSectionDefault::columnsForValues(SFPrintDocument *,
                                                                                    QVariantMap &rowValues,
                                                                                    PrintPage &page)
{
    // The note row is tested first because it replaces the table's columns with a single one.
    if (rowValues.contains(QString::fromLatin1(ReportRows::kLeftOutNoteKey))) {
        // One cell across the table.
        SFPrintColumn note = SFPrintColumn::column(QString::fromLatin1(ReportRows::kLeftOutNoteKey));
        note.font = baseFont;
        note.margins = SFPrintMargins::margins(5);
        return QList<SFPrintColumn>{note};
    }
    QList<SFPrintColumn> result = page.columns();
    if (isSummary(rowValues)) {
        // The bold base font replaces even a column's own font. measureWords() assumes the same
        // for sum rows, so change both together.
        for (SFPrintColumn &column : result)
            column.font = boldFont(baseFont);
    }
    return result;
}

std::optional<double> MVPrintDocumentSectionDefault::heightForRow(SFPrintDocument *, const PrintRow *row)
{
    if (!row)
        return 20;
    // A row 200 points high is cut to 160, while one of 15 keeps its height.
    return std::min(row->frame.height(), maximumRowHeight);
}

void MVPrintDocumentSectionDefault::didAddRow(SFPrintDocument *, PrintRow &row)
{
    if (isSummary(row.values) || row.values.value(QStringLiteral("type")) == QStringLiteral("header"))
        return;
    // Odd rows get the darker grey. The sum row and header rows have returned above and keep the
    // background they had.
    const double white = row.index % 2 == 1 ? 0.9 : 0.98;
    row.backgroundColor = QColor::fromRgbF(white, white, white, 1);
}

void MVPrintDocumentSectionDefault::didAddPage(SFPrintDocument *, PrintPage &page)
{
    const QRectF inner = page.innerRect();
    if (page.index() == 0 && !titleString.isEmpty()) {
        QFont titleFont = baseFont;
        titleFont.setPointSizeF(16);
        page.addCell(PrintCell::cell(QRectF(inner.x(), inner.y() - titleHeight, inner.width(), titleHeight),
                                     titleString, titleFont));
    }
    // Placed from the paper's lower edge and not from the margins: 20 points high, ending 10
    // points above the edge. The page index starts at 0, hence the + 1.
    page.addCell(PrintCell::cell(QRectF(inner.x(), page.size().height() - 30, inner.width(), 20),
                                 lcc(QStringLiteral("Page %@"), {QVariant(static_cast<qlonglong>(page.index() + 1))}),
                                 baseFont, SFPrintColumn::right));
    for (const PrintRow &row : page.rows()) {
        if (isSummary(row.values))
            continue;
        page.addFrame(PrintFrame{QRectF(row.frame.x(), row.frame.bottom(), row.frame.width(), 0.2),
                                 QColor::fromRgbF(0.5, 0.5, 0.5), 0.2});
    }
}

} // namespace kelvara
