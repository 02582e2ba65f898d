#pragma once

#include "core/exporter/print/PrintColumn.h"
#include "core/exporter/print/PrintMargins.h"

#include <QList>
#include <QSizeF>
#include <QVariant>

#include <optional>

namespace kelvara {

class PrintDocument;
class PrintPage;
struct PrintRow;

// One table with its page settings. A client adjusts its pages by
// overriding the hooks; an answer of nothing means "not handled" (the kit
// then does its default).
class PrintSection
{
public:
    PrintSection();
    virtual ~PrintSection() = default;

    PrintDocument *document = nullptr; // set by the document
    QList<QVariantMap> values;
    QSizeF pageSize;                            // default: the shared paper
    PrintMargins pageMargins = PrintMargins::margins(20);
    QList<PrintPage *> pages;                   // made by the document

    const QList<PrintColumn> &columns() const { return m_columns; }
    // Columns without margins get the current column margins.
    void setColumns(QList<PrintColumn> columns);
    PrintMargins columnMargins() const { return m_columnMargins.value_or(PrintMargins::margins(2)); }
    void setColumnMargins(const PrintMargins &margins) { m_columnMargins = margins; }

    // Turns column-wise data (key -> list) into rows.
    void setValuesDictionary(const QVariantMap &columnsOfValues);

    // The hooks; `document` is always the section's document.
    virtual std::optional<PrintMargins> pageMarginsForPageIndex(PrintDocument *, qsizetype) { return {}; }
    virtual std::optional<QVariantMap> headersForPageIndex(PrintDocument *, qsizetype) { return {}; }
    virtual std::optional<QList<PrintColumn>> headerColumnsForPageIndex(PrintDocument *, qsizetype) { return {}; }
    virtual std::optional<QList<PrintColumn>> columnsForValues(PrintDocument *, QVariantMap &, PrintPage &)
    {
        return {};
    }
    virtual bool shouldInsertPageBreakBeforeValues(PrintDocument *, const QVariantMap &, PrintPage &)
    {
        return false;
    }
    virtual bool shouldInsertPageBreakAfterValues(PrintDocument *, const QVariantMap &, PrintPage &)
    {
        return false;
    }
    virtual std::optional<double> heightForRow(PrintDocument *, const PrintRow *) { return {}; }
    virtual void willAddRow(PrintDocument *, PrintRow &) {}
    virtual void didAddRow(PrintDocument *, PrintRow &) {}
    virtual void didRejectRow(PrintDocument *, const PrintRow &) {}
    virtual void didAddPage(PrintDocument *, PrintPage &) {}
    virtual void didFinishRenderingPages(PrintDocument *, const QList<PrintPage *> &) {}

private:
    QList<PrintColumn> m_columns;
    std::optional<PrintMargins> m_columnMargins;
};

} // namespace kelvara
