#pragma once

#include "core/exporter/print/SFPrintColumn.h"
#include "core/exporter/print/SFPrintMargins.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <memory>
#include <optional>

namespace kelvara {

class SFPrintDocument;
class SFPrintDocumentSection;
struct PrintTextLayout;

// One drawn text (or image) of a page, in the coordinates of what holds it
// (a row, or the page for the page's own cells).
struct PrintCell
{
    QRectF frame;
    QString text;
    QFont font;
    int alignment = SFPrintColumn::left;
    QColor textColor = Qt::black;
    std::optional<QImage> image;
    // The layout the text was measured with, drawn while it is still the
    // layout of the cell's text, font, alignment and width.
    std::shared_ptr<const PrintTextLayout> textLayout;

    // A text cell with a plain font and alignment.
    static PrintCell cell(const QRectF &frame, const QString &text, const QFont &font,
                          int alignment = SFPrintColumn::left);
};

// A stroked rectangle of a page (rules under rows).
struct PrintFrame
{
    QRectF frame;
    QColor frameColor = Qt::black;
    double lineWidth = 1;
};

class PrintPage;

// One row of a page. `frame` is in page coordinates.
struct PrintRow
{
    // Position in the list the page was filling: the header row is 0.
    qsizetype index = 0;
    std::optional<QColor> backgroundColor;
    QVariantMap values;
    QMap<QString, PrintCell> cells;
    QList<SFPrintColumn> columns;
    QRectF frame;
    bool header = false;

    // The row's bounds (origin 0) across the column `identifier`; the last
    // column with that identifier wins; empty when none has it.
    QRectF rectForColumnIdentifier(const QString &identifier) const;
};

// One page: its frame in the preview (points), the section whose rows it
// shows, and what was placed on it.
class PrintPage
{
public:
    PrintPage(SFPrintDocumentSection &section, QRectF frame, qsizetype index, QFont defaultFont);

    SFPrintDocumentSection &section() const { return *m_section; }
    qsizetype index() const { return m_index; }
    QRectF frame() const { return m_frame; }
    QSizeF size() const { return m_frame.size(); }
    const QList<SFPrintColumn> &columns() const { return m_columns; }
    const QList<PrintRow> &rows() const { return m_rows; }
    QList<PrintRow> &rows() { return m_rows; }
    const SFPrintMargins &margins() const { return m_margins; }
    void setMargins(const SFPrintMargins &margins) { m_margins = margins; }

    // What a section adds to a page beside its rows.
    const QList<PrintCell> &cells() const { return m_cells; }
    const QList<PrintFrame> &frames() const { return m_frames; }
    void addCell(PrintCell cell) { m_cells.append(std::move(cell)); }
    void addFrame(PrintFrame frame) { m_frames.append(std::move(frame)); }

    // Fills the page from `rows[from]` on; answers the position of the
    // first row that did not fit (rows.size() when all were placed). Every
    // page takes at least its first data row, so filling always ends.
    qsizetype addValuesFrom(const QList<QVariantMap> &rows, qsizetype from);
    // The same from the first row, answering the rows that did not fit.
    QList<QVariantMap> addValues(const QList<QVariantMap> &rows);

    // Prepared copies of `columns` for this page: fixed widths kept,
    // flexible ones (width 0) sharing the rest, x positions in whole points.
    QList<SFPrintColumn> setupColumns(const QList<SFPrintColumn> &columns) const;
    // A measured, unplaced row (y 0).
    PrintRow rowForValues(const QVariantMap &values, const QList<SFPrintColumn> &columns, bool isHeader) const;

    QRectF innerRect() const;
    QRectF rowsRect() const;
    double remainingHeight() const;
    double rowHeightForValues(const QVariantMap &values) const;
    QRectF rectForColumnIdentifier(const QString &identifier) const;

private:
    SFPrintDocumentSection *m_section;
    QRectF m_frame;
    qsizetype m_index;
    QFont m_defaultFont;
    QList<SFPrintColumn> m_columns;
    QList<PrintRow> m_rows;
    SFPrintMargins m_margins;
    QList<PrintCell> m_cells;
    QList<PrintFrame> m_frames;
};

// The value a column's cell shows for the row's `stored` value: a header's
// text as it is, anything else through the column's transformer; invalid
// (no cell) when there is none.
QVariant printCellValue(const SFPrintColumn &column, const QVariant &stored, bool isHeader);

// The height of `text` laid out at `width` in points, measured as the
// painter draws it (a 72 dpi layout); never below one empty line.
double printTextHeight(const QString &text, const QFont &font, int alignment, double width);

} // namespace kelvara
