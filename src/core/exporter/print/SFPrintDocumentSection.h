#pragma once

#include "core/exporter/print/SFPrintColumn.h"
#include "core/exporter/print/SFPrintMargins.h"

#include <QDeadlineTimer>
#include <QList>
#include <QSizeF>
#include <QVariant>

#include <optional>

namespace kelvara {

class SFPrintDocument;
class PrintPage;
struct PrintRow;

// One table with its page settings. A client adjusts its pages by
// overriding the hooks; an answer of nothing means "not handled" (the kit
// then does its default).
class SFPrintDocumentSection
{
public:
    SFPrintDocumentSection();
    virtual ~SFPrintDocumentSection() = default;

    SFPrintDocument *document = nullptr; // set by the document
    QList<QVariantMap> values;
    QSizeF pageSize;                            // default: the shared paper
    SFPrintMargins pageMargins = SFPrintMargins::margins(20);
    QList<PrintPage *> pages;                   // made by the document

    const QList<SFPrintColumn> &columns() const { return m_columns; }
    // Columns without margins get the current column margins.
    void setColumns(QList<SFPrintColumn> columns);
    SFPrintMargins columnMargins() const { return m_columnMargins.value_or(SFPrintMargins::margins(2)); }
    void setColumnMargins(const SFPrintMargins &margins) { m_columnMargins = margins; }

    // Turns column-wise data (key -> list) into rows.
    void setValuesDictionary(const QVariantMap &columnsOfValues);

    // The hooks; `document` is always the section's document.
    //
    // prepareValues makes more of `values` until `deadline` has passed;
    // true once they are complete. The document calls it between events
    // before laying out the section's pages, so a long table is made
    // without holding the main thread.
    virtual bool prepareValues(SFPrintDocument *, const QDeadlineTimer &) { return true; }
    virtual std::optional<SFPrintMargins> pageMarginsForPageIndex(SFPrintDocument *, qsizetype) { return {}; }
    virtual std::optional<QVariantMap> headersForPageIndex(SFPrintDocument *, qsizetype) { return {}; }
    virtual std::optional<QList<SFPrintColumn>> headerColumnsForPageIndex(SFPrintDocument *, qsizetype) { return {}; }
    virtual std::optional<QList<SFPrintColumn>> columnsForValues(SFPrintDocument *, QVariantMap &, PrintPage &)
    {
        return {};
    }
    virtual bool shouldInsertPageBreakBeforeValues(SFPrintDocument *, const QVariantMap &, PrintPage &)
    {
        return false;
    }
    virtual bool shouldInsertPageBreakAfterValues(SFPrintDocument *, const QVariantMap &, PrintPage &)
    {
        return false;
    }
    virtual std::optional<double> heightForRow(SFPrintDocument *, const PrintRow *) { return {}; }
    virtual void willAddRow(SFPrintDocument *, PrintRow &) {}
    virtual void didAddRow(SFPrintDocument *, PrintRow &) {}
    virtual void didRejectRow(SFPrintDocument *, const PrintRow &) {}
    virtual void didAddPage(SFPrintDocument *, PrintPage &) {}
    virtual void didFinishRenderingPages(SFPrintDocument *, const QList<PrintPage *> &) {}

private:
    QList<SFPrintColumn> m_columns;
    std::optional<SFPrintMargins> m_columnMargins;
};

} // namespace kelvara
