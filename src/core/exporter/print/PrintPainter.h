#pragma once

#include <QPointF>
#include <QTextOption>

class QPaintDevice;
class QPainter;

namespace kelvara {

class PrintPage;
struct PrintCell;

// A 72 dpi device: texts are laid out on it so that one unit is one point
// on screen, in PDFs and on paper alike.
QPaintDevice &printReferenceDevice();
QTextOption printTextOption(int alignment);

// Paints a page in page coordinates (origin at its top left, in points):
// white paper, row backgrounds, cells, the page's own cells and frames. The
// one routine behind the preview, the PDF and the printer.
void paintPrintPage(QPainter &painter, const PrintPage &page);
// `origin` moves the cell (a row's cells are in row coordinates).
void paintPrintCell(QPainter &painter, const PrintCell &cell, QPointF origin = QPointF());

} // namespace kelvara
