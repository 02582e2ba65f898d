// Fuzz target: the embedded-image reader (image objects of PDFs from
// anywhere) and the scan read out of a page that shows only it. Every raw
// image the reader delivers must be consistent and turn into a QImage; a
// scan read must have pixels; nothing may read past its data.
#include "core/pdf/JpegDecoder.h"
#include "core/pdf/SmartPDFDocument.h"
#include "core/pdf/WholePageScan.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::shared_ptr<kelvara::SmartPDFDocument> document = kelvara::SmartPDFDocument::fromData(bytes);
    if (!document)
        return 0;
    // One read of the document: its pages share one budget.
    kelvara::EmbeddedImageReader reader;
    for (int i = 0; i < std::min(document->pageCount(), 8); ++i) {
        try {
            document->smartPage(i)->extractImages(reader, [](const kelvara::EmbeddedImage &image, const QString &) {
                if (!image.isRaw()) {
                    (void)kelvara::decodeJpeg(image.jpg(), 1 << 22);
                    return;
                }
                if (!image.raw().isConsistent() || image.raw().toImage().isNull())
                    std::abort();
            });
        } catch (const kelvara::PDFReadError &) {
            // a page without resources: an answer, not a fault
        }
        const std::optional<QImage> scan = kelvara::WholePageScan::image(*document->smartPage(i), 1 << 22);
        if (scan && scan->isNull())
            std::abort();
    }
    return 0;
}
