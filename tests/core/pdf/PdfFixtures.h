#pragma once

// PDFs and images that the PDF suite builds for itself: image objects with
// hand-written dictionaries, JPEGs in colour models Qt cannot write.

#include "core/pdf/DrawInvisibleText.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::test {

// Builds a PDF object by object with qpdf.
class PdfBuilder
{
public:
    PdfBuilder();

    QPDF &qpdf() { return *m_qpdf; }

    // A stream with the given dictionary (PDF syntax, "<< ... >>") and
    // bytes; with `flate` the bytes are compressed and /Filter set to
    // /FlateDecode.
    QPDFObjectHandle stream(const std::string &dictionary, const QByteArray &bytes, bool flate = false);
    // A direct object from PDF syntax.
    static QPDFObjectHandle object(const std::string &text);

    // Appends a page with this media box, resources and content.
    QPDFObjectHandle addPage(const QRectF &mediaBox, QPDFObjectHandle resources, const QByteArray &content = {});
    // A page whose resources list the given XObjects by name.
    QPDFObjectHandle addPageWithXObjects(const std::vector<std::pair<std::string, QPDFObjectHandle>> &objects);

    // The document written out.
    QByteArray bytes();

private:
    std::unique_ptr<QPDF> m_qpdf;
};

// A JPEG of one colour written by libjpeg with `components` (1, 3 or 4)
// channels; four-channel data is stored inverted with the Adobe marker, as
// the programs that make CMYK JPEGs do.
QByteArray solidJpeg(int width, int height, const std::vector<quint8> &pixel);

// The first page of PDF bytes, read back by qpdf (the QPDF is kept alive by
// the returned pair).
std::pair<std::shared_ptr<QPDF>, QPDFObjectHandle> firstPage(const QByteArray &pdf);

} // namespace kelvara::test

namespace kelvara::test {

// A found word with its box in points, top-left origin.
inline SmartFoundItem item(const QString &text, double x, double y, double w, double h)
{
    return SmartFoundItem(text, foundBox(QRectF(x, y, w, h), std::nullopt, false));
}

// A word drawn at a known place: its text and its box in points, top-left
// origin, as QtPdf reports it (about).
struct DrawnText
{
    QString text;
    QPointF baseline; // points from the page's top left
};

// A photo-like picture: colour gradients with noise, `dpi` its resolution.
QImage photo(int width, int height, double dpi);

// PDF bytes of pages written by QPdfWriter (A4, 72 dpi), each showing its
// texts in DejaVu Sans at `fontSize` points.
QByteArray textPdf(const QList<QList<DrawnText>> &pages, double fontSize = 12);

} // namespace kelvara::test
