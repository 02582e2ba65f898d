#pragma once

#include <QColor>
#include <QImage>
#include <QPolygonF>

namespace kelvara::test {

// Page images the tests draw themselves, at 300 dots per inch.

// An RGB page of `width` × `height` pixels in `paper`, with lines of
// English text in black, turned by `degrees` (counter-clockwise as viewed)
// about its centre; the uncovered corners show `paper`.
QImage textPage(double degrees, int width = 1748, int height = 1240, QColor paper = Qt::white);

// A white page of the same text pasted onto a noisy gray table, its corners
// at `corners` (pixels, top-left origin, clockwise from the top left).
QImage photoOfPage(QSize frame, const QPolygonF &corners);

// A page of `size` pixels at `dpi` with the lines `texts` in `ink` on `paper`, set
// from its upper left in letters `pixelSize` high; Grayscale8 when `gray`.
QImage linesPage(QSize size, int dpi, int pixelSize, const QStringList &texts, bool gray,
                 QColor paper = Qt::white, QColor ink = Qt::black);

// One of eight English sentences of different words (index taken modulo 8).
QString sampleLine(int index);

// Gives the image 300 dots per inch.
void setThreeHundredDpi(QImage &image);

} // namespace kelvara::test
