#pragma once

#include "core/exporter/print/PrintSection.h"

#include <QFont>
#include <QString>
#include <QVariantMap>

namespace kelvara {

// The table of the printable report: a title on the first page, "Page n"
// on every page, a bold header row on every page, alternating row
// backgrounds, a thin rule under every row but the sum row, a bold sum row,
// and rows no taller than 160 points.
class ReportSection : public PrintSection
{
public:
    static constexpr double titleHeight = 30;
    static constexpr double maximumRowHeight = 160;

    ReportSection();

    QFont baseFont;
    QString titleString;
    QVariantMap headers;

    std::optional<PrintMargins> pageMarginsForPageIndex(PrintDocument *document, qsizetype index) override;
    std::optional<QVariantMap> headersForPageIndex(PrintDocument *document, qsizetype index) override;
    std::optional<QList<PrintColumn>> headerColumnsForPageIndex(PrintDocument *document, qsizetype index) override;
    std::optional<QList<PrintColumn>> columnsForValues(PrintDocument *document, QVariantMap &rowValues,
                                                       PrintPage &page) override;
    std::optional<double> heightForRow(PrintDocument *document, const PrintRow *row) override;
    void didAddRow(PrintDocument *document, PrintRow &row) override;
    void didAddPage(PrintDocument *document, PrintPage &page) override;

    static bool isSummary(const QVariantMap &rowValues);
};

} // namespace kelvara
