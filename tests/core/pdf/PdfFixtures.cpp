/*
 * Makes the inputs of the PDF suite in memory: PDFs assembled object by object with qpdf, text
 * pages painted by Qt, one-colour JPEGs from libjpeg and a noisy gradient picture. A PdfBuilder
 * owns one QPDF document, to which its stream and page methods add and which bytes() serialises.
 * firstPage goes the other way and parses PDF bytes back into qpdf objects.
 */
#include "PdfFixtures.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QRandomGenerator>
#include <QPdfWriter>

#include <cmath>
#include <cstdio>

#include <jpeglib.h>

namespace kelvara::test {

PdfBuilder::PdfBuilder() : m_qpdf(std::make_unique<QPDF>())
{
    // A new QPDF holds no document at all; this gives it the catalog and page tree that addPage
    // and the writer need.
    m_qpdf->emptyPDF();
    m_qpdf->setSuppressWarnings(true);
}

QPDFObjectHandle PdfBuilder::stream(const std::string &dictionary, const QByteArray &bytes, bool flate)
{
    QByteArray data = bytes;
    if (flate)
        data = qCompress(bytes).mid(4); // a zlib stream after Qt's 4-byte length
    QPDFObjectHandle result = QPDFObjectHandle::newStream(m_qpdf.get(), data.toStdString());
    QPDFObjectHandle dict = QPDFObjectHandle::parse(dictionary);
    // The keys are copied into the dictionary the stream already has. /Filter is set after this
    // loop, so with `flate` it overrides one in the given text; without `flate`, a /Filter in the
    // text describes bytes that are already encoded.
    for (const auto &[key, value] : dict.ditems())
        result.getDict().replaceKey(key, value);
    if (flate)
        result.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    return result;
}

QPDFObjectHandle PdfBuilder::object(const std::string &text)
{
    return QPDFObjectHandle::parse(text);
}

QPDFObjectHandle PdfBuilder::addPage(const QRectF &mediaBox, QPDFObjectHandle resources, const QByteArray &content)
{
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    // The rectangle is taken in PDF coordinates, its top being the lower y: QRectF(0, 0, 595, 842)
    // becomes [0 0 595 842].
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                     mediaBox.left(), mediaBox.top(), mediaBox.right(), mediaBox.bottom())));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(m_qpdf.get(), content.toStdString()));
    // The returned handle and the page tree refer to the same object, so a caller can still add
    // /Annots to the page or point a /P at it.
    QPDFObjectHandle indirect = m_qpdf->makeIndirectObject(page);
    QPDFPageDocumentHelper(*m_qpdf).addPage(QPDFPageObjectHelper(indirect), false);
    return indirect;
}

QPDFObjectHandle PdfBuilder::addPageWithXObjects(const std::vector<std::pair<std::string, QPDFObjectHandle>> &objects)
{
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    for (const auto &[name, object] : objects)
        xobjects.replaceKey("/" + name, object);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    return addPage(QRectF(0, 0, 595, 842), resources);
}

QByteArray PdfBuilder::bytes()
{
    QPDFWriter writer(*m_qpdf);
    writer.setOutputMemory();
    // The file ID is derived from the content instead of the time, so the same document gives the
    // same bytes.
    writer.setDeterministicID(true);
    writer.setStreamDataMode(qpdf_s_preserve); // streams exactly as given, damaged ones too
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    // This copies the data, which is needed because the buffer goes away with the local pointer.
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

QByteArray solidJpeg(int width, int height, const std::vector<quint8> &pixel)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // On a fatal error libjpeg's standard handler ends the process, so the calls below have no
    // result to check.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *output = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output with malloc and enlarges it as needed, hence the free at the
    // end. Pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &output, &size);
    const int components = int(pixel.size());
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    // The colour space has to be known before jpeg_set_defaults, which chooses the file's colour
    // model from it.
    info.in_color_space = components == 4 ? JCS_CMYK : components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(width) * size_t(components));
    // One row serves for the whole picture. With four channels each value is inverted: a pixel
    // {255, 0, 0, 0} is stored as 0, 255, 255, 255.
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < components; ++c)
            row[size_t(x * components + c)] = components == 4 ? 255 - pixel[size_t(c)] : pixel[size_t(c)];
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(output), qsizetype(size));
    std::free(output);
    return bytes;
}

std::pair<std::shared_ptr<QPDF>, QPDFObjectHandle> firstPage(const QByteArray &pdf)
{
    auto qpdf = std::make_shared<QPDF>();
    auto bytes = std::make_shared<std::string>(pdf.toStdString());
    qpdf->setSuppressWarnings(true);
    qpdf->processMemoryFile("test", bytes->data(), bytes->size());
    // The QPDF reads from `bytes` as long as it lives: keep them together.
    std::shared_ptr<QPDF> owner(qpdf.get(), [qpdf, bytes](QPDF *) mutable {
        // The order matters: the QPDF goes first, while the bytes it reads from still exist.
        qpdf.reset();
        bytes.reset();
    });
    return {owner, QPDFPageDocumentHelper(*owner).getAllPages().at(0).getObjectHandle()};
}

QImage photo(int width, int height, double dpi)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same noise, and so the same picture, on every call.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(24)) - 12;
            // Red grows to the right and green downwards, both clamped because noise of -12 to 11
            // can leave the range at the edges. Blue stays between 104 and 150.
            row[x] = qRgb(qBound(0, 255 * x / width + noise, 255), qBound(0, 255 * y / height + noise, 255),
                          qBound(0, 128 + noise * 2, 255));
        }
    }
    // Qt stores the resolution per metre as an integer: 150 dpi becomes 5906.
    const int dotsPerMetre = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    return image;
}

QByteArray textPdf(const QList<QList<DrawnText>> &pages, double fontSize)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dpi one painter unit is one point, and without margins the origin is the page corner,
    // so baselines can be passed on unchanged.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(fontSize);
    painter.setFont(font);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // The writer starts with its first page open, so a new one is needed only between pages.
        if (i > 0)
            writer.newPage();
        for (const DrawnText &text : pages.at(i))
            painter.drawText(text.baseline, text.text);
    }
    // Ending the painter completes the PDF in `bytes`; before that the data is not a whole file.
    painter.end();
    return bytes;
}

} // namespace kelvara::test
