/*
 * Fills one printed page with rows of values and works out where columns, rows and cells go.
 * addValuesFrom is the centre: it takes margins and columns from the section, measures a row with
 * rowForValues, consults the section on heights and page breaks, and places rows downwards until
 * one does not fit. Its return value is where the next page has to start. The geometry methods
 * read the margins, columns and rows it leaves behind; before it has run the page has no columns.
 * Column x positions count from the left margin, row frames from the page's corner.
 */
#include "core/exporter/print/PrintPage.h"

#include "core/exporter/print/PrintPainter.h"
#include "core/exporter/print/PrintTextLayouts.h"
#include "core/exporter/print/SFPrintDocumentSection.h"

#include <cmath>

namespace kelvara {
namespace {

// Edges moved outwards to whole points.
QRectF integralOutwards(const QRectF &rect)
{
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    const double right = std::ceil(rect.right());
    const double bottom = std::ceil(rect.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

bool hasValue(const QVariant &value)
{
    return value.isValid() && !value.isNull() && value.typeId() != QMetaType::Nullptr;
}

} // namespace

QVariant printCellValue(const SFPrintColumn &column, const QVariant &stored, bool isHeader)
{
    const bool transformed =
        hasValue(stored) && column.valueTransformer && !(isHeader && stored.typeId() == QMetaType::QString);
    // Missing values do not reach the transformer, and a transformer that answers nothing leaves
    // the cell out.
    QVariant value = transformed ? column.valueTransformer->transformedValue(stored) : stored;
    return hasValue(value) ? value : QVariant();
}

PrintCell PrintCell::cell(const QRectF &frame, const QString &text, const QFont &font, int alignment)
{
    PrintCell cell;
    cell.frame = frame;
    cell.text = text;
    cell.font = font;
    cell.alignment = alignment;
    return cell;
}

QRectF PrintRow::rectForColumnIdentifier(const QString &identifier) const
{
    QRectF result;
    for (const SFPrintColumn &column : columns) {
        if (column.identifier == identifier)
            result = QRectF(column.x, 0, column.width, frame.height());
    }
    return result;
}

double printTextHeight(const QString &text, const QFont &font, int alignment, double width)
{
    // The text is measured as given; rowForValues, by contrast, turns line feeds into line
    // separators before measuring.
    return PrintTextLayouts::forThisThread().height(text, font, alignment, width);
}

PrintPage::PrintPage(SFPrintDocumentSection &section, QRectF frame, qsizetype index, QFont defaultFont)
    : m_section(&section), m_frame(frame), m_index(index), m_defaultFont(std::move(defaultFont)),
      m_margins(section.pageMargins)
{
}

QRectF PrintPage::innerRect() const
{
    return QRectF(m_margins.left, m_margins.top, m_frame.width() - (m_margins.left + m_margins.right),
                  m_frame.height() - (m_margins.top + m_margins.bottom));
}

QRectF PrintPage::rowsRect() const
{
    QRectF result;
    for (const PrintRow &row : m_rows)
        result = result.isNull() ? row.frame : result.united(row.frame);
    return result;
}

double PrintPage::remainingHeight() const
{
    return m_frame.height() - (m_margins.bottom + m_margins.top + rowsRect().height());
}

double PrintPage::rowHeightForValues(const QVariantMap &values) const
{
    // Measured as a data row with the page's own columns and without asking the section's
    // heightForRow, so the row may be placed with another height. While there are no columns the
    // answer is the 10 points a row starts with.
    return rowForValues(values, m_columns, false).frame.height();
}

QRectF PrintPage::rectForColumnIdentifier(const QString &identifier) const
{
    QRectF result;
    for (const SFPrintColumn &column : m_columns) {
        if (column.identifier == identifier) {
            result = rowsRect();
            // setX moves the left edge and keeps the right one, which changes the width, so the
            // width must be set afterwards.
            result.setX(column.x + m_margins.left);
            result.setWidth(column.width);
        }
    }
    return result;
}

QList<SFPrintColumn> PrintPage::setupColumns(const QList<SFPrintColumn> &columns) const
{
    double available = m_frame.width() - (m_margins.left + m_margins.right);
    QList<SFPrintColumn> copies;
    copies.reserve(columns.size());
    float fixedSum = 0;
    qsizetype flexible = 0;
    for (const SFPrintColumn &column : columns) {
        SFPrintColumn copy = column;
        copy.x = 0;
        if (copy.width != 0 || std::isnan(copy.width))
            fixedSum += static_cast<float>(copy.width);
        else
            ++flexible;
        copies.append(std::move(copy));
    }
    available -= static_cast<double>(fixedSum);
    if (flexible > 0) {
        // 500 points between the margins with fixed widths of 100 and 150 leave 250, so two
        // flexible columns get 125 each.
        const double share = available / static_cast<double>(flexible);
        for (SFPrintColumn &copy : copies) {
            if (copy.width == 0)
                copy.width = share;
        }
    }
    double s = 0;
    for (SFPrintColumn &copy : copies) {
        // The position is rounded but the running sum is not, so the error does not add up: widths
        // of 33.3 start at 0, 33, 66 and 99.
        copy.x = std::floor(static_cast<double>(static_cast<float>(s)));
        s += copy.width;
    }
    return copies;
}

PrintRow PrintPage::rowForValues(const QVariantMap &values, const QList<SFPrintColumn> &columns, bool isHeader) const
{
    PrintRow row;
    // Ten points is the least height; cells can raise it but not lower it. The y of 0 is
    // provisional until addValuesFrom moves the row.
    row.frame = QRectF(m_margins.left, 0, m_frame.width() - (m_margins.left + m_margins.right), 10);
    row.values = values;
    row.header = isHeader;
    PrintTextLayouts &layouts = PrintTextLayouts::forThisThread();
    // `stored` below is a reference and needs an object to refer to for columns without a value.
    const QVariant none;
    for (const SFPrintColumn &column : columns) {
        const SFPrintMargins cm = column.margins.value_or(SFPrintMargins());
        const auto found = values.constFind(column.identifier);
        const QVariant &stored = found == values.cend() ? none : *found;
        const QVariant value = printCellValue(column, stored, isHeader);
        const double w = column.width - (cm.left + cm.right);
        // Written as a negation so that a NaN width is skipped too. A column of 20 points with
        // margins of 5 on both sides leaves exactly 10 and gets no cell.
        if (!value.isValid() || !(w > 10))
            continue;
        double h = 0;
        if (value.typeId() == QMetaType::QImage) {
            PrintCell cell;
            const QImage image = value.value<QImage>();
            // The image takes the cell's width and keeps its proportions: 200 by 100 pixels in 50
            // points gives a height of 25.
            h = image.width() > 0 ? w * image.height() / image.width() : 0;
            cell.image = image;
            cell.frame = QRectF(column.x + cm.left, cm.top, w, h);
            row.cells.insert(column.identifier, std::move(cell));
        } else {
            QString text = value.toString();
            // Line breaks of a value (notes) stay line breaks in its cell.
            text.replace(u'\n', QChar::LineSeparator);
            const QFont &font = column.font ? *column.font : m_defaultFont;
            std::shared_ptr<const PrintTextLayout> layout =
                layouts.measured(text, font, column.textAlignment, w);
            h = layout->height;
            // Made in place: a default font would be the application's,
            // looked up under a lock for every cell.
            row.cells.insert(column.identifier, PrintCell{QRectF(column.x + cm.left, cm.top, w, h), std::move(text),
                                                          font, column.textAlignment, column.textColor,
                                                          std::nullopt, std::move(layout)});
        }
        const double needed = cm.top + h + cm.bottom;
        if (!std::isnan(needed) && needed > row.frame.height()) {
            row.frame.setHeight(needed);
        }
        // Margins of 2 above and below a text 13.5 high need 17.5, which becomes a row height of
        // 18.
        row.frame = integralOutwards(row.frame);
    }
    row.columns = columns;
    return row;
}

qsizetype PrintPage::addValuesFrom(const QList<QVariantMap> &rows, qsizetype from)
{
    SFPrintDocumentSection &section = *m_section;
    SFPrintDocument *document = section.document;
    // Must be set before setupColumns() and innerRect(), which both calculate with m_margins.
    m_margins = section.pageMarginsForPageIndex(document, m_index).value_or(section.pageMargins);
    m_columns = setupColumns(section.columns());
    double y = m_margins.top;

    const std::optional<QVariantMap> header = section.headersForPageIndex(document, m_index);
    const qsizetype offset = header ? 1 : 0;
    const qsizetype count = offset + std::max<qsizetype>(0, rows.size() - from);
    // `i` counts the header, `rows` does not. With a header and `from` 5, i = 3 stands for
    // rows[7]; the header itself (i = 0) would give 4 and is held at 5.
    const auto rowsPosition = [&](qsizetype i) { return std::max(from, from + i - offset); };
    const double innerHeight = innerRect().height();
    const double bottomLimit = m_frame.height() - m_margins.bottom;
    bool dataConsumed = false; // progress on this page: a data row placed or dropped

    qsizetype i = 0;
    while (i < count) {
        const bool isHeader = header && i == 0;
        QVariantMap values = isHeader ? *header : rows.at(from + i - offset);
        QList<SFPrintColumn> columns;
        if (isHeader) {
            const std::optional<QList<SFPrintColumn>> own = section.headerColumnsForPageIndex(document, m_index);
            columns = own ? setupColumns(*own) : m_columns;
        } else {
            // Not asked for the first data row: a break there would hand back the position the
            // page started with, and filling would not advance.
            if (i > offset && section.shouldInsertPageBreakBeforeValues(document, values, *this))
                return rowsPosition(i);
            const std::optional<QList<SFPrintColumn>> own = section.columnsForValues(document, values, *this);
            // The page's own columns come back set up already (setting up
            // set-up columns changes nothing).
            columns = !own ? m_columns : own->isSharedWith(m_columns) ? *own : setupColumns(*own);
        }
        PrintRow row = rowForValues(values, columns, isHeader);
        row.index = i;
        const double height = section.heightForRow(document, &row).value_or(row.frame.height());
        row.frame.moveTop(y);
        row.frame.setHeight(height);
        // Called before the row is known to fit, so a row left for the next page is announced
        // again when that page is filled. The height was read before this call, and the placement
        // below keeps to it.
        section.willAddRow(document, row);

        if (height > innerHeight) {
            // Can never fit a page: dropped, the next row goes where it was.
            section.didRejectRow(document, row);
            // A dropped row counts as progress: the returned position lies behind it, so the next
            // row may go to a new page without filling getting stuck.
            dataConsumed = true;
            ++i;
            continue;
        }
        // The first data row of a page is placed even when it overflows
        // below a header or a larger top margin; otherwise every page would
        // stop at it and filling would never end.
        const bool firstDataRow = !isHeader && !dataConsumed;
        // With a limit of 760, a row 25 high at y 740 would end at 765 and is left for the next
        // page.
        if (y + height > bottomLimit && !firstDataRow)
            return rowsPosition(i);
        m_rows.append(std::move(row));
        section.didAddRow(document, m_rows.last());
        y += height;
        if (!isHeader)
            dataConsumed = true;
        ++i;
        // A break right after the header would pass nothing on: every page
        // would hold only its header.
        if (dataConsumed && section.shouldInsertPageBreakAfterValues(document, m_rows.last().values, *this))
            return rowsPosition(i);
    }
    return rowsPosition(i);
}

QList<QVariantMap> PrintPage::addValues(const QList<QVariantMap> &rows)
{
    const qsizetype next = addValuesFrom(rows, 0);
    // When the page took everything, `next` equals rows.size() and the list is empty.
    return rows.mid(next);
}

} // namespace kelvara
