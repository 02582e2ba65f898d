#pragma once

#include "core/exporter/ExportRows.h"
#include "core/exporter/ExportTable.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace kelvara {

class DocumentSchema;

enum class XLSGroupBy {
    none = 0,
    category = 1,
    contact = 2,
};

// The spreadsheet letters of a zero-based column: 0 A, 25 Z, 26 AA, 701 ZZ,
// 702 AAA.
QString xlsColumnLetter(int index);

// One workbook being written (libxlsxwriter): worksheets one after another,
// each with a bold header row, one row per document, a bold sum row below
// the summed columns and the columns' widths. Hidden columns are left out
// without a gap.
//
// Cells: texts as text (cut to 32,767 characters on a character boundary),
// Decimals and Booleans as numbers in "#,##0.00", dates as
// "yyyy-MM-dd HH:mm:ss +0000" text, null blank. A sum cell carries the
// value it computes, so readers that do not recalculate show it too. A
// summed column in the documents' own currencies (tax, amount, tax per
// rate) whose sheet holds amounts of several currencies gets no sum but
// one total per currency, in the sum row and the rows below it, each in
// "#,##0.00" followed by its currency's code; each of these rows holds one
// currency (the same in every such column) and names it in bold in the
// first column without a sum, and a summed column of one currency among
// them has its sum in that currency's row. When the sheet has sums in the library's
// currency and documents in another currency without an exchange rate
// (which those sums leave out), a text in the row below the sums says how
// many.
//
// Owned by one call on one thread; the file exists after close().
class XLSWriter
{
public:
    // Nothing when the library cannot create the workbook.
    static std::unique_ptr<XLSWriter> create(const QString &path);
    ~XLSWriter();
    Q_DISABLE_COPY_MOVE(XLSWriter)

    // A new current worksheet named by sanitizedSheetName(); the library's
    // default name without one, or when the library refuses it.
    void addWorksheet(const std::optional<QString> &name);
    // The name made safe and unique (case-insensitive) in this workbook:
    // []:*?/\ and control characters become blanks, blanks and then
    // apostrophes are trimmed, "" becomes "Sheet", at most 31 characters, a
    // used name gets " (2)", " (3)" ... Nothing for nothing.
    std::optional<QString> sanitizedSheetName(const std::optional<QString> &name);
    // The header, the rows of `documents` and the sums on the current sheet.
    void writeDocuments(const QList<DocumentSchema *> &documents, ExportTable &table);
    // Writes the file; false when the library fails to.
    bool close();

private:
    explicit XLSWriter(lxw_workbook *workbook) : m_workbook(workbook) {}

    lxw_workbook *m_workbook;
    lxw_worksheet *m_worksheet = nullptr;
    quint32 m_row = 0;
    QSet<QString> m_usedWorksheetNames;
};

// The workbook of an export, one sheet or one per category (contact): the
// documents without one, or whose record is missing, first on "Unassigned",
// then the categories in the file browser's order of their titles. A file
// that cannot be created is logged and reported (mxPresentError) and returned.
Result<void> exportXLS(const QList<DocumentSchema *> &documents, const ExportRows &rows, const QString &path,
                       XLSGroupBy groupBy);

} // namespace kelvara
