#pragma once

#include "core/exporter/ReportRows.h"
#include "core/exporter/print/SFPrintDocumentSection.h"

#include <QFont>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace kelvara {

// The table of the printable report: a title on the first page, "Page n"
// on every page, a bold header row on every page, alternating row
// backgrounds, a thin rule under every row but the sum row, a bold sum row,
// below it the note of what the sums leave out in one cell across the
// table, and rows no taller than 160 points.
class MVPrintDocumentSectionDefault : public SFPrintDocumentSection
{
public:
    static constexpr double titleHeight = 30;
    static constexpr double maximumRowHeight = 160;

    MVPrintDocumentSectionDefault();

    QFont baseFont;
    QString titleString;
    QVariantMap headers;
    // Rows still to be appended to `values` before the pages are laid out.
    std::unique_ptr<ReportRows> pendingRows;

    bool prepareValues(SFPrintDocument *document, const QDeadlineTimer &deadline) override;

    std::optional<SFPrintMargins> pageMarginsForPageIndex(SFPrintDocument *document, qsizetype index) override;
    std::optional<QVariantMap> headersForPageIndex(SFPrintDocument *document, qsizetype index) override;
    std::optional<QList<SFPrintColumn>> headerColumnsForPageIndex(SFPrintDocument *document, qsizetype index) override;
    std::optional<QList<SFPrintColumn>> columnsForValues(SFPrintDocument *document, QVariantMap &rowValues,
                                                         PrintPage &page) override;
    std::optional<double> heightForRow(SFPrintDocument *document, const PrintRow *row) override;
    void didAddRow(SFPrintDocument *document, PrintRow &row) override;
    void didAddPage(SFPrintDocument *document, PrintPage &page) override;

    static bool isSummary(const QVariantMap &rowValues);
};

} // namespace kelvara
