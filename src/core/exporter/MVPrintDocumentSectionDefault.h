#pragma once

#include "core/exporter/ReportRows.h"
#include "core/exporter/print/SFPrintDocumentSection.h"
#include "core/exporter/print/WidestWords.h"

#include <QFont>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace kelvara {

// The table of the printable report: a title on the first page, "Page n"
// on every page, a bold header row on every page, alternating row
// backgrounds, a thin rule under every row but the sum row, a bold sum row,
// below it the note of what the sums leave out in one cell across the
// table, and rows no taller than 160 points.
//
// Its words stay whole where the page has room: once every row is made,
// the widest word of each column (header and cells, in the fonts they are
// drawn with) is measured, and a column that would cut one takes the room
// from columns with more than they need (widthsKeepingWordsWhole()); the
// widths are then fixed for every page.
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

private:
    // Measures the widest words of the header and of the rows not measured
    // yet, until `deadline`; true once every row is measured.
    bool measureWords(const QDeadlineTimer &deadline);
    // Gives the columns their widths keeping words whole (once).
    void keepWordsWhole();
    WidestWords &widestWordsIn(const QFont &font);

    std::vector<std::unique_ptr<WidestWords>> m_widestWords;
    std::vector<double> m_wordNeeds; // per column, its margins included
    qsizetype m_measuredRows = -1;   // -1: not even the header yet
    bool m_wordsKeptWhole = false;
};

} // namespace kelvara
