#pragma once

// Pages the analysis suite draws for itself: text pages to recognise, and
// PDFs that carry QR codes.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <utility>

namespace kelvara::test {

// A word drawn on a page: its text and its ink's box in points, top-left
// origin.
struct DrawnWord
{
    QString text;
    QRectF box;
};

// A one-page PDF written by QPdfWriter, and the words drawn on it.
struct TextPage
{
    QByteArray pdf;
    QList<DrawnWord> words;
};

// A page of `size` points showing each line (its baseline's start, its
// words separated by blanks) in DejaVu Sans at `fontSize` points.
TextPage textPage(QSizeF size, const QList<std::pair<QPointF, QString>> &lines, double fontSize);

// The first page of the PDF rendered by QtPdf at `dpi` on white, with that
// resolution set, so that its size in points is the page's.
QImage rasterisedPage(const QByteArray &pdf, double dpi);

// A PDF of `pageCount` pages of `pageSize` points; the page of index i
// shows the QR codes of codes[i] one below the other from the top (each
// module 2.5 points, as a printed bill has them).
QByteArray pdfWithCodes(int pageCount, const QMap<int, QStringList> &codes, QSizeF pageSize = QSizeF(200, 420));

// Intersection over union of two rectangles; 0 when either is empty.
double intersectionOverUnion(const QRectF &a, const QRectF &b);

// The PNG bytes without their resolution chunk (pHYs).
QByteArray withoutResolution(const QByteArray &png);

} // namespace kelvara::test
