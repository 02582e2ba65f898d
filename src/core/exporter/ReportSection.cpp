/*
 * Supplies the report-specific answers for a paginated table: margins, headers, columns, row
 * heights and decoration. The optional-returning methods settle the layout, and the didAdd methods
 * then colour a row or draw the title, page number and rules onto a page. The row's "summary"
 * value steers font, background and rule together, so all three must go on asking isSummary.
 */
#include "core/exporter/ReportSection.h"

#include "core/exporter/print/PrintPage.h"
#include "core/foundation/text/Localization.h"

#include <QFontDatabase>

#include <algorithm>

namespace kelvara {
namespace {

QFont boldFont(QFont font)
{
    font.setBold(true);
    return font;
}

} // namespace

ReportSection::ReportSection() : baseFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont))
{
    baseFont.setPointSizeF(8);
}

bool ReportSection::isSummary(const QVariantMap &rowValues) { return rowValues.value(QStringLiteral("summary")).toBool(); }

std::optional<PrintMargins> ReportSection::pageMarginsForPageIndex(PrintDocument *, qsizetype index)
{
    PrintMargins margins = pageMargins;
    // The title's strip is reserved under the same condition by which didAddPage draws it. If the
    // two drift apart, the title overlaps other content or leaves a gap.
    if (index == 0 && !titleString.isEmpty())
        margins.top += titleHeight;
    return margins;
}

std::optional<QVariantMap> ReportSection::headersForPageIndex(PrintDocument *, qsizetype) { return headers; }

std::optional<QList<PrintColumn>> ReportSection::headerColumnsForPageIndex(PrintDocument *, qsizetype)
{
    QList<PrintColumn> result = columns();
    for (PrintColumn &column : result) {
        // A column without a font of its own is left unset here, so it is not made bold.
        if (column.font)
            column.font = boldFont(*column.font);
    }
    return result;
}

std::optional<QList<PrintColumn>> ReportSection::columnsForValues(PrintDocument *, QVariantMap &rowValues,
                                                                  PrintPage &page)
{
    QList<PrintColumn> result = page.columns();
    if (isSummary(rowValues)) {
        // The sum row takes baseFont in bold for every column, replacing any font a column had.
        for (PrintColumn &column : result)
            column.font = boldFont(baseFont);
    }
    return result;
}

std::optional<double> ReportSection::heightForRow(PrintDocument *, const PrintRow *row)
{
    if (!row)
        return 20;
    return std::min(row->frame.height(), maximumRowHeight);
}

void ReportSection::didAddRow(PrintDocument *, PrintRow &row)
{
    if (isSummary(row.values) || row.values.value(QStringLiteral("type")) == QStringLiteral("header"))
        return;
    // Odd indexes get the darker grey: row 1 is filled with 0.9, rows 0 and 2 with 0.98.
    const double white = row.index % 2 == 1 ? 0.9 : 0.98;
    row.backgroundColor = QColor::fromRgbF(white, white, white, 1);
}

void ReportSection::didAddPage(PrintDocument *, PrintPage &page)
{
    const QRectF inner = page.innerRect();
    if (page.index() == 0 && !titleString.isEmpty()) {
        QFont titleFont = baseFont;
        titleFont.setPointSizeF(16);
        page.addCell(PrintCell::cell(QRectF(inner.x(), inner.y() - titleHeight, inner.width(), titleHeight),
                                     titleString, titleFont));
    }
    // The line starts 30 points above the page's bottom edge and is 20 high, leaving 10 free below
    // it. The index counts from zero, hence the + 1.
    page.addCell(PrintCell::cell(QRectF(inner.x(), page.size().height() - 30, inner.width(), 20),
                                 lcc(QStringLiteral("Page %@"), {QVariant(static_cast<qlonglong>(page.index() + 1))}),
                                 baseFont, PrintColumn::right));
    for (const PrintRow &row : page.rows()) {
        if (isSummary(row.values))
            continue;
        page.addFrame(PrintFrame{QRectF(row.frame.x(), row.frame.bottom(), row.frame.width(), 0.2),
                                 QColor::fromRgbF(0.5, 0.5, 0.5), 0.2});
    }
}

} // namespace kelvara
