#include "core/exporter/MVPrintDocumentSectionDefault.h"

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

MVPrintDocumentSectionDefault::MVPrintDocumentSectionDefault()
    : baseFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont))
{
    baseFont.setPointSizeF(8);
}

bool MVPrintDocumentSectionDefault::prepareValues(SFPrintDocument *, const QDeadlineTimer &deadline)
{
    if (!pendingRows)
        return true;
    if (!pendingRows->appendRows(values, deadline))
        return false;
    pendingRows.reset();
    return true;
}

bool MVPrintDocumentSectionDefault::isSummary(const QVariantMap &rowValues)
{
    return rowValues.value(QStringLiteral("summary")).toBool();
}

std::optional<SFPrintMargins> MVPrintDocumentSectionDefault::pageMarginsForPageIndex(SFPrintDocument *, qsizetype index)
{
    SFPrintMargins margins = pageMargins;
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
    if (rowValues.contains(QString::fromLatin1(ReportRows::kLeftOutNoteKey))) {
        // One cell across the table.
        SFPrintColumn note = SFPrintColumn::column(QString::fromLatin1(ReportRows::kLeftOutNoteKey));
        note.font = baseFont;
        note.margins = SFPrintMargins::margins(5);
        return QList<SFPrintColumn>{note};
    }
    QList<SFPrintColumn> result = page.columns();
    if (isSummary(rowValues)) {
        for (SFPrintColumn &column : result)
            column.font = boldFont(baseFont);
    }
    return result;
}

std::optional<double> MVPrintDocumentSectionDefault::heightForRow(SFPrintDocument *, const PrintRow *row)
{
    if (!row)
        return 20;
    return std::min(row->frame.height(), maximumRowHeight);
}

void MVPrintDocumentSectionDefault::didAddRow(SFPrintDocument *, PrintRow &row)
{
    if (isSummary(row.values) || row.values.value(QStringLiteral("type")) == QStringLiteral("header"))
        return;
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
